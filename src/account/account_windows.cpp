#include "account/account_windows.hpp"

#include "account/machine_identity.hpp"
#include "backend/backend.hpp"
#include "core/text.hpp"
#include "core/window_host.hpp"
#include "core/worker.hpp"
#include "ports/text.hpp"

namespace qz {

namespace {

// Only the ASCII letters and digits, as the service accepts account names.
bool letters_and_digits(std::string_view name) {
    for (char ch : name) {
        const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (!ok) return false;
    }
    return true;
}

// Characters as Windows counts them: UTF-16 code units.
std::size_t chars(std::string_view text) { return utf16_length(text); }

// The submit button is greyed while the request runs.
struct Greyed {
    Control& button;
    explicit Greyed(Control& b) : button(b) { button.enabled = false; }
    ~Greyed() { button.enabled = true; }
};

}  // namespace

std::string account_url(const App& app, const std::string& url_after_login, std::string_view file) {
    if (!url_after_login.empty()) return url_after_login;
    std::string url = "http://" + app.profile.account_service_host;
    url += kBackendPath;
    url += file;
    return url;
}

void AccountWindow::warn(std::string_view en, std::string_view zh, Control* focus) {
    app_.ports.dialogs->message_box(texts_(en, zh), texts_.title(), BoxKind::Warning);
    if (focus) focus->focused = true;
}

std::optional<std::string> AccountWindow::checked_user(Control& box) {
    std::string user = trim(box.text);
    if (user.empty()) {
        warn("The user name cannot be empty", "用户名不能为空", &box);
        return std::nullopt;
    }
    if (!letters_and_digits(user)) {
        warn("User name can only be letters and numbers or a combination of the two",
             "用户名只能为字母和数字或两者的组合", &box);
        return std::nullopt;
    }
    return user;
}

std::optional<std::string> AccountWindow::post(const std::string& url, const std::vector<std::string>& fields) {
    // The work gets its own copy of the request and the client; it never
    // sees a form or the client state. (The request carries the passwords:
    // it is never logged.)
    HttpClient* http = app_.ports.http;
    HttpRequest request = backend_post_request(url, fields, kAccountTimeoutMs);
    auto response = await_responsive(*app_.ports.loop, [http, request = std::move(request)]() mutable {
        return http->send(request);
    });
    // Once the application is closing no message follows.
    if (!response || app_.ports.loop->closing()) return std::nullopt;
    app_.ports.windows->pump_messages();
    if (!response->ok || response->status < 200 || response->status > 299) return std::string();
    return app_.ports.codec->to_utf8(response->body, content_type_charset(response->content_type));
}

// ---------------------------------------------------------------- TForm2

void RegisterWindow::FormShow() {
    apply_captions(form, register_captions(), app_.state.LangCode.load(), *app_.ports.textmap);
}

void RegisterWindow::sButton1Click() {
    const auto submit_entry = submitting_.enter();
    if (!submit_entry) return;   // an earlier press is still being handled
    submit();
}

void RegisterWindow::submit() {
    if (app_.state.VpnConnected) {
        warn("Please disconnect before you operate", "请您断开连接后进行操作");
        return;
    }
    const auto checked = checked_user(form.UserID);
    if (!checked) return;
    const std::string& user = *checked;
    const std::string password = trim(form.Upassword.text);
    if (chars(password) < 6) {
        warn("Need at least 6", "密码至少6位", &form.Upassword);
        return;
    }
    const std::string confirm = trim(form.Upassword2.text);
    if (confirm.empty()) {
        warn("Confirm Password can not be empty", "确认密码不能为空", &form.Upassword2);
        return;
    }
    // As typed: a blank at one end in only one box makes them differ.
    if (form.Upassword.text != form.Upassword2.text) {
        warn("The two input password do not match", "输入的二次密码不一致", &form.Upassword);
        return;
    }
    const std::string true_name = trim(form.User_True.text), mobile = trim(form.User_Mobile.text),
                      email = trim(form.Email_Address.text), qq = trim(form.User_QQ.text),
                      address = trim(form.User_Address.text);
    if (true_name.empty() && mobile.empty() && email.empty() && qq.empty() && address.empty()) {
        // The first of the five contact boxes: the note under them names all
        // five, and the user fills them in from the top.
        warn("The above 4 at least need to fill in 1", "联系信息至少要填写一项", &form.User_True);
        return;
    }

    std::string usersid, usermac, pcname, osname;
    if (app_.ports.identity) {
        usersid = getusersid(*app_.ports.identity);
        pcname = getpcname(*app_.ports.identity);
        if (app_.ports.registry) osname = getosname(*app_.ports.registry, *app_.ports.identity);
    }
    if (app_.ports.iphelper) usermac = getmacaddress(*app_.ports.iphelper);

    const std::vector<std::string> fields = {
        "UserID=" + user,          "Upassword=" + password, "Upassword2=" + confirm,
        "User_True=" + true_name,  "User_Mobile=" + mobile, "Email_Address=" + email,
        "User_QQ=" + qq,           "User_Address=" + address, "usersid=" + usersid,
        "usermac=" + usermac,      "userpcname=" + pcname,  "userosname=" + osname};
    std::optional<std::string> reply;
    {
        Greyed greyed(form.sButton1);
        reply = post(account_url(app_, app_.state.RegisterUrl, kRegisterFile), fields);
    }
    if (!reply) return;   // the application is closing
    if (*reply == "1") {
        warn("Has stopped registration function, please contact customer service", "已经停止注册功能，请联系客服");
    } else if (*reply == "2") {
        warn("User name already exists, please re-enter a new name", "用户名已经存在，请重新输入用户名");
    } else if (*reply == "ok") {
        warn("Successfully registered", "注册成功");
        form.closed = true;
    } else {
        warn("Registration failed, please try again", "注册失败，请再试");
    }
}

// ---------------------------------------------------------------- TForm3

void RechargeWindow::FormShow() {
    apply_captions(form, recharge_captions(), app_.state.LangCode.load(), *app_.ports.textmap);
}

void RechargeWindow::sButton1Click() {
    const auto submit_entry = submitting_.enter();
    if (!submit_entry) return;
    submit();
}

void RechargeWindow::submit() {
    const auto checked = checked_user(form.UserID);
    if (!checked) return;
    const std::string& user = *checked;
    const std::string password = trim(form.Upassword.text);
    if (password.empty()) {
        warn("Password can not be empty", "密码不能为空", &form.Upassword);
        return;
    }
    const std::string card = trim(form.mycardid.text);
    if (card.empty()) {
        warn("Card number can not be empty", "充值卡号不能为空", &form.mycardid);
        return;
    }
    if (chars(card) < 18) {
        warn("Card number format is wrong", "充值卡号格式不对", &form.mycardid);
        return;
    }
    const std::string card_password = trim(form.mycardpass.text);
    if (card_password.empty()) {
        warn("Card password can not be empty", "充值卡密码不能为空", &form.mycardpass);
        return;
    }
    if (chars(card_password) < 12) {
        warn("Card password format is wrong", "充值卡密码格式不对", &form.mycardpass);
        return;
    }

    const std::vector<std::string> fields = {"UserID=" + user, "Upassword=" + password, "mycardid=" + card,
                                             "mycardpass=" + card_password};
    std::optional<std::string> reply;
    {
        Greyed greyed(form.sButton1);
        reply = post(account_url(app_, app_.state.RechargeUrl, kRechargeFile), fields);
    }
    if (!reply) return;
    if (*reply == "1") {
        warn("The user name or password is incorrect, please check and try again", "用户名或密码不对，请核对后再试");
    } else if (*reply == "2") {
        warn("The card number or password is incorrect, please check and try again",
             "充值卡号或密码不对，请核对后再试");
    } else if (*reply == "3") {
        warn("This card has expired, please check and try again", "此充值卡已过期，请核对后再试");
    } else if (*reply == "ok") {
        warn("Successfully recharged", "充值成功");
        form.closed = true;
    } else {
        warn("Recharge failed, please try again later", "充值失败，请稍后再试");
    }
}

// ---------------------------------------------------------------- TForm4

void PasswordWindow::FormShow() {
    apply_captions(form, password_captions(), app_.state.LangCode.load(), *app_.ports.textmap);
}

void PasswordWindow::sButton1Click() {
    const auto submit_entry = submitting_.enter();
    if (!submit_entry) return;
    submit();
}

void PasswordWindow::submit() {
    const auto checked = checked_user(form.UserID);
    if (!checked) return;
    const std::string& user = *checked;
    const std::string password = trim(form.Upassword.text);
    if (password.empty()) {
        warn("Password cannot be empty", "旧密码不能为空", &form.Upassword);
        return;
    }
    const std::string fresh = trim(form.Upassword1.text);
    if (chars(fresh) < 6) {
        warn("Need at least 6", "新密码至少6位", &form.Upassword1);
        return;
    }
    const std::string confirm = trim(form.Upassword2.text);
    if (confirm.empty()) {
        warn("Confirm Password can not be empty", "确认密码不能为空", &form.Upassword2);
        return;
    }
    if (form.Upassword1.text != form.Upassword2.text) {
        warn("The two input password do not match", "输入的二次密码不一致", &form.Upassword1);
        return;
    }

    const std::vector<std::string> fields = {"UserID=" + user, "Upassword=" + password, "Upassword1=" + fresh,
                                             "Upassword2=" + confirm};
    std::optional<std::string> reply;
    {
        Greyed greyed(form.sButton1);
        reply = post(account_url(app_, app_.state.PasswordUrl, kPasswordFile), fields);
    }
    if (!reply) return;
    if (*reply == "1") {
        warn("The user name or password is incorrect, please check and try again", "用户名或密码不对，请核对后再试");
    } else if (*reply == "ok") {
        warn("Successfully updated", "修改成功");
        form.closed = true;
    } else {
        warn("update failed, please try again later", "修改失败，请稍后再试");
    }
}

// ---------------------------------------------------------------- opening

void open_register_window(App& app) {
    RegisterWindow w(app);
    w.FormShow();
    app.ports.windows->run_modal(w);
}

void open_recharge_window(App& app) {
    RechargeWindow w(app);
    w.FormShow();
    app.ports.windows->run_modal(w);
}

void open_password_window(App& app) {
    PasswordWindow w(app);
    w.FormShow();
    app.ports.windows->run_modal(w);
}

}  // namespace qz
