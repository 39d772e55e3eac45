#pragma once
// Localisation: the text selection rule and the caption tables of every window.
#include <string>
#include <string_view>
#include <vector>

#include "core/client_state.hpp"
#include "core/forms.hpp"
#include "ports/text.hpp"

namespace qz {

// The selection rule: LangCode 2 the English text, 3 the Simplified text
// mapped to Traditional characters, anything else the Simplified text.
std::string tr(int lang, const TextMapper& map, std::string_view en, std::string_view zh);

// Shorthand bound to the state and the mapper.
class Texts {
public:
    Texts(const ClientState& state, const TextMapper& map) : state_(state), map_(map) {}
    std::string operator()(std::string_view en, std::string_view zh) const {
        return tr(state_.LangCode, map_, en, zh);
    }
    // The application title in the current language (message box captions).
    std::string title() const { return (*this)(kAppTitleEn, kAppTitleZh); }
    // The system's MD5 provider failed: what needs a digest (a login, a dial's
    // check code) is not sent with a wrong one.
    std::string md5_failed() const {
        return (*this)("The system could not compute an MD5 digest, please try again",
                       "系统无法计算MD5摘要，请重试");
    }
    int lang() const { return state_.LangCode; }
    const TextMapper& mapper() const { return map_; }

private:
    const ClientState& state_;
    const TextMapper& map_;
};

// One row of a caption table. target names a control of the window; the empty
// name is the window caption; "vt1.0".."vt1.2" are the line list's columns.
struct CaptionRow {
    std::string_view target;
    std::string_view zh;
    std::string_view en;
};

const std::vector<CaptionRow>& login_captions();      // login window and its caption
const std::vector<CaptionRow>& main_captions();       // main window texts
const std::vector<CaptionRow>& main_menu_captions();  // main, tray and line menus
const std::vector<CaptionRow>& speedtest_captions();  // TForm1
const std::vector<CaptionRow>& register_captions();   // TForm2
const std::vector<CaptionRow>& recharge_captions();   // TForm3
const std::vector<CaptionRow>& password_captions();   // TForm4
const std::vector<CaptionRow>& update_captions();     // TForm6
const std::vector<CaptionRow>& advanced_captions();   // TForm7

// Sets every target of the table on the form for the language.
void apply_captions(Form& form, const std::vector<CaptionRow>& table, int lang, const TextMapper& map);

}  // namespace qz
