/*
 * Hosts the browser control in a child window class whose window text is an address. For a web
 * address the pane embeds the control and navigates it there; otherwise, or when the control
 * cannot be made or navigation fails, it shows the address as a link that opens it outside. Pane
 * holds each window's state and COM objects. Site is the container the control talks to, and it
 * hands the engine a SecurityManager and a DownloadRefusal whose answers come from the pane rules.
 * EventSink turns the control's events into calls on PaneNavigation, which lets a navigation stay,
 * sends it to the desktop's browser or refuses it. The browser is tried at most once per pane, and
 * only on a thread with an OleScope.
 */
#include "ui/win32/web_pane.hpp"
#include "platform/win32/messages.hpp"

#include <windows.h>

#include <commctrl.h>
#include <downloadmgr.h>
#include <exdisp.h>
#include <exdispid.h>
#include <mshtmdid.h>
#include <mshtmhst.h>
#include <ocidl.h>
#include <ole2.h>
#include <servprov.h>
#include <urlmon.h>

#include <cstring>

#include "core/pane_rules.hpp"
#include "platform/win32/desktop_shell.hpp"
#include "platform/win32/handles.hpp"
#include "platform/win32/wide.hpp"

namespace qz::ui {

namespace {

// The HTML engine's document class: without it the browser control shows
// nothing (Wine without its browser engine).
constexpr CLSID kHtmlDocument = {0x25336920, 0x03F9, 0x11cf, {0x8F, 0xD0, 0x00, 0xAA, 0x00, 0x68, 0x6F, 0x13}};

// The rules' numbers are the system's.
static_assert(pane::kPolicyAllow == URLPOLICY_ALLOW && pane::kPolicyDisallow == URLPOLICY_DISALLOW);
static_assert(pane::kCredentialsAnonymousOnly == URLPOLICY_CREDENTIALS_ANONYMOUS_ONLY);
static_assert(pane::kAuthenticateMutualOnly == URLPOLICY_AUTHENTICATE_MUTUAL_ONLY);
static_assert(pane::kJavaProhibit == URLPOLICY_JAVA_PROHIBIT);
static_assert(pane::kSoftDistProhibit == URLPOLICY_CHANNEL_SOFTDIST_PROHIBIT);
static_assert(pane::action::kScriptXssFilter == URLACTION_SCRIPT_XSSFILTER);
static_assert(pane::action::kSubmitForms == URLACTION_HTML_SUBMIT_FORMS);
static_assert(pane::action::kSubmitFormsTo == URLACTION_HTML_SUBMIT_FORMS_TO);
static_assert(pane::action::kMetaRefresh == URLACTION_HTML_META_REFRESH);
static_assert(pane::action::kPopupManager == URLACTION_SHELL_POPUPMGR);
static_assert(pane::action::kCredentialsUse == URLACTION_CREDENTIALS_USE);
static_assert(pane::action::kAuthenticateClient == URLACTION_AUTHENTICATE_CLIENT);
static_assert(pane::action::kCookies == URLACTION_COOKIES);
static_assert(pane::action::kCookiesSession == URLACTION_COOKIES_SESSION);
static_assert(pane::action::kCookiesEnabled == URLACTION_COOKIES_ENABLED);
static_assert(pane::action::kJavaPermissions == URLACTION_JAVA_PERMISSIONS);
static_assert(pane::action::kSoftDistPermissions == URLACTION_CHANNEL_SOFTDIST_PERMISSIONS);
static_assert(pane::action::kLowRights == URLACTION_LOWRIGHTS);
static_assert(pane::action::kActiveXFiltering == URLACTION_ALLOW_ACTIVEX_FILTERING);
static_assert(pane::kZoneInternet == URLZONE_INTERNET && pane::kZoneUntrusted == URLZONE_UNTRUSTED);
// Site::Invoke hands pane::download_control() to the engine unchanged as the ambient property, so
// each bit the rules combine must equal its system bit.
static_assert(pane::dlctl::kImages == DLCTL_DLIMAGES && pane::dlctl::kVideos == DLCTL_VIDEOS &&
              pane::dlctl::kBackgroundSounds == DLCTL_BGSOUNDS && pane::dlctl::kNoScripts == DLCTL_NO_SCRIPTS &&
              pane::dlctl::kNoJava == DLCTL_NO_JAVA && pane::dlctl::kNoRunActiveX == DLCTL_NO_RUNACTIVEXCTLS &&
              pane::dlctl::kNoDownloadActiveX == DLCTL_NO_DLACTIVEXCTLS &&
              pane::dlctl::kNoBehaviors == DLCTL_NO_BEHAVIORS && pane::dlctl::kSilent == DLCTL_SILENT);

// IDownloadManager's identifier, which is also its service's (the import
// library has no copy of it).
constexpr IID kDownloadManager = {0x988934a4, 0x064b, 0x11d3, {0xbb, 0x80, 0x00, 0x10, 0x4b, 0x35, 0xe7, 0xf9}};

// A pane shorter than this (96-DPI pixels) is a banner: no scroll bars.
constexpr int kBannerHeight = 100;
// Kept at each side of the link, in 96-DPI pixels; layout scales it by the pane's DPI, so 8
// becomes MulDiv(8, 144, 96) = 12 at 144 DPI.
constexpr int kLinkMargin = 8;

// Passes each browser-setup step's result through the seams' step_result hook when one is set, so
// a caller can change a step's outcome. Without a hook the engine's own result stands.
// open_browser checks every step through this.
HRESULT seen(BrowserStep step, HRESULT hr) {
    const WebPaneSeams& seams = web_pane_seams();
    return seams.step_result ? seams.step_result(step, hr) : hr;
}

// Posted to a pane to make its browser control (see Pane::show).
using win32::msg::kEmbedBrowser;

// The seam's open_in_browser replaces the system call when it is set. Any address that is not a
// plain web address is dropped without a word, so callers need not check first.
void open_outside(const std::wstring& url) {
    if (!is_web_address(url)) return;   // only a plain web address leaves the pane
    const WebPaneSeams& seams = web_pane_seams();
    if (seams.open_in_browser) {
        seams.open_in_browser(url);
        return;
    }
    win32::open_as_desktop_user(url);   // as the desktop's user, or not at all
}

// The text of an event parameter: a string, or a reference to one.
std::wstring text_of(const VARIANT& v) {
    // One level of by-reference variant is followed first. An empty or null string, or any other
    // type, gives an empty text; the length comes from SysStringLen, so embedded nulls are kept.
    const VARIANT* p = &v;
    if (p->vt == (VT_BYREF | VT_VARIANT) && p->pvarVal) p = p->pvarVal;
    if (p->vt == VT_BSTR && p->bstrVal) return std::wstring(p->bstrVal, SysStringLen(p->bstrVal));
    if (p->vt == (VT_BYREF | VT_BSTR) && p->pbstrVal && *p->pbstrVal)
        return std::wstring(*p->pbstrVal, SysStringLen(*p->pbstrVal));
    return {};
}

// Writes the event's Cancel out-parameter only when it is a non-null by-reference boolean;
// anything else is left alone, so a malformed event cancels nothing.
void set_cancel(VARIANT& v, bool cancel) {
    if (v.vt == (VT_BYREF | VT_BOOL) && v.pboolVal) *v.pboolVal = cancel ? VARIANT_TRUE : VARIANT_FALSE;
}

// A flag parameter: a boolean, or a reference to one.
bool flag_of(const VARIANT& v) {
    // Unwraps like text_of; anything that is not a boolean, or is a null reference, reads as
    // false.
    const VARIANT* p = &v;
    if (p->vt == (VT_BYREF | VT_VARIANT) && p->pvarVal) p = p->pvarVal;
    if (p->vt == VT_BOOL) return p->boolVal != VARIANT_FALSE;
    if (p->vt == (VT_BYREF | VT_BOOL) && p->pboolVal) return *p->pboolVal != VARIANT_FALSE;
    return false;
}

// COM identity: two interface pointers belong to one object only when their IUnknown pointers are
// equal, so both are queried rather than compared directly. A null argument or a failed query
// counts as different, and both query references are released before returning.
bool same_object(IUnknown* a, IUnknown* b) {
    if (!a || !b) return false;
    IUnknown* ia = nullptr;
    IUnknown* ib = nullptr;
    a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ia));
    b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ib));
    const bool same = ia && ia == ib;
    if (ia) ia->Release();
    if (ib) ib->Release();
    return same;
}

// Receives DWebBrowserEvents2 through IDispatch and forwards five events to a BrowserEventHandler,
// writing the handler's answer into the event's Cancel parameter. It is created with one
// reference, which the creator owns.
class EventSink final : public IDispatch {
public:
    // top is the browser object. Its IUnknown identity is kept with a reference so that is_top can
    // tell the top document's events from a frame's.
    EventSink(BrowserEventHandler& handler, IUnknown* top) : handler_(&handler), top_(top) {
        if (top_) top_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&top_identity_));
    }
    // close_browser calls this before its Release. Afterwards Invoke returns at once, and because
    // the identity pointer is nulled, the destructor's second call does nothing.
    void detach() {
        handler_ = nullptr;
        if (top_identity_) top_identity_->Release();
        top_identity_ = nullptr;
        top_ = nullptr;
    }

    // All three identifiers give the same IDispatch pointer, which lets the sink be advised on the
    // DWebBrowserEvents2 connection point.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
            IsEqualIID(riid, DIID_DWebBrowserEvents2)) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The count is interlocked, and the object deletes itself at zero; that is why the destructor
    // is private.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }
    // No type information is offered: events come to Invoke by numeric DISPID, so name lookup is
    // not needed.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

    // The parameters arrive last first: rgvarg[0] is the event's last one.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        // A detached sink, or an event without an argument array, is acknowledged and ignored.
        if (!handler_ || !p || !p->rgvarg) return S_OK;
        VARIANT* arg = p->rgvarg;
        switch (id) {
        // Arguments are reversed, so the first one (pDisp) is arg[6], URL is arg[5] and Cancel is
        // arg[0]. The handler's answer becomes Cancel, so true stops the navigation.
        case DISPID_BEFORENAVIGATE2:   // pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel
            // Any other count would shift the indexes used below, so the event is rejected rather
            // than read.
            if (p->cArgs != 7) return DISP_E_BADPARAMCOUNT;
            set_cancel(arg[0], handler_->before_navigate(is_top(arg[6]), text_of(arg[5])));
            return S_OK;
        case DISPID_NEWWINDOW3:   // ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl
            if (p->cArgs != 5) return DISP_E_BADPARAMCOUNT;
            // arg[3] is Cancel and arg[0] the target URL. Every new window is cancelled before the
            // handler hears of it, so it only decides whether the address opens outside.
            set_cancel(arg[3], true);
            handler_->new_window(text_of(arg[0]));
            return S_OK;
        case DISPID_NEWWINDOW2:   // ppDisp, Cancel
            // The older form carries no URL. It is cancelled too, and the handler gets an empty
            // address.
            if (p->cArgs != 2) return DISP_E_BADPARAMCOUNT;
            set_cancel(arg[0], true);
            handler_->new_window(std::wstring());
            return S_OK;
        case DISPID_FILEDOWNLOAD:   // ActiveDocument, Cancel (older engines: Cancel alone)
            // With two arguments arg[1] is ActiveDocument and arg[0] is Cancel. With one, arg[0]
            // is Cancel and the active-document flag is taken as false.
            if (p->cArgs < 1 || p->cArgs > 2) return DISP_E_BADPARAMCOUNT;
            set_cancel(arg[0], handler_->file_download(p->cArgs == 2 && flag_of(arg[1])));
            return S_OK;
        case DISPID_NAVIGATEERROR:   // pDisp, URL, Frame, StatusCode, Cancel
            // arg[4] is pDisp, arg[3] the URL and arg[0] Cancel; the status code and frame name
            // are not read.
            if (p->cArgs != 5) return DISP_E_BADPARAMCOUNT;
            set_cancel(arg[0], handler_->navigate_error(is_top(arg[4]), text_of(arg[3])));
            return S_OK;
        // Every other event is accepted with no action.
        default: return S_OK;
        }
    }

private:
    ~EventSink() { detach(); }
    // Without a stored identity every event counts as the top document's. Otherwise the event's
    // pDisp, possibly by reference, must be a non-null dispatch pointer with the same identity; a
    // missing or other-typed value counts as a frame.
    bool is_top(const VARIANT& v) const {
        if (!top_identity_) return true;
        const VARIANT* p = &v;
        if (p->vt == (VT_BYREF | VT_VARIANT) && p->pvarVal) p = p->pvarVal;
        if (p->vt != VT_DISPATCH || !p->pdispVal) return false;
        return same_object(p->pdispVal, top_identity_);
    }

    // Starts at one: the pointer returned by create_browser_event_sink carries this reference.
    LONG refs_ = 1;
    // Not owned; null after detach.
    BrowserEventHandler* handler_;
    // Only used in the constructor to obtain top_identity_; no reference is taken on it.
    IUnknown* top_;
    IUnknown* top_identity_ = nullptr;
};

// The engine's security manager for the pane: every URL action and zone is
// answered from the pane's rules (core/pane_rules.hpp), never from the user's
// zone settings, which any program of the user may change.
class SecurityManager final : public IInternetSecurityManager {
public:
    // Only IUnknown and IInternetSecurityManager are answered; the out pointer is cleared first,
    // so a refusal leaves it null.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IInternetSecurityManager))
            *out = static_cast<IInternetSecurityManager*>(this);
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }

    // No site is kept. INET_E_DEFAULT_ACTION tells the engine to use its own default for that
    // call.
    HRESULT STDMETHODCALLTYPE SetSecuritySite(IInternetSecurityMgrSite*) override { return INET_E_DEFAULT_ACTION; }
    HRESULT STDMETHODCALLTYPE GetSecuritySite(IInternetSecurityMgrSite** site) override {
        if (site) *site = nullptr;
        return INET_E_DEFAULT_ACTION;
    }
    // The zone comes from pane::zone_of on the narrowed address. A null address is mapped as an
    // empty string rather than rejected, and the flags are ignored.
    HRESULT STDMETHODCALLTYPE MapUrlToZone(LPCWSTR url, DWORD* zone, DWORD) override {
        if (!zone) return E_INVALIDARG;
        *zone = pane::zone_of(url ? win32::narrow(url) : std::string());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSecurityId(LPCWSTR, BYTE*, DWORD*, DWORD_PTR) override {
        return INET_E_DEFAULT_ACTION;
    }
    // The URL and context are not read, so each action has one answer for every page. The policy
    // is copied only into a buffer of at least a DWORD, but the return value (S_OK allowed,
    // S_FALSE not) answers either way.
    HRESULT STDMETHODCALLTYPE ProcessUrlAction(LPCWSTR, DWORD action, BYTE* policy, DWORD policy_size, BYTE*, DWORD,
                                               DWORD, DWORD) override {
        const pane::UrlActionAnswer answer = pane::url_action(action);
        if (policy && policy_size >= sizeof(DWORD)) {
            const DWORD value = answer.policy;
            std::memcpy(policy, &value, sizeof value);
        }
        return answer.allowed ? S_OK : S_FALSE;
    }
    // A policy of the engine's own kind (an object's safety, and the like):
    // disallowed.
    HRESULT STDMETHODCALLTYPE QueryCustomPolicy(LPCWSTR, REFGUID, BYTE** policy, DWORD* policy_size, BYTE*, DWORD,
                                                DWORD) override {
        // Any custom policy, whatever its GUID, gets URLPOLICY_DISALLOW. The buffer comes from
        // CoTaskMemAlloc because the caller frees it with CoTaskMemFree, and its size is reported
        // as four bytes.
        if (!policy || !policy_size) return E_INVALIDARG;
        *policy = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(DWORD)));
        if (!*policy) return E_OUTOFMEMORY;
        const DWORD value = URLPOLICY_DISALLOW;
        std::memcpy(*policy, &value, sizeof value);
        *policy_size = sizeof value;
        return S_OK;
    }
    // Zone mappings cannot be changed through the pane's manager; listing them is left to the
    // default.
    HRESULT STDMETHODCALLTYPE SetZoneMapping(DWORD, LPCWSTR, DWORD) override { return E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE GetZoneMappings(DWORD, IEnumString** list, DWORD) override {
        if (list) *list = nullptr;
        return INET_E_DEFAULT_ACTION;
    }

private:
    ~SecurityManager() = default;
    LONG refs_ = 1;
};

// The engine's download manager for the pane: it takes every download and
// does nothing with it, so no file is saved or opened, whether or not the
// engine also raised FileDownload.
class DownloadRefusal final : public IDownloadManager {
public:
    // Answers only to IUnknown and the download manager identifier, which QueryService also uses
    // as the service identifier.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, kDownloadManager))
            *out = static_cast<IDownloadManager*>(this);
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }
    // No argument is stored or referenced, so nothing outlives the call.
    HRESULT STDMETHODCALLTYPE Download(IMoniker*, IBindCtx*, DWORD, LONG, BINDINFO*, LPCOLESTR, LPCOLESTR,
                                       UINT) override {
        return S_OK;   // taken, and dropped
    }

private:
    ~DownloadRefusal() = default;
    LONG refs_ = 1;
};

// The container side the browser control talks to: client site, in-place
// site and frame, the document host's user-interface handler (no border, no
// context menu, no scroll bars on a banner), the ambient properties (the
// download control: what the engine may load and run) and the services the
// engine asks its host for (the security manager, the download manager); as
// the system security manager's site it hands that manager the same
// services, so the system's manager asks the pane's first.
class Site final : public IOleClientSite,
                   public IOleInPlaceSite,
                   public IOleInPlaceFrame,
                   public IDocHostUIHandler,
                   public IDispatch,
                   public IServiceProvider,
                   public IInternetSecurityMgrSite {
public:
    // The pane window is neither owned nor destroyed here. It serves as the control's window and
    // as the source of rectangles and DPI.
    explicit Site(HWND pane) : pane_(pane) {}
    // Set by open_browser after activation and cleared by close_browser before inplace_ is
    // released, so OnPosRectChange only reaches a live object.
    IOleInPlaceObject* inplace = nullptr;   // not owned: the pane's

    // IDispatch: the ambient properties the engine reads from its site.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                     UINT*) override {
        // Only reading DISPID_AMBIENT_DLCONTROL is answered. Every other ambient property gets
        // DISP_E_MEMBERNOTFOUND, so the control uses its own default for it. The rules'
        // download-control flags go back as a 4-byte integer.
        if (id != DISPID_AMBIENT_DLCONTROL || !(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        if (!result) return E_POINTER;
        VariantInit(result);
        result->vt = VT_I4;
        result->lVal = static_cast<LONG>(pane::download_control());
        return S_OK;
    }

    // IServiceProvider
    HRESULT STDMETHODCALLTYPE QueryService(REFGUID service, REFIID riid, void** out) override {
        // A fresh object is made for each request. It starts at one reference, QueryInterface adds
        // the caller's, and the Release below drops the creation one. The caller ends up the only
        // owner, or the object is deleted if the interface was refused. Any other service gets
        // E_NOINTERFACE.
        if (!out) return E_POINTER;
        *out = nullptr;
        IUnknown* object = nullptr;
        if (IsEqualGUID(service, SID_SInternetSecurityManager)) object = new SecurityManager();
        else if (IsEqualGUID(service, kDownloadManager)) object = new DownloadRefusal();
        if (!object) return E_NOINTERFACE;
        const HRESULT hr = object->QueryInterface(riid, out);
        object->Release();
        return hr;
    }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        // Each interface is cast from this, so the caller gets the matching vtable. IOleWindow
        // maps to the in-place site and IOleInPlaceUIWindow to the frame; both reach the same
        // GetWindow.
        if (!out) return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite))
            *out = static_cast<IOleClientSite*>(this);
        else if (IsEqualIID(riid, IID_IOleWindow) || IsEqualIID(riid, IID_IOleInPlaceSite))
            *out = static_cast<IOleInPlaceSite*>(this);
        else if (IsEqualIID(riid, IID_IOleInPlaceUIWindow) || IsEqualIID(riid, IID_IOleInPlaceFrame))
            *out = static_cast<IOleInPlaceFrame*>(this);
        else if (IsEqualIID(riid, IID_IDocHostUIHandler))
            *out = static_cast<IDocHostUIHandler*>(this);
        else if (IsEqualIID(riid, IID_IDispatch))
            *out = static_cast<IDispatch*>(this);
        else if (IsEqualIID(riid, IID_IServiceProvider))
            *out = static_cast<IServiceProvider*>(this);
        else if (IsEqualIID(riid, IID_IInternetSecurityMgrSite))
            *out = static_cast<IInternetSecurityMgrSite*>(this);
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // Interlocked count; the object deletes itself at zero, and the private destructor keeps
    // outside code from deleting it.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }

    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
    // No moniker and no container: the control runs without a document around it. Out pointers are
    // cleared first, so a caller never reads an unset value.
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** mk) override {
        if (mk) *mk = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override {
        if (container) *container = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow (of both the site and the frame)
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* hwnd) override {
        // One implementation serves IOleWindow for the site and the frame alike, so the control
        // sees the pane as both.
        if (!hwnd) return E_POINTER;
        *hwnd = pane_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
    // The frame handed back is the site itself, with a reference added for the caller, and no
    // document window is offered. Position and clip are both the pane's whole client area. The
    // frame window is the pane's top-level ancestor, with no accelerators.
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos,
                                               LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
        if (frame) {
            *frame = static_cast<IOleInPlaceFrame*>(this);
            AddRef();
        }
        if (doc) *doc = nullptr;
        RECT r{};
        GetClientRect(pane_, &r);
        if (pos) *pos = r;
        if (clip) *clip = r;
        if (info) {
            info->fMDIApp = FALSE;
            info->hwndFrame = GetAncestor(pane_, GA_ROOT);
            info->haccel = nullptr;
            info->cAccelEntries = 0;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
    // The requested rectangle is applied as both position and clip. Before activation or after
    // close, inplace is null and the request is dropped.
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT r) override {
        if (inplace && r) inplace->SetObjectRects(r, r);
        return S_OK;
    }

    // IOleInPlaceUIWindow / IOleInPlaceFrame
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
    // S_FALSE: the frame takes no key, so the control handles every key itself.
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    // IDocHostUIHandler
    HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override { return S_OK; }
    // The banner test scales the 96-DPI limit to the pane's DPI. At 144 DPI the limit is
    // MulDiv(100, 144, 96) = 150, so a 120-pixel-high pane gets no scroll bars and a 200-pixel one
    // gets flat scroll bars. A DPI of 0 counts as 96.
    HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO* info) override {
        if (!info) return E_POINTER;
        RECT r{};
        GetClientRect(pane_, &r);
        UINT dpi = GetDpiForWindow(pane_);
        if (dpi == 0) dpi = 96;
        const bool banner = r.bottom - r.top < MulDiv(kBannerHeight, static_cast<int>(dpi), 96);
        info->dwFlags = DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_DISABLE_HELP_MENU |
                        (banner ? DOCHOSTUIFLAG_SCROLL_NO : DOCHOSTUIFLAG_FLAT_SCROLLBAR);
        info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
        return S_OK;
    }
    // S_OK reports that the host shows its own UI, so the engine adds no menus or toolbars of its
    // own.
    HRESULT STDMETHODCALLTYPE ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                                     IOleInPlaceUIWindow*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE HideUI() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UpdateUI() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    // S_FALSE lets the engine process each accelerator in its normal way.
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, const GUID*, DWORD) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetOptionKeyPath(LPOLESTR* key, DWORD) override {
        if (key) *key = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget*, IDropTarget** target) override {
        if (target) *target = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** external) override {
        if (external) *external = nullptr;
        return E_NOTIMPL;
    }
    // S_FALSE with a null result leaves every address unchanged.
    HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD, LPWSTR, LPWSTR* out) override {
        if (out) *out = nullptr;
        return S_FALSE;
    }
    // Data objects pass through unfiltered.
    HRESULT STDMETHODCALLTYPE FilterDataObject(IDataObject*, IDataObject** out) override {
        if (out) *out = nullptr;
        return S_FALSE;
    }

private:
    ~Site() = default;
    LONG refs_ = 1;
    HWND pane_;
};

// The state behind one pane window, made at WM_NCCREATE and deleted at WM_NCDESTROY by pane_proc.
// It holds the current address, the link window and the browser's COM objects. show_link hides the
// browser window and the browser path hides the link.
class Pane final {
public:
    explicit Pane(HWND hwnd) : hwnd_(hwnd) {
        // A top-level navigation error swaps the browser for the link to the same address.
        navigation_.on_error = [this] { show_link(); };
    }
    // After WM_DESTROY has already closed the browser, this call finds every pointer null and does
    // nothing.
    ~Pane() { close_browser(); }
    Pane(const Pane&) = delete;
    Pane& operator=(const Pane&) = delete;

    LRESULT message(UINT msg, WPARAM wp, LPARAM lp);
    // Null while the link is hidden, even though its window may exist.
    HWND visible_link() const { return link_shown_ ? link_ : nullptr; }

private:
    bool open_browser();
    // Undoes whatever open_browser has already set up, so a failure at any step leaves no
    // half-made control behind.
    bool fail() {
        close_browser();
        return false;
    }
    void close_browser();
    void show(std::wstring url);
    void show_link();
    void hide_link();
    void layout();
    void show_browser_window(bool shown);

    HWND hwnd_;
    std::wstring url_;
    // The handler the event sink calls. show keeps its address equal to url_, so the rules compare
    // each target with the pane's current page.
    PaneNavigation navigation_;
    // Not owned: whoever sends WM_SETFONT keeps the font alive.
    HFONT font_ = nullptr;
    HWND link_ = nullptr;
    bool link_is_syslink_ = false;
    bool link_shown_ = false;
    // Set before the single attempt to make the browser and never cleared. A failed attempt is not
    // repeated, and later addresses show as links.
    bool tried_ = false;
    // True while a kEmbedBrowser message is queued, so repeated text changes post it only once.
    bool embed_posted_ = false;
    // Holds the creation reference, which close_browser releases last.
    Site* site_ = nullptr;
    IOleObject* ole_ = nullptr;
    IOleInPlaceObject* inplace_ = nullptr;
    IWebBrowser2* browser_ = nullptr;
    IConnectionPoint* events_ = nullptr;
    IDispatch* sink_ = nullptr;
    // Advise cookie; zero means the sink is not connected.
    DWORD cookie_ = 0;
};

// Builds the control step by step. It checks that the HTML engine is present, creates the control,
// gives it the site, activates it in place and gets its browser and in-place interfaces. Then it
// connects the event sink. Each step's result goes through seen, and any failure calls fail, so
// the caller gets false and shows the link.
bool Pane::open_browser() {
    if (!OleScope::ensure_here()) return false;   // no OLE on this thread: the link shows
    // The class factory is fetched only to show that the HTML document engine is there, then
    // released. A failure returns before any object is made, so there is nothing to undo.
    IClassFactory* engine = nullptr;
    HRESULT hr = CoGetClassObject(kHtmlDocument, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&engine));
    if (engine) engine->Release();
    if (FAILED(seen(BrowserStep::Engine, hr))) return false;

    // Made before the control so that SetClientSite and DoVerb can use it. From here on failures
    // go through fail, which releases it.
    site_ = new Site(hwnd_);
    hr = CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                          reinterpret_cast<void**>(&ole_));
    if (FAILED(seen(BrowserStep::Create, hr)) || !ole_) return fail();
    hr = ole_->SetClientSite(static_cast<IOleClientSite*>(site_));
    if (FAILED(seen(BrowserStep::Site, hr))) return fail();
    // The control reads its site's download control when it loads a page;
    // tell it the property is there before the first one.
    IOleControl* control = nullptr;
    if (SUCCEEDED(ole_->QueryInterface(IID_IOleControl, reinterpret_cast<void**>(&control))) && control) {
        control->OnAmbientPropertyChange(DISPID_AMBIENT_DLCONTROL);
        control->Release();
    }
    RECT r{};
    GetClientRect(hwnd_, &r);
    // In-place activation puts the control's window inside the pane, covering its client
    // rectangle.
    hr = ole_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(site_), 0, hwnd_, &r);
    if (FAILED(seen(BrowserStep::Activate, hr))) return fail();
    hr = ole_->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser_));
    // The in-place object is queried only if the browser interface was found; a null in either
    // fails the step.
    if (SUCCEEDED(hr)) hr = ole_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inplace_));
    if (FAILED(seen(BrowserStep::Browser, hr)) || !browser_ || !inplace_) return fail();
    // From here the site applies the control's rectangle requests.
    site_->inplace = inplace_;

    // A missing container or connection point leaves hr failed or events_ null, and the check
    // below catches both.
    IConnectionPointContainer* points = nullptr;
    hr = ole_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points));
    if (SUCCEEDED(hr)) {
        hr = points->FindConnectionPoint(DIID_DWebBrowserEvents2, &events_);
        points->Release();
    }
    if (SUCCEEDED(hr) && events_) {
        // The sink compares each event's pDisp with browser_ to tell the top document from frames.
        sink_ = create_browser_event_sink(navigation_, browser_);
        hr = events_->Advise(sink_, &cookie_);
    }
    // Without the events, links and new windows would stay in the pane.
    if (FAILED(seen(BrowserStep::Events, hr)) || !events_ || !cookie_) return fail();

    browser_->put_Silent(VARIANT_TRUE);   // no script error boxes
    // Items dropped on the pane are not taken by the control.
    browser_->put_RegisterAsDropTarget(VARIANT_FALSE);
    // Sizes the new control to the pane.
    layout();
    return true;
}

// Releases in reverse order: it disconnects the events first, so none reach the pane during
// teardown. Then it stops the browser, deactivates it, closes the object, detaches the site and
// drops the site's reference last. Every pointer is nulled, so a second call does nothing.
void Pane::close_browser() {
    if (events_) {
        if (cookie_) events_->Unadvise(cookie_);
        events_->Release();
    }
    events_ = nullptr;
    cookie_ = 0;
    if (sink_) {
        // Detached before Release: if another reference keeps the sink alive, its events no longer
        // reach navigation_.
        web_pane_detach_sink(sink_);
        sink_->Release();
        sink_ = nullptr;
    }
    if (browser_) {
        browser_->Stop();
        browser_->Release();
        browser_ = nullptr;
    }
    // The site's borrowed pointer is cleared before inplace_ is released.
    if (site_) site_->inplace = nullptr;
    if (inplace_) {
        inplace_->InPlaceDeactivate();
        inplace_->Release();
        inplace_ = nullptr;
    }
    if (ole_) {
        ole_->Close(OLECLOSE_NOSAVE);
        // Drops the control's reference to the site, so the site's own Release below can bring it
        // to zero.
        ole_->SetClientSite(nullptr);
        ole_->Release();
        ole_ = nullptr;
    }
    if (site_) {
        static_cast<IOleClientSite*>(site_)->Release();
        site_ = nullptr;
    }
}

// The control's window comes from the in-place object; without a browser nothing happens.
// SW_SHOWNA shows it without taking activation.
void Pane::show_browser_window(bool shown) {
    HWND h = nullptr;
    if (inplace_ && SUCCEEDED(inplace_->GetWindow(&h)) && h) ShowWindow(h, shown ? SW_SHOWNA : SW_HIDE);
}

// An empty address hides the link and changes nothing else. A web address uses the browser when it
// exists, and the first web address posts kEmbedBrowser and leaves the pane blank. Any other
// address, a missing browser or a failed Navigate shows the link.
void Pane::show(std::wstring url) {
    url_ = std::move(url);
    navigation_.address = url_;
    if (url_.empty()) {
        hide_link();
        return;
    }
    // Example: a web address set before the message loop runs posts the embed message, sets
    // embed_posted_ and returns. The handler then sets tried_ and calls show again, which takes
    // the browser path or falls through to the link.
    const bool web = is_web_address(url_);
    if (web && !tried_) {
        // The browser control is made once the window's messages run, that
        // is after the window is shown: the window does not wait for the
        // browser engine to come up. The pane is blank until then.
        if (!embed_posted_ && PostMessageW(hwnd_, kEmbedBrowser, 0, 0)) embed_posted_ = true;
        // While the post is pending, further web addresses only update url_, and the handler shows
        // the latest one.
        if (embed_posted_) {
            hide_link();
            return;
        }
        // Reached only when PostMessageW failed; the browser is then made right here.
        tried_ = true;
        open_browser();
    }
    if (web && browser_) {
        hide_link();
        show_browser_window(true);
        // BString frees the address at the end of this block; the optional Navigate arguments are
        // empty variants.
        const win32::BString address(SysAllocStringLen(url_.data(), static_cast<UINT>(url_.size())));
        VARIANT none;
        VariantInit(&none);
        const HRESULT hr = browser_->Navigate(address.get(), &none, &none, &none, &none);
        if (SUCCEEDED(hr)) return;
    }
    show_link();
}

void Pane::show_link() {
    // The link's markup carries no address of its own: a click opens the
    // pane's address, which is checked again then.
    std::wstring shown;
    // Angle brackets are dropped so the address cannot add markup to the SysLink text; for
    // example, a<b>c shows as abc.
    for (wchar_t c : url_)
        if (c != L'<' && c != L'>') shown += c;
    if (!link_) {
        const std::wstring markup = L"<a>" + shown + L"</a>";
        // Made once per pane and hidden between uses rather than destroyed; later calls only
        // change its text.
        link_ = CreateWindowExW(0, WC_LINK, markup.c_str(), WS_CHILD | WS_TABSTOP, 0, 0, 10, 10, hwnd_, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
        // Records which kind of window was made. That decides the markup and the click message
        // from here on: NM_CLICK/NM_RETURN for SysLink, and STN_CLICKED plus a hand cursor for the
        // label.
        link_is_syslink_ = link_ != nullptr;
        if (!link_)   // no Common Controls 6: a plain label that answers a click
            link_ = CreateWindowExW(0, WC_STATICW, shown.c_str(), WS_CHILD | SS_NOTIFY | SS_LEFTNOWORDWRAP | SS_NOPREFIX,
                                    0, 0, 10, 10, hwnd_, nullptr, GetModuleHandleW(nullptr), nullptr);
        // If neither window can be made, there is nothing to show and the pane stays blank.
        if (!link_) return;
        if (font_) SendMessageW(link_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    } else {
        SetWindowTextW(link_, link_is_syslink_ ? (L"<a>" + shown + L"</a>").c_str() : shown.c_str());
    }
    show_browser_window(false);
    link_shown_ = true;
    // Laid out before it is shown, so the link appears at its final place and size.
    layout();
    ShowWindow(link_, SW_SHOWNA);
}

// The link window is kept for the next show_link.
void Pane::hide_link() {
    if (link_) ShowWindow(link_, SW_HIDE);
    link_shown_ = false;
}

// Fits the control to the whole client area and centres the link on one line. At 96 DPI, a 300 by
// 100 pane with text measuring 180 by 16 gives room 284, w 182 and h 18, so the link goes at (59,
// 41).
void Pane::layout() {
    RECT r{};
    GetClientRect(hwnd_, &r);
    if (inplace_) inplace_->SetObjectRects(&r, &r);
    if (!link_) return;
    UINT dpi = GetDpiForWindow(hwnd_);
    if (dpi == 0) dpi = 96;
    const int margin = MulDiv(kLinkMargin, static_cast<int>(dpi), 96);
    // One line of the address, centred in the pane.
    RECT text{0, 0, 0, 0};
    {
        const win32::WindowDc dc(link_);
        const win32::SelectedObject font(dc.get(), font_);   // the pane's font, which its owner keeps
        DrawTextW(dc.get(), url_.c_str(), static_cast<int>(url_.size()), &text,
                  DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    }
    // room never goes below zero, so a pane narrower than two margins gets a zero-width link
    // rather than a negative size. Two pixels are added to each measured dimension, and each is
    // capped by the space available.
    const int room = r.right - 2 * margin > 0 ? r.right - 2 * margin : 0;
    const int w = text.right + 2 < room ? text.right + 2 : room;
    const int h = text.bottom + 2 < r.bottom ? text.bottom + 2 : r.bottom;
    SetWindowPos(link_, HWND_TOP, (r.right - w) / 2, (r.bottom - h) / 2, w, h, SWP_NOACTIVATE);
}

LRESULT Pane::message(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    // Default processing stores the text first, so GetWindowText still works; the new text then
    // drives show, and a null text counts as empty.
    case WM_SETTEXT: {
        const LRESULT done = DefWindowProcW(hwnd_, msg, wp, lp);
        const auto* text = reinterpret_cast<const wchar_t*>(lp);
        show(text ? std::wstring(text) : std::wstring());
        return done;
    }
    // embed_posted_ is cleared first, so a later show can post again. Nothing happens if an
    // attempt was already made or the address is no longer a web address. show gets a copy because
    // it moves its argument into url_.
    case kEmbedBrowser:
        embed_posted_ = false;
        if (!tried_ && is_web_address(url_)) {
            tried_ = true;
            open_browser();
            show(std::wstring(url_));
        }
        return 0;
    case WM_SIZE: layout(); return 0;
    // The font is passed on to the link and the link is laid out again, since its size depends on
    // the font; the pane does not take ownership.
    case WM_SETFONT:
        font_ = reinterpret_cast<HFONT>(wp);
        if (link_) SendMessageW(link_, WM_SETFONT, wp, lp);
        layout();
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(font_);
    case WM_CTLCOLORSTATIC:   // the link on the pane's own (page) colour
        SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    // SysLink reports clicks and Enter through WM_NOTIFY. Only the pane's own link opens the
    // address, and open_outside checks it again.
    case WM_NOTIFY: {
        const auto* nm = reinterpret_cast<const NMHDR*>(lp);
        if (nm && nm->hwndFrom == link_ && (nm->code == NM_CLICK || nm->code == NM_RETURN)) open_outside(url_);
        return 0;
    }
    // The static fallback reports clicks as STN_CLICKED because it was made with SS_NOTIFY.
    case WM_COMMAND:
        if (reinterpret_cast<HWND>(lp) == link_ && link_ && HIWORD(wp) == STN_CLICKED) open_outside(url_);
        return 0;
    // Only the static label gets the hand cursor here; SysLink is left to set its own.
    case WM_SETCURSOR:
        if (reinterpret_cast<HWND>(wp) == link_ && link_ && !link_is_syslink_) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        break;
    // The browser is closed while the window still exists; the Pane itself lives until
    // WM_NCDESTROY.
    case WM_DESTROY: close_browser(); return 0;
    default: break;
    }
    return DefWindowProcW(hwnd_, msg, wp, lp);
}

// Ties a Pane to each window of the class through GWLP_USERDATA, made at WM_NCCREATE and deleted
// at WM_NCDESTROY. The pointer is cleared before the delete so no later message finds a freed
// Pane. Messages that arrive with no Pane go to DefWindowProcW.
LRESULT CALLBACK pane_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new Pane(hwnd)));
    auto* pane = reinterpret_cast<Pane*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        delete pane;
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    return pane ? pane->message(msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

// Function-local static: one set of seams for the process, made on first use.
WebPaneSeams& web_pane_seams() {
    static WebPaneSeams seams;
    return seams;
}

// Returns early when the module already has a class of this name, so repeated calls register once.
// The brush COLOR_WINDOW + 1 is the system's way of giving a system colour as a class brush.
void register_web_pane_class() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    HINSTANCE inst = GetModuleHandleW(nullptr);
    if (GetClassInfoExW(inst, kWebPaneClass, &wc)) return;
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &pane_proc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kWebPaneClass;
    RegisterClassExW(&wc);
}

// The same core test guards show, the embed handler and open_outside.
bool is_web_address(std::wstring_view url) { return pane::is_plain_web_address(win32::narrow(url)); }

// Returns the Cancel value: false lets the browser go there, true stops it. The rules compare the
// pane's address with the target; an outside target is opened in the desktop's browser and
// cancelled in the pane. The top flag is not used, and a value outside the three cases is refused.
bool PaneNavigation::before_navigate(bool, const std::wstring& url) {
    switch (pane::navigation(win32::narrow(address), win32::narrow(url))) {
    case pane::Navigation::InPlace: return false;
    case pane::Navigation::Outside: open_outside(url); return true;
    case pane::Navigation::Refused: return true;
    }
    return true;
}

// The sink has already cancelled the window; this only decides whether the address also opens
// outside. The empty address from NewWindow2 goes through the same rule.
void PaneNavigation::new_window(const std::wstring& url) {
    if (pane::new_window(win32::narrow(url)) == pane::Navigation::Outside) open_outside(url);
}

bool PaneNavigation::file_download(bool active_document) { return pane::cancels_file_download(active_document); }

// Errors in frames are let through. A top-level error is cancelled and, through on_error, replaced
// by the link.
bool PaneNavigation::navigate_error(bool top, const std::wstring&) {
    if (!top) return false;
    if (on_error) on_error();
    return true;
}

// The caller owns the creation reference, returned as an IUnknown through the client-site base.
IUnknown* create_pane_site(HWND pane) { return static_cast<IOleClientSite*>(new Site(pane)); }

// The caller owns the one reference. A null top makes every event count as the top document's.
IDispatch* create_browser_event_sink(BrowserEventHandler& handler, IUnknown* top) {
    return new EventSink(handler, top);
}

// The pointer must come from create_browser_event_sink, since the cast relies on it.
void web_pane_detach_sink(IDispatch* sink) {
    if (sink) static_cast<EventSink*>(sink)->detach();
}

// The class name is checked before GWLP_USERDATA is read as a Pane, so any other window gives
// null.
HWND web_pane_link(HWND pane) {
    wchar_t cls[64];
    if (!pane || !GetClassNameW(pane, cls, 64) || lstrcmpW(cls, kWebPaneClass) != 0) return nullptr;
    const auto* p = reinterpret_cast<const Pane*>(GetWindowLongPtrW(pane, GWLP_USERDATA));
    return p ? p->visible_link() : nullptr;
}

namespace {
// The innermost OleScope of this thread; scopes nest as a stack through outer_.
thread_local OleScope* t_ole_scope = nullptr;
}

// Pushes itself onto the stack; OLE is not started here but on the first ensure_here.
OleScope::OleScope() : outer_(t_ole_scope) { t_ole_scope = this; }

// Uninitialises OLE only if its own OleInitialize succeeded, and pops itself only if it is the
// innermost scope.
OleScope::~OleScope() {
    if (started_) OleUninitialize();
    if (t_ole_scope == this) t_ole_scope = outer_;
}

// Starts OLE in the innermost scope on first use, once; a failure is remembered and not retried.
// With no scope on the thread it returns false, so open_browser gives up and the link shows.
bool OleScope::ensure_here() {
    OleScope* scope = t_ole_scope;
    if (!scope) return false;
    if (!scope->tried_) {
        scope->tried_ = true;
        scope->started_ = SUCCEEDED(OleInitialize(nullptr));
    }
    return scope->started_;
}

}  // namespace qz::ui
