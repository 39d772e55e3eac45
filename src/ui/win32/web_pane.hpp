#pragma once
// A browser pane: a child window that hosts the system's web browser control
// (the WebBrowser object in a small OLE in-place site) at the address it is
// given. The pane's window text is its address: setting the text navigates.
// The engine runs locked down (core/pane_rules.hpp): the site answers its
// download-control ambient property (no scripts, ActiveX, Java or binary
// behaviours), gives it a security manager that answers every URL action and
// zone from those rules rather than the user's zone settings, and a download
// manager that drops every download; FileDownload is cancelled. The page and
// its frames load in place only within the scheme, host and port of the
// pane's address; other web addresses and new windows go to the desktop
// user's browser (never one started with this elevated process's rights),
// anything else nowhere. Where the control cannot be created (no HTML engine,
// as under Wine without its browser engine) the pane shows the address as a
// link that opens the same way.
#include <functional>
#include <string>
#include <string_view>

#include <windows.h>

#include <oaidl.h>

namespace qz::ui {

inline constexpr wchar_t kWebPaneClass[] = L"QzWebPane";

// The steps of embedding the browser control in a pane, in order.
enum class BrowserStep {
    Engine,     // the HTML engine's class can be loaded
    Create,     // CoCreateInstance of the WebBrowser object
    Site,       // IOleObject::SetClientSite
    Activate,   // IOleObject::DoVerb(OLEIVERB_INPLACEACTIVATE)
    Browser,    // IWebBrowser2 and IOleInPlaceObject
    Events,     // the DWebBrowserEvents2 connection
};

// The seams of every pane of the process (they are used on the window thread).
struct WebPaneSeams {
    // Sees each step's result and may replace it: a test forces a failure at
    // any step. Unset: the real results.
    std::function<HRESULT(BrowserStep, HRESULT)> step_result;
    // Opens a web address outside the pane. The program points it at the
    // client's opening of addresses (the desktop user's browser, or a message
    // saying why not). Unset: the desktop's shell as its user
    // (win32::open_as_desktop_user), nothing when that is not available.
    std::function<void(const std::wstring&)> open_in_browser;
};
WebPaneSeams& web_pane_seams();

// Registers the pane's window class (once).
void register_web_pane_class();

// An address a pane shows or hands to the desktop user's browser: http:// or
// https://, then no blank, control character, quote, angle bracket or
// backslash (an address from the network must not name a local program or
// document, nor break the link's markup). pane::is_plain_web_address.
bool is_web_address(std::wstring_view url);

// What the pane does with the browser's events.
class BrowserEventHandler {
public:
    virtual ~BrowserEventHandler() = default;
    // A navigation of the top page (top) or of a frame inside it; true cancels.
    virtual bool before_navigate(bool top, const std::wstring& url) = 0;
    // A page asks for a new window showing url (empty when unknown); the
    // window is always refused.
    virtual void new_window(const std::wstring& url) = 0;
    // The engine is about to download a file (active_document: one it would
    // show in place as a page); true cancels.
    virtual bool file_download(bool active_document) = 0;
    // The top page could not be loaded; true cancels the browser's error page.
    virtual bool navigate_error(bool top, const std::wstring& url) = 0;
};

// A pane's answers (the rules of core/pane_rules.hpp): the page and its
// frames load in place only within the scheme, host and port of the pane's
// own address; another web address, and every new window, is cancelled in
// the pane and goes to the desktop user's browser; anything else is
// cancelled; a download that is no page shown in place is cancelled; a top
// page that cannot be loaded calls on_error (the pane shows its link).
class PaneNavigation final : public BrowserEventHandler {
public:
    std::wstring address;
    std::function<void()> on_error;
    bool before_navigate(bool top, const std::wstring& url) override;
    void new_window(const std::wstring& url) override;
    bool file_download(bool active_document) override;
    bool navigate_error(bool top, const std::wstring& url) override;
};

// The pane's OLE site object as the browser control gets it (for tests: the
// control cannot be made everywhere). Its reference count starts at 1. It
// answers IDispatch (the ambient properties) and IServiceProvider (the
// security and download managers) besides the site interfaces.
IUnknown* create_pane_site(HWND pane);

// A DWebBrowserEvents2 sink (IDispatch) that unpacks the events'
// parameters as the browser passes them and asks handler; `top` is the
// browser itself (events from frames name another object). Its reference
// count starts at 1. web_pane_detach_sink stops it reaching the handler.
IDispatch* create_browser_event_sink(BrowserEventHandler& handler, IUnknown* top);
void web_pane_detach_sink(IDispatch* sink);

// The fallback link of a pane, or nullptr while the browser shows the page.
HWND web_pane_link(HWND pane);

// OLE for the window thread, for as long as the object lives. OLE starts on
// its first use (ensure_here, from the first browser pane), not when the
// object is made: the start of the program does not wait for it.
class OleScope {
public:
    OleScope();
    ~OleScope();
    OleScope(const OleScope&) = delete;
    OleScope& operator=(const OleScope&) = delete;
    // Starts OLE for this thread's scope if it has not been started; false when
    // this thread has no scope or OLE would not start.
    static bool ensure_here();
    bool started() const { return started_; }

private:
    OleScope* outer_;
    bool tried_ = false;
    bool started_ = false;
};

}  // namespace qz::ui
