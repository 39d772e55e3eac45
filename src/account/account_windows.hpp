#pragma once
// The account windows: registration `TForm2`, recharge `TForm3` and password
// change `TForm4`. They are one window type, `AccountWindow`, over each
// window's own form and its table of rules (account_windows.cpp): the checks
// of its entries in their fixed order, each with its warning and the box that
// takes the focus; the fields it posts, in order; where it posts them; and the
// service's one-word replies with the message each selects. The request runs
// off the window thread; the window keeps answering meanwhile and refuses a
// second submit until the reply is handled.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "core/forms.hpp"
#include "core/window_host.hpp"
#include "core/lang.hpp"
#include "core/reentry.hpp"

namespace qz {

// Where an account window posts: the address the login set (url_after_login),
// or before any login the endpoint file on the account service.
std::string account_url(const App& app, const std::string& url_after_login, std::string_view file);

// A text the user sees, in English and Simplified Chinese; shown in the
// current language.
struct Phrase {
    std::string_view en, zh;
};

// What makes a check fail. Entries are read trimmed (blanks and control
// characters at both ends removed) unless said otherwise.
enum class Refuse {
    WhileConnected,   // a VPN connection is up; no entry is looked at
    Empty,            // the box is empty
    NotAlphanumeric,  // the box holds a character other than the ASCII letters and digits
    Shorter,          // the box holds fewer characters than `fewest` (UTF-16 code units, as Windows counts)
    Differ,           // the box and `other` differ as typed (untrimmed, case-sensitive)
    AllEmpty,         // every box of `boxes` is empty
};

// The condition of one check, over the boxes of the form F.
template <class F>
struct AccountCondition {
    Refuse when;
    Edit F::*box = nullptr;
    Edit F::*other = nullptr;                // Differ
    std::size_t fewest = 0;                      // Shorter
    std::span<Edit F::*const> boxes = {};     // AllEmpty
};

template <class F>
constexpr AccountCondition<F> when_connected() { return {Refuse::WhileConnected}; }
template <class F>
constexpr AccountCondition<F> when_empty(Edit F::*box) { return {Refuse::Empty, box}; }
template <class F>
constexpr AccountCondition<F> when_not_alphanumeric(Edit F::*box) { return {Refuse::NotAlphanumeric, box}; }
template <class F>
constexpr AccountCondition<F> when_shorter(Edit F::*box, std::size_t fewest) {
    return {Refuse::Shorter, box, nullptr, fewest};
}
template <class F>
constexpr AccountCondition<F> when_different(Edit F::*box, Edit F::*other) {
    return {Refuse::Differ, box, other};
}
template <class F, std::size_t N>
constexpr AccountCondition<F> when_all_empty(Edit F::*const (&boxes)[N]) {
    return {Refuse::AllEmpty, nullptr, nullptr, 0, boxes};
}

// One check of a submit: when the condition holds, a warning box shows the
// warning and the focus moves to `focus` (none: it stays); the submit ends.
template <class F>
struct AccountCheck {
    AccountCondition<F> fails_when;
    Phrase warning;
    Edit F::*focus;
};

// One posted field: "name=" and the box's trimmed text.
template <class F>
struct AccountField {
    std::string_view name;
    Edit F::*box;
};

// A reply of the service (the whole body, case-sensitive) and its message.
struct AccountReply {
    std::string_view body;
    Phrase message;
    bool closes;   // the window closes after the message
};

// Everything that sets one account window apart from the others.
template <class F>
struct AccountRules {
    WindowKind kind;
    const std::vector<CaptionRow>& (*captions)();   // its texts per language
    std::span<const AccountCheck<F>> checks;         // in order; the first failure ends the submit
    std::span<const AccountField<F>> fields;         // posted in this order
    // Fields posted after the boxes' (null: none).
    std::vector<std::string> (*more_fields)(const App& app);
    std::string ClientState::*url_after_login;       // set by a login; empty before
    std::string_view file;                           // the endpoint before any login
    std::span<const AccountReply> replies;           // compared from the top
    Phrase failed;                                   // any other reply, no reply included
};

// An account window over its form F. Each opening is a fresh instance.
template <class F>
class AccountWindow final : public ModalWindow {
public:
    explicit AccountWindow(App& app) : app_(app), texts_(app.state, *app.ports.textmap) {}
    F form;

    // This window's rules (one table per form, in account_windows.cpp).
    static const AccountRules<F>& rules();

    void FormShow();
    void sButton1Click();                           // submit
    void sButton2Click() { form.closed = true; }   // cancel
    // A request is under way.
    bool busy() const { return submitting_.held(); }

    WindowKind kind() const override { return rules().kind; }
    void accept(ModalWindowVisitor& visitor) override { visitor.visit(*this); }
    Form& modal_form() override { return form; }
    void dismiss() override { sButton2Click(); }

private:
    void submit();
    // Whether the condition holds on the form now.
    bool holds(const AccountCondition<F>& condition) const;
    // A warning box in the current language; then the focus goes to the box
    // named (none: the focus stays).
    void warn(const Phrase& text, Control* focus = nullptr);

    App& app_;
    Texts texts_;
    // A submit under way: a second press is refused until it has ended (its
    // reply's message included).
    ReentryGuard submitting_;
};

template <>
const AccountRules<RegisterForm>& AccountWindow<RegisterForm>::rules();
template <>
const AccountRules<RechargeForm>& AccountWindow<RechargeForm>::rules();
template <>
const AccountRules<PasswordForm>& AccountWindow<PasswordForm>::rules();

extern template class AccountWindow<RegisterForm>;
extern template class AccountWindow<RechargeForm>;
extern template class AccountWindow<PasswordForm>;

// Each opening is a fresh instance, shown modally and freed on closing.
void open_register_window(App& app);
void open_recharge_window(App& app);
void open_password_window(App& app);

}  // namespace qz
