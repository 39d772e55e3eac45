/*
 * Drives the login form: FormCreate restores the remembered user, password and language from
 * current-user registry values, langChange applies the chosen language to the state, the
 * application title and the captions of both windows, and the buttons check input or open pages.
 * Nothing here writes values back to the registry.
 */
#include "backend/login_window.hpp"

#include <charconv>

#include "core/settings.hpp"
#include "core/window_host.hpp"

namespace qz {

LoginWindow::LoginWindow(App& app) : app_(app), texts_(app.state, *app.ports.textmap) {}

void LoginWindow::FormCreate() {
    app_.ports.windows->pump_messages();
    form.caption = app_.main.application_title;
    auto& reg = *app_.ports.registry;
    // A key that cannot be created, or a value of the wrong type, ends FormCreate early and leaves
    // the remaining fields, the language box included, as they were.
    if (!reg.create_key(Hive::CurrentUser, kUserKey)) return;
    auto read = [&](const char* name) { return reg.read(Hive::CurrentUser, kUserKey, name); };

    auto savepassword = read("savepassword");
    if (savepassword && savepassword->type != RegType::Dword) return;
    // A missing or zero savepassword leaves the box unchecked, and the user name and password are
    // then not read.
    form.chkpass.checked = savepassword && savepassword->dword != 0;
    if (form.chkpass.checked) {
        auto user = read("username");
        if (user && user->type != RegType::String) return;
        form.edt_user.text = user ? user->text : std::string();
        auto pass = read("password");
        if (pass && pass->type != RegType::String) return;
        form.edt_pass.text = pass ? pass->text : std::string();
    }

    auto savelang = read("savelang");
    if (savelang && savelang->type != RegType::String) return;
    // Stays -1 for a missing or empty value, which leads to the first language below.
    int index = -1;
    if (savelang && !savelang->text.empty()) {
        const auto& s = savelang->text;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), index);
        if (ec != std::errc() || p != s.data() + s.size()) index = -1;
    }
    // A stored index outside the box's three items is ignored like a text that
    // is not a number.
    if (index >= 0 && index < static_cast<int>(form.lang.items.size())) {
        form.lang.index = index;
        form.lang.text = form.lang.items[index];
        langChange();
    } else {
        // This fallback does not call langChange, so the state and the captions keep the language
        // they already had.
        form.lang.index = 0;
        form.lang.text = form.lang.items[0];
    }
}

void LoginWindow::FormShow() { form.wb1.url = "http://" + app_.profile.banner_host + "/qzclient168/top.htm"; }

void LoginWindow::btn_exitClick() { form.closed = true; }

void LoginWindow::edt_KeyPress(char key) {
    // 13 is carriage return, the code of Enter.
    if (key == 13) btn_loginClick();
}

// The user name is checked before the password, and focus goes to the first empty box.
void LoginWindow::btn_loginClick() {
    // Input checks; the account check itself is made by the back-end login.
    if (form.edt_user.text.empty()) {
        app_.ports.dialogs->message_box(texts_("The user name cannot be empty", "账号不能为空"), texts_.title(),
                                        BoxKind::Warning);
        form.edt_user.focused = true;
        return;
    }
    if (form.edt_pass.text.empty()) {
        app_.ports.dialogs->message_box(texts_("Password cannot be empty", "密码必须输入"), texts_.title(),
                                        BoxKind::Warning);
        form.edt_pass.focused = true;
        return;
    }
}

void LoginWindow::langChange() {
    if (form.lang.index < 0) return;
    // Box indices 0, 1, 2 become LangCode 1, 2, 3; index 1 gives 2, which report_token_message
    // treats as English.
    const int lang = form.lang.index + 1;
    app_.state.LangCode = lang;
    const TextMapper& map = *app_.ports.textmap;
    app_.main.application_title = tr(lang, map, kAppTitleEn, kAppTitleZh);
    apply_captions(form, login_captions(), lang, map);
    // In Traditional Chinese the status line shows the product title alone.
    if (lang == 3) form.Label3.text = map.to_traditional(kAppTitleZh);
    apply_captions(app_.main, main_captions(), lang, map);
    apply_captions(app_.main, main_menu_captions(), lang, map);
}

void LoginWindow::langDblClick() {
    // Toggles between the first two items; from the third item (index 2) it goes to the first.
    int next = form.lang.index == 0 ? 1 : 0;
    form.lang.index = next;
    form.lang.text = form.lang.items[next];
    langChange();
}

void LoginWindow::sButton1Click() {}
void LoginWindow::sButton2Click() {}
void LoginWindow::sButton3Click() { app_.ports.shell->open_url(app_.profile.website_url); }
void LoginWindow::sButton4Click() { app_.ports.shell->open_url(app_.profile.support_chat_url); }

}  // namespace qz
