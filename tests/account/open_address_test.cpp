// Addresses the user asks to open (the update's download address among them)
// go only to the desktop user's browser; where the desktop's shell cannot take
// one, nothing is opened with the client's administrator rights: the address
// goes to the clipboard and a message says so.
#include <gtest/gtest.h>

#include "account/update_prompt.hpp"
#include "core/open_address.hpp"
#include "support/support.hpp"

namespace qz::test {
namespace {

constexpr const char* kDownload = "http://127.0.0.1:9001/new.exe";

// The update prompt's download button on a desktop with and without its shell.
TEST(OpenAddress, DownloadGoesToTheDesktopShellOrIsHandedToTheUser) {
    const struct Case {
        const char* name;
        bool desktop_shell;
        int lang;
        std::vector<std::string> want_opened;
        std::string want_clipboard;
        std::string want_box_start;   // empty: no message
    } cases[] = {
        {"desktop shell opens it", true, 1, {kDownload}, "", ""},
        {"no desktop shell: copied and said", false, 1, {}, kDownload, "无法从这里打开浏览器"},
        {"no desktop shell, in English", false, 2, {}, kDownload, "Your browser could not be opened from here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimWorld w;
        w.shell.desktop_shell = c.desktop_shell;
        w.state.LangCode = c.lang;
        w.state.DownloadUrl = kDownload;
        UpdatePrompt prompt(w.app);
        prompt.FormShow();
        prompt.sButton1Click();
        EXPECT_EQ(w.shell.opened, c.want_opened);
        EXPECT_EQ(w.clipboard.text, c.want_clipboard);
        // the user's choice stands either way: the login ends
        EXPECT_TRUE(w.state.UpdateAccepted);
        EXPECT_TRUE(prompt.form.closed);
        if (c.want_box_start.empty()) {
            EXPECT_TRUE(w.dialogs.boxes.empty());
            continue;
        }
        ASSERT_EQ(w.dialogs.boxes.size(), 1u);
        const auto& box = w.dialogs.boxes[0];
        EXPECT_EQ(box.text.rfind(c.want_box_start, 0), 0u) << box.text;
        EXPECT_NE(box.text.find(kDownload), std::string::npos) << box.text;   // the address is shown
        EXPECT_EQ(box.kind, BoxKind::Plain);
    }
}

// What is not a web address never reaches the shell, the clipboard or a
// message, whether or not the desktop's shell is there.
TEST(OpenAddress, AnythingButAWebAddressIsIgnored) {
    for (bool desktop_shell : {true, false}) {
        for (const char* url : {"C:\\Windows\\System32\\calc.exe", "file:///C:/x.exe", "", "http://"}) {
            SCOPED_TRACE(url);
            SimWorld w;
            w.shell.desktop_shell = desktop_shell;
            open_web_address(w.app, url);
            EXPECT_TRUE(w.shell.opened.empty());
            EXPECT_EQ(w.clipboard.text, "");
            EXPECT_TRUE(w.dialogs.boxes.empty());
        }
    }
}

// A very long address from the service: the clipboard gets all of it, the
// message a shortened one (never split inside a character).
TEST(OpenAddress, LongAddressIsShortenedInTheMessageOnly) {
    SimWorld w;
    w.shell.desktop_shell = false;
    // the cut falls inside the first Chinese character
    const std::string url = "http://127.0.0.1/" + std::string(kShownAddressMax - 18, 'a') + "中文";
    open_web_address(w.app, url);
    EXPECT_EQ(w.clipboard.text, url);
    ASSERT_EQ(w.dialogs.boxes.size(), 1u);
    const std::string& text = w.dialogs.boxes[0].text;
    EXPECT_EQ(text.find("中文"), std::string::npos);
    EXPECT_NE(text.find("http://127.0.0.1/aaa"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 4), "a...");
}

}  // namespace
}  // namespace qz::test
