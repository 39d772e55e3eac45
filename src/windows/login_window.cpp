/*
 * Runs the login window: it restores saved login values and the language from the current user's
 * registry key, checks the account with the service, and on success fills the shared state and the
 * main window's labels, then closes. The check runs in order: local digests, node discovery, a
 * version check that may end the attempt, the user-check post, then the line-list download. Each
 * network step goes through await_responsive, so the window keeps answering and a close ends the
 * wait. logging_in_ stops a second attempt while one waits, and the choices are saved only once
 * the line list has come back.
 */
#include "windows/login_window.hpp"

#include <algorithm>
#include <charconv>

#include "account/account_windows.hpp"
#include "account/update_prompt.hpp"
#include "backend/backend.hpp"
#include "backend/line_catalogue.hpp"
#include "core/open_address.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"
#include "core/text.hpp"
#include "core/worker.hpp"
#include "core/window_host.hpp"

namespace qz {

LoginWindow::LoginWindow(App& app) : app_(app), texts_(app.state, *app.ports.textmap) {}

void LoginWindow::FormCreate() {
    app_.ports.windows->pump_messages();
    form.caption = app_.main.application_title;
    auto& reg = *app_.ports.registry;
    // A key that cannot be opened, or any value of the wrong type below, ends the restore at that
    // point, and later values (the language too) are not read.
    if (!reg.create_key(Hive::CurrentUser, kUserKey)) return;
    auto read = [&](const char* name) { return reg.read(Hive::CurrentUser, kUserKey, name); };

    auto savepassword = read("savepassword");
    if (savepassword && savepassword->type != RegType::Dword) return;
    // A missing value counts as unchecked.
    form.chkpass.checked = savepassword && savepassword->dword != 0;
    if (form.chkpass.checked) {
        auto user = read("username");
        if (user && user->type != RegType::String) return;
        form.edt_user.text = user ? user->text : std::string();
        auto pass = read("password");
        if (pass && pass->type != RegType::String) return;
        form.edt_pass.text.clear();
        if (pass) {
            // A protected value is unprotected first; one stored in plain text
            // by an earlier version comes back unchanged.
            if (app_.ports.secret) {
                // When unprotecting fails, the password box stays empty.
                if (auto plain = app_.ports.secret->unprotect(pass->text)) form.edt_pass.text = *plain;
            } else {
                form.edt_pass.text = pass->text;
            }
        }
    }

    auto savelang = read("savelang");
    if (savelang && savelang->type != RegType::String) return;
    int index = -1;
    if (savelang && !savelang->text.empty()) {
        const auto& s = savelang->text;
        // The whole text must be decimal digits: "1" gives 1, while "1a" or " 1" falls back to -1.
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), index);
        if (ec != std::errc() || p != s.data() + s.size()) index = -1;
    }
    // A stored index outside the box's three items is ignored like a text that
    // is not a number.
    if (index >= 0 && index < static_cast<int>(form.lang.items.size())) {
        form.lang.index = index;
        form.lang.text = form.lang.items[index];
        // Only a valid stored index runs langChange; the fallback shows the first item without
        // changing LangCode.
        langChange();
    } else {
        form.lang.index = 0;
        form.lang.text = form.lang.items[0];
    }
}

void LoginWindow::FormShow() { form.wb1.url = "http://" + app_.profile.banner_host + "/qzclient168/top.htm"; }

void LoginWindow::btn_exitClick() { form.closed = true; }

void LoginWindow::edt_KeyPress(char key) {
    // 13 is the carriage return that Enter sends.
    if (key == 13) btn_loginClick();
}

void LoginWindow::btn_loginClick() {
    // enter() yields nothing while an attempt is already under way; its result is held until
    // login_attempt returns.
    const auto login = logging_in_.enter();
    if (!login) return;
    login_attempt();
}

void LoginWindow::login_attempt() {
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

    auto& st = app_.state;
    // The emptiness checks above looked at the untrimmed text; the trimmed values are used for the
    // digests and the post, but save_login_values stores the box text as typed.
    const std::string user = trim(form.edt_user.text);
    const std::string pass = trim(form.edt_pass.text);
    std::optional<LoginDigests> digests = login_digests(*app_.ports.md5, app_.profile, user, pass);
    if (!digests) {   // nothing is sent with digests the service would refuse
        app_.ports.dialogs->message_box(texts_.md5_failed(), texts_.title(), BoxKind::Warning);
        form.edt_user.focused = true;
        return;
    }
    st.LoginUserDigest = std::move(digests->LoginUserDigest);
    st.LoginPassDigest = std::move(digests->LoginPassDigest);
    st.ViewStr = std::move(digests->ViewStr);

    form.Label3.visible = true;
    form.Label3.colour = kRed;
    form.Label3.text = texts_("Connecting to server, please wait......", "请稍候，正在向主节点获取连接信息......");
    app_.ports.windows->pump_messages();
    // Exit (or the close box, or Escape) while the attempt waits ends it: the
    // wait gives up at once, whatever comes back later is dropped, and
    // nothing is logged in, saved or shown afterwards.
    auto gave_up = [this] { return form.closed; };
    if (gave_up()) return;

    const std::string network_poor = texts_("network quality is poor, please try connecting again or try again later",
                                            "服务器繁忙或此时网络质量差，请重新尝试连接或稍后再试");
    // The requests run off the window thread, which keeps answering while
    // they wait; a second press of the button or of Enter is refused
    // meanwhile (btn_loginClick). The results are adopted here.
    EventLoop& loop = *app_.ports.loop;
    HttpClient* http = app_.ports.http;
    const TextCodec* codec = app_.ports.codec;
    const Profile* profile = &app_.profile;
    // The lambda captures copies of the port and profile pointers rather than this. found has two
    // levels: the outer is empty when the wait was given up, the inner is empty when discovery
    // found nothing.
    auto found = await_responsive(loop, [http, codec, profile] { return discover(*profile, *http, *codec); }, gave_up);
    if (!found) {   // given up, or the application is closing
        form.Label3.visible = false;
        return;
    }
    if (*found) adopt_discovery(st, **found);
    if (!*found) {
        app_.ports.dialogs->message_box(network_poor, texts_.title(), BoxKind::Plain);
        form.Label3.visible = false;
        form.edt_user.focused = true;
        return;
    }

    if (st.LatestVersion == kNewerVersion) {
        // The reminder's owner starts its count afresh.
        app_.timers.request_start(app_.timers.vercheck);
        // A forced update closes the window with LoginSucceeded still false, so the main window
        // does not go on.
        if (st.UpdateMode == UpdateKind::Forced) {
            form.closed = true;
            open_download(app_, st.DownloadUrl);
            return;
        }
        form.Label3.text = texts_(
            "There have been updated version, the old version may not be available, we strongly recommend that you "
            "download the latest version",
            "已经新版本，旧版本可能无法使用，建议您下载最新版本");
        {
            UpdatePrompt prompt(app_);
            prompt.FormShow();
            app_.ports.windows->run_modal(prompt);
        }
        // Accepting the offered update ends the attempt the same way.
        if (st.UpdateAccepted) {
            form.closed = true;
            return;
        }
    }

    // The nodes are worked out here on the window thread and copied into the request, together
    // with the user name and password.
    const PostNodes nodes = post_nodes(st);
    auto posted = await_responsive(
        loop,
        [http, codec, nodes, user, pass] {
            return backend_post(*http, *codec, nodes, kUsercheckFile, {"UserID=" + user, "Upassword=" + pass},
                                kUsercheckTimeoutMs, true);
        },
        gave_up);
    if (!posted) {   // given up, or the application is closing
        form.Label3.visible = false;
        return;
    }
    // The answering node is adopted before the reply is judged, even when the reply is empty.
    adopt_answering_node(st, *posted);
    const std::string reply = std::move(posted->body);
    // A refusal leaves its text on the status line, while a network failure hides the line.
    auto refuse = [&](std::string text) {
        app_.ports.dialogs->message_box(text, texts_.title(), BoxKind::Plain);
        form.Label3.text = std::move(text);
        form.edt_user.focused = true;
    };
    if (reply.empty()) {
        app_.ports.dialogs->message_box(network_poor, texts_.title(), BoxKind::Plain);
        form.Label3.visible = false;
        form.edt_user.focused = true;
        return;
    }
    // Replies are compared exactly; any other non-empty reply is taken as the account's
    // information.
    if (reply == "error") {
        refuse(texts_("The user name or password is incorrect", "用户名或密码错误"));
        return;
    }
    if (reply == "expire") {
        refuse(texts_("This account has expired, please recharge in time to use",
                      "此帐户已过期，请及时充值后才能使用此功能"));
        return;
    }
    if (reply == "useup") {
        refuse(texts_("This account free test time has run out, please register normal account",
                      "此帐户免费测试时间已经用完，请注册正式帐户"));
        return;
    }

    const int lang = st.LangCode;
    // The account pages follow the language chosen at login time.
    st.PasswordUrl = backendurl(st.PrimaryNode, kPasswordFile, lang);
    st.RegisterUrl = backendurl(st.PrimaryNode, kRegisterFile, lang);
    st.RechargeUrl = backendurl(st.PrimaryNode, kRechargeFile, lang);
    st.AccountUser = user;
    st.AccountPassword = pass;
    st.AccountInfoText = reply;

    auto& m = app_.main;
    // What the service sends is shown as plain text of bounded length (the
    // values themselves stay as they came: the reports send them back).
    m.userlabel.text = texts_("UserName：", "用户名：") + st.AccountUser + "  " +
                       shown_service_text(reply, kShownServiceTextMax);
    m.statuslabel.text = texts_("Disconnected", "未连接");
    m.localiplabel.text = texts_("Local IP：", "本地IP为：") + shown_service_text(st.PublicIp, 64);

    // The account counts as logged in, and the choices are saved, once the
    // line list is in: an Exit during its download still ends the attempt.
    const std::string list_url = line_list_url(st, kVpnlistFile, user);
    auto list = await_responsive(loop, [http, codec, list_url] { return httpget(*http, *codec, list_url); }, gave_up);
    // A failed download still logs in, with an empty line list; only a close during the wait stops
    // it.
    if (gave_up()) return;
    st.LoginSucceeded = true;
    // Saved before the line list is adopted and the window closes.
    save_login_values();
    adopt_line_list(st, list.value_or(std::string()));

    if (!m.routetype.items.empty()) {
        m.routetype.index = 0;
        m.routetype.text = m.routetype.items[0];
    }
    // The main window reads LoginSucceeded after this modal run returns.
    form.closed = true;
}

void LoginWindow::save_login_values() {
    auto& reg = *app_.ports.registry;
    if (!reg.create_key(Hive::CurrentUser, kUserKey)) return;
    // A failed write skips every later one, so the values may be left partly saved.
    if (!reg.write_dword(Hive::CurrentUser, kUserKey, "savepassword", form.chkpass.checked ? 1 : 0)) return;
    if (!reg.write_dword(Hive::CurrentUser, kUserKey, "saveautodial", form.chkstatus.checked ? 1 : 0)) return;
    // Written as decimal text, which FormCreate parses back strictly.
    if (!reg.write_string(Hive::CurrentUser, kUserKey, "savelang", std::to_string(form.lang.index))) return;
    // With the box unchecked, earlier user name and password values stay in the registry, but
    // FormCreate reads them only when savepassword is non-zero.
    if (!form.chkpass.checked) return;
    if (!reg.write_string(Hive::CurrentUser, kUserKey, "username", form.edt_user.text)) return;
    // The password is kept only in protected form; when it cannot be
    // protected it is not kept at all.
    if (!app_.ports.secret) return;
    const std::string stored = app_.ports.secret->protect(form.edt_pass.text);
    // An empty protect result writes nothing, so any password stored before stays as it was.
    if (stored.empty()) return;
    reg.write_string(Hive::CurrentUser, kUserKey, "password", stored);
}

std::optional<LoginDigests> login_digests(const Md5& md5, const Profile& profile, std::string_view user,
                                          std::string_view password) {
    // A failing md5hex yields "", and the remaining digests are still computed, but the result is
    // dropped as a whole.
    bool failed = false;
    auto hex = [&](std::string_view text) {
        auto h = md5hex(md5, text);
        if (!h) failed = true;
        return h.value_or(std::string());
    };
    LoginDigests d;
    d.LoginUserDigest = hex(hex(user) + profile.login_user_salt);
    d.LoginPassDigest = hex(hex(password) + profile.login_pass_salt);
    std::string both(user);
    both += password;
    const std::string twice = hex(hex(both));
    // A negative drop counts as 0; a drop past the end hashes an empty text. Example: with a drop
    // of 8, the last 24 of the 32 hex characters are hashed and the first 8 of that hash are kept.
    const auto drop = static_cast<std::size_t>(profile.viewstr_drop < 0 ? 0 : profile.viewstr_drop);
    d.ViewStr = hex(twice.substr(std::min(drop, twice.size()))).substr(0, 8);
    if (failed) return std::nullopt;
    return d;
}

void LoginWindow::langChange() {
    if (form.lang.index < 0) return;
    // Box index 0, 1 or 2 becomes LangCode 1, 2 or 3; index -1 means nothing is chosen.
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
    // Toggles between the first two items; from the third it goes to the first.
    int next = form.lang.index == 0 ? 1 : 0;
    form.lang.index = next;
    form.lang.text = form.lang.items[next];
    langChange();
}

void LoginWindow::sButton1Click() { open_register_window(app_); }
void LoginWindow::sButton2Click() { open_recharge_window(app_); }
void LoginWindow::sButton3Click() { open_web_address(app_, app_.profile.website_url); }
void LoginWindow::sButton4Click() { open_web_address(app_, app_.profile.support_chat_url); }

}  // namespace qz
