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

namespace {

// The request of a submit: posted (read time-out 2 s, no node fallback) off
// the window thread while the window keeps answering. The reply body as
// text, empty on any failure; nothing when the application began closing
// meanwhile.
std::optional<std::string> post(App& app, const std::string& url, const std::vector<std::string>& fields) {
    // The work gets its own copy of the request and the client; it never
    // sees a form or the client state. (The request carries the passwords:
    // it is never logged.)
    HttpClient* http = app.ports.http;
    HttpRequest request = backend_post_request(url, fields, kAccountTimeoutMs);
    auto response = await_responsive(*app.ports.loop, [http, request = std::move(request)]() mutable {
        return http->send(request);
    });
    // Once the application is closing no message follows.
    if (!response || app.ports.loop->closing()) return std::nullopt;
    app.ports.windows->pump_messages();
    if (!response->ok || response->status < 200 || response->status > 299) return std::string();
    return app.ports.codec->to_utf8(response->body, content_type_charset(response->content_type));
}

// The fields that tell the service which computer and Windows user register
// (a value that cannot be read goes out empty).
std::vector<std::string> machine_identity_fields(const App& app) {
    std::string usersid, usermac, pcname, osname;
    if (app.ports.identity) {
        usersid = getusersid(*app.ports.identity);
        pcname = getpcname(*app.ports.identity);
        if (app.ports.registry) osname = getosname(*app.ports.registry, *app.ports.identity);
    }
    if (app.ports.iphelper) usermac = getmacaddress(*app.ports.iphelper);
    return {"usersid=" + usersid, "usermac=" + usermac, "userpcname=" + pcname, "userosname=" + osname};
}

// ---------------------------------------------------------------- the rules

constexpr Phrase kUserEmpty{"The user name cannot be empty", "用户名不能为空"};
constexpr Phrase kUserNotAlphanumeric{"User name can only be letters and numbers or a combination of the two",
                                      "用户名只能为字母和数字或两者的组合"};
constexpr Phrase kConfirmEmpty{"Confirm Password can not be empty", "确认密码不能为空"};
constexpr Phrase kPasswordsDiffer{"The two input password do not match", "输入的二次密码不一致"};
constexpr Phrase kUserOrPasswordWrong{"The user name or password is incorrect, please check and try again",
                                      "用户名或密码不对，请核对后再试"};

// TForm2, registration.
namespace reg {
using F = RegisterForm;
// The five contact boxes; the note under them names all five.
constexpr Edit F::*const kContact[] = {&F::User_True, &F::User_Mobile, &F::Email_Address, &F::User_QQ,
                                          &F::User_Address};
constexpr AccountCheck<F> kChecks[] = {
    {when_connected<F>(), {"Please disconnect before you operate", "请您断开连接后进行操作"}, nullptr},
    {when_empty(&F::UserID), kUserEmpty, &F::UserID},
    {when_not_alphanumeric(&F::UserID), kUserNotAlphanumeric, &F::UserID},
    {when_shorter(&F::Upassword, 6), {"Need at least 6", "密码至少6位"}, &F::Upassword},
    {when_empty(&F::Upassword2), kConfirmEmpty, &F::Upassword2},
    // As typed: a blank at one end in only one box makes them differ.
    {when_different(&F::Upassword, &F::Upassword2), kPasswordsDiffer, &F::Upassword},
    // The first of the contact boxes: the user fills them in from the top.
    {when_all_empty(kContact), {"The above 4 at least need to fill in 1", "联系信息至少要填写一项"},
     &F::User_True},
};
constexpr AccountField<F> kFields[] = {
    {"UserID", &F::UserID},
    {"Upassword", &F::Upassword},
    {"Upassword2", &F::Upassword2},
    {"User_True", &F::User_True},
    {"User_Mobile", &F::User_Mobile},
    {"Email_Address", &F::Email_Address},
    {"User_QQ", &F::User_QQ},
    {"User_Address", &F::User_Address},
};
constexpr AccountReply kReplies[] = {
    {"1",
     {"Has stopped registration function, please contact customer service", "已经停止注册功能，请联系客服"},
     false},
    {"2", {"User name already exists, please re-enter a new name", "用户名已经存在，请重新输入用户名"},
     false},
    {"ok", {"Successfully registered", "注册成功"}, true},
};
constexpr AccountRules<F> kRules = {
    WindowKind::Register,
    &register_captions,
    kChecks,
    kFields,
    &machine_identity_fields,
    &ClientState::RegisterUrl,
    kRegisterFile,
    kReplies,
    {"Registration failed, please try again", "注册失败，请再试"},
};
}  // namespace reg

// TForm3, recharge. The card checks look at the length only.
namespace recharge {
using F = RechargeForm;
constexpr AccountCheck<F> kChecks[] = {
    {when_empty(&F::UserID), kUserEmpty, &F::UserID},
    {when_not_alphanumeric(&F::UserID), kUserNotAlphanumeric, &F::UserID},
    {when_empty(&F::Upassword), {"Password can not be empty", "密码不能为空"}, &F::Upassword},
    {when_empty(&F::mycardid), {"Card number can not be empty", "充值卡号不能为空"}, &F::mycardid},
    {when_shorter(&F::mycardid, 18), {"Card number format is wrong", "充值卡号格式不对"}, &F::mycardid},
    {when_empty(&F::mycardpass), {"Card password can not be empty", "充值卡密码不能为空"}, &F::mycardpass},
    {when_shorter(&F::mycardpass, 12), {"Card password format is wrong", "充值卡密码格式不对"},
     &F::mycardpass},
};
constexpr AccountField<F> kFields[] = {
    {"UserID", &F::UserID},
    {"Upassword", &F::Upassword},
    {"mycardid", &F::mycardid},
    {"mycardpass", &F::mycardpass},
};
constexpr AccountReply kReplies[] = {
    {"1", kUserOrPasswordWrong, false},
    {"2", {"The card number or password is incorrect, please check and try again", "充值卡号或密码不对，请核对后再试"},
     false},
    {"3", {"This card has expired, please check and try again", "此充值卡已过期，请核对后再试"}, false},
    {"ok", {"Successfully recharged", "充值成功"}, true},
};
constexpr AccountRules<F> kRules = {
    WindowKind::Recharge,
    &recharge_captions,
    kChecks,
    kFields,
    nullptr,
    &ClientState::RechargeUrl,
    kRechargeFile,
    kReplies,
    {"Recharge failed, please try again later", "充值失败，请稍后再试"},
};
}  // namespace recharge

// TForm4, password change. The new password is not compared with the old one.
namespace password {
using F = PasswordForm;
constexpr AccountCheck<F> kChecks[] = {
    {when_empty(&F::UserID), kUserEmpty, &F::UserID},
    {when_not_alphanumeric(&F::UserID), kUserNotAlphanumeric, &F::UserID},
    {when_empty(&F::Upassword), {"Password cannot be empty", "旧密码不能为空"}, &F::Upassword},
    {when_shorter(&F::Upassword1, 6), {"Need at least 6", "新密码至少6位"}, &F::Upassword1},
    {when_empty(&F::Upassword2), kConfirmEmpty, &F::Upassword2},
    {when_different(&F::Upassword1, &F::Upassword2), kPasswordsDiffer, &F::Upassword1},
};
constexpr AccountField<F> kFields[] = {
    {"UserID", &F::UserID},
    {"Upassword", &F::Upassword},
    {"Upassword1", &F::Upassword1},
    {"Upassword2", &F::Upassword2},
};
constexpr AccountReply kReplies[] = {
    {"1", kUserOrPasswordWrong, false},
    {"ok", {"Successfully updated", "修改成功"}, true},
};
constexpr AccountRules<F> kRules = {
    WindowKind::Password,
    &password_captions,
    kChecks,
    kFields,
    nullptr,
    &ClientState::PasswordUrl,
    kPasswordFile,
    kReplies,
    {"update failed, please try again later", "修改失败，请稍后再试"},
};
}  // namespace password

}  // namespace

template <>
const AccountRules<RegisterForm>& AccountWindow<RegisterForm>::rules() { return reg::kRules; }
template <>
const AccountRules<RechargeForm>& AccountWindow<RechargeForm>::rules() { return recharge::kRules; }
template <>
const AccountRules<PasswordForm>& AccountWindow<PasswordForm>::rules() { return password::kRules; }

// ---------------------------------------------------------------- the window

template <class F>
void AccountWindow<F>::FormShow() {
    apply_captions(form, rules().captions(), app_.state.LangCode, *app_.ports.textmap);
}

template <class F>
void AccountWindow<F>::sButton1Click() {
    const auto submit_entry = submitting_.enter();
    if (!submit_entry) return;   // an earlier press is still being handled
    submit();
}

template <class F>
void AccountWindow<F>::warn(const Phrase& text, Control* focus) {
    app_.ports.dialogs->message_box(texts_(text.en, text.zh), texts_.title(), BoxKind::Warning);
    if (focus) focus->focused = true;
}

template <class F>
bool AccountWindow<F>::holds(const AccountCondition<F>& c) const {
    auto trimmed = [this](Edit F::*box) { return trim((form.*box).text); };
    switch (c.when) {
    case Refuse::WhileConnected: return app_.state.VpnConnected;
    case Refuse::Empty: return trimmed(c.box).empty();
    case Refuse::NotAlphanumeric: return !letters_and_digits(trimmed(c.box));
    case Refuse::Shorter: return chars(trimmed(c.box)) < c.fewest;
    case Refuse::Differ: return (form.*c.box).text != (form.*c.other).text;
    case Refuse::AllEmpty:
        for (Edit F::*box : c.boxes)
            if (!trimmed(box).empty()) return false;
        return true;
    }
    return false;
}

template <class F>
void AccountWindow<F>::submit() {
    const AccountRules<F>& r = rules();
    for (const AccountCheck<F>& check : r.checks) {
        if (!holds(check.fails_when)) continue;
        warn(check.warning, check.focus ? &(form.*check.focus) : nullptr);
        return;
    }

    std::vector<std::string> fields;
    for (const AccountField<F>& field : r.fields)
        fields.push_back(std::string(field.name) + "=" + trim((form.*field.box).text));
    if (r.more_fields)
        for (std::string& more : r.more_fields(app_)) fields.push_back(std::move(more));

    std::optional<std::string> reply;
    {
        Greyed greyed(form.sButton1);
        reply = post(app_, account_url(app_, app_.state.*r.url_after_login, r.file), fields);
    }
    if (!reply) return;   // the application is closing
    for (const AccountReply& known : r.replies) {
        if (*reply != known.body) continue;
        warn(known.message);
        if (known.closes) form.closed = true;
        return;
    }
    warn(r.failed);
}

template class AccountWindow<RegisterForm>;
template class AccountWindow<RechargeForm>;
template class AccountWindow<PasswordForm>;

// ---------------------------------------------------------------- opening

namespace {

template <class F>
void open_account_window(App& app) {
    AccountWindow<F> w(app);
    w.FormShow();
    app.ports.windows->run_modal(w);
}

}  // namespace

void open_register_window(App& app) { open_account_window<RegisterForm>(app); }
void open_recharge_window(App& app) { open_account_window<RechargeForm>(app); }
void open_password_window(App& app) { open_account_window<PasswordForm>(app); }

}  // namespace qz
