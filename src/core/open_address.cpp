/*
 * Opens an address in the desktop user's browser through the shell port, only when is_web_address
 * accepts it. When the shell reports Unavailable, the address is copied to the clipboard if there
 * is one, and a message box in the user's language shows it, cut to kShownAddressMax bytes.
 */
#include "core/open_address.hpp"

#include "core/app.hpp"
#include "core/lang.hpp"
#include "core/web_address.hpp"
#include "ports/system.hpp"
#include "ports/ui.hpp"

namespace qz {

namespace {

// At most max bytes, cut before a UTF-8 sequence, with "..." after a cut.
std::string shortened(std::string_view text, std::size_t max) {
    if (text.size() <= max) return std::string(text);
    std::size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end)) + "...";
}

}  // namespace

void open_web_address(App& app, std::string_view url) {
    if (!is_web_address(url) || !app.ports.shell) return;
    // Only Unavailable leads on to the message.
    if (app.ports.shell->open_url(url) != OpenResult::Unavailable) return;
    // Without a dialog port or text mapper nothing is shown.
    if (!app.ports.dialogs || !app.ports.textmap) return;
    Texts t(app.state, *app.ports.textmap);
    std::string text;
    if (app.ports.clipboard) {
        app.ports.clipboard->set_text(url);
        text = t("Your browser could not be opened from here: this program runs as administrator and opens web pages "
                 "only through your Windows desktop, which did not answer. The address has been copied; paste it "
                 "into your browser's address bar:",
                 "无法从这里打开浏览器：本程序以管理员身份运行，只通过您的Windows桌面打开网页，而桌面没有响应。"
                 "网址已复制，请粘贴到浏览器的地址栏：");
    } else {
        text = t("Your browser could not be opened from here: this program runs as administrator and opens web pages "
                 "only through your Windows desktop, which did not answer. Please open this address in your browser:",
                 "无法从这里打开浏览器：本程序以管理员身份运行，只通过您的Windows桌面打开网页，而桌面没有响应。"
                 "请在浏览器中打开此网址：");
    }
    text += "\r\n\r\n" + shortened(url, kShownAddressMax);
    app.ports.dialogs->message_box(text, t.title(), BoxKind::Plain);
}

}  // namespace qz
