#pragma once
// What the web panes may do. The panes run the system's HTML engine inside
// this elevated process on pages fetched over plain HTTP, so everything a page
// asks for is outside input: these rules decide it, and the Win32 pane only
// passes the engine's questions here and the answers back.
//
//   - scripts, ActiveX (run or download), Java, binary behaviours, downloads,
//     file and local-machine access, pop-ups: off, whatever the user's own
//     (same-user writable) zone settings say;
//   - a pane and its frames load in place only pages of the scheme, host and
//     port of the pane's own address; another web address (and every new
//     window) goes to the desktop user's browser, anything else nowhere.
//
// The numbers are the system's own (URL actions and policies of urlmon, the
// download-control flags and zones); the Win32 layer checks them against the
// system headers at compile time.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qz::pane {

// URL policies (the low byte of an answer) and the answers of actions whose
// policy is a level rather than allow/disallow.
inline constexpr std::uint32_t kPolicyAllow = 0x0;
inline constexpr std::uint32_t kPolicyDisallow = 0x3;
inline constexpr std::uint32_t kCredentialsAnonymousOnly = 0x30000;
inline constexpr std::uint32_t kAuthenticateMutualOnly = 0x30000;
inline constexpr std::uint32_t kJavaProhibit = 0x0;
inline constexpr std::uint32_t kSoftDistProhibit = 0x10000;

// URL actions the rules name (every other one is refused).
namespace action {
inline constexpr std::uint32_t kScriptXssFilter = 0x1409;
inline constexpr std::uint32_t kSubmitForms = 0x1601;
inline constexpr std::uint32_t kSubmitFormsTo = 0x1603;
inline constexpr std::uint32_t kMetaRefresh = 0x1608;
inline constexpr std::uint32_t kPopupManager = 0x1809;
inline constexpr std::uint32_t kCredentialsUse = 0x1A00;
inline constexpr std::uint32_t kAuthenticateClient = 0x1A01;
inline constexpr std::uint32_t kCookies = 0x1A02;
inline constexpr std::uint32_t kCookiesSession = 0x1A03;
inline constexpr std::uint32_t kCookiesEnabled = 0x1A10;
inline constexpr std::uint32_t kJavaPermissions = 0x1C00;
inline constexpr std::uint32_t kSoftDistPermissions = 0x1E05;
inline constexpr std::uint32_t kLowRights = 0x2500;
inline constexpr std::uint32_t kActiveXFiltering = 0x2702;
}  // namespace action

// The answer to one URL action: the policy written back, and whether the
// action is allowed (the engine is told S_OK) or not (S_FALSE).
struct UrlActionAnswer {
    std::uint32_t policy = kPolicyDisallow;
    bool allowed = false;
};

// One row of the table: the actions first..last get this answer.
struct UrlActionRule {
    std::uint32_t first;
    std::uint32_t last;
    UrlActionAnswer answer;
};

// The rows, in the order they are looked up; an action no row names is
// refused (policy disallow), so an action a newer engine invents is off too.
std::span<const UrlActionRule> url_action_rules();
UrlActionAnswer url_action(std::uint32_t action);

// Zones (URLZONE_*): every pane address is a page of the Internet zone, and
// anything that is no web address the Restricted zone. Never the local
// machine, the intranet or the trusted sites, whatever the user mapped.
inline constexpr std::uint32_t kZoneInternet = 3;
inline constexpr std::uint32_t kZoneUntrusted = 4;
std::uint32_t zone_of(std::string_view url);

// The download-control flags (DLCTL_*) the pane's site answers for the
// engine's ambient property: images load; scripts, Java, ActiveX (run or
// download), binary behaviours, videos and background sounds do not; and the
// engine shows no dialogs of its own.
namespace dlctl {
inline constexpr std::uint32_t kImages = 0x10;
inline constexpr std::uint32_t kVideos = 0x20;
inline constexpr std::uint32_t kBackgroundSounds = 0x40;
inline constexpr std::uint32_t kNoScripts = 0x80;
inline constexpr std::uint32_t kNoJava = 0x100;
inline constexpr std::uint32_t kNoRunActiveX = 0x200;
inline constexpr std::uint32_t kNoDownloadActiveX = 0x400;
inline constexpr std::uint32_t kNoBehaviors = 0x8000;
inline constexpr std::uint32_t kSilent = 0x40000000;
}  // namespace dlctl
std::uint32_t download_control();

// A web address the client may show or hand to the desktop user's browser:
// http:// or https:// (either case), something after it, and no blank,
// control character, quote, angle bracket or backslash (an address from the
// network must not name a local program or document, nor break markup).
bool is_plain_web_address(std::string_view url);

// Scheme, host and port of a plain web address: scheme and host in lower
// case, the port given or the scheme's own (80, 443). Nothing for an address
// with a user part ("user@host"), an empty or odd host, or a bad port.
struct Origin {
    std::string scheme;
    std::string host;
    int port = 0;
    bool operator==(const Origin&) const = default;
};
std::optional<Origin> origin_of(std::string_view url);

// Where a navigation of a pane (its page or a frame in it) goes.
enum class Navigation {
    InPlace,   // loads in the pane: the pane's own scheme, host and port, or about:blank
    Outside,   // cancelled in the pane and opened in the desktop user's browser
    Refused,   // cancelled, opened nowhere (no web address)
};
Navigation navigation(std::string_view own, std::string_view target);
// A page asks for a new window: never in this process.
Navigation new_window(std::string_view target);

// The engine is about to download a file. One it shows in place as a page
// (an active document, after its navigation passed the rules above) goes on;
// every other download is cancelled.
bool cancels_file_download(bool active_document);

}  // namespace qz::pane
