#include "platform/win32/desktop_shell.hpp"

#include <windows.h>

#include <exdisp.h>
#include <objbase.h>
#include <oleauto.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>

#include "platform/win32/handles.hpp"

namespace qz::win32 {

namespace {

// One reference to a COM interface, released with the object.
template <typename T>
class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() { reset(); }
    void reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }
    T** put() {
        reset();
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// COM for this thread for the length of the call, unless the thread already
// has an apartment of either kind.
class ComApartment {
public:
    ComApartment() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    bool usable() const { return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE; }

private:
    HRESULT hr_;
};

// A VARIANT cleared with the object.
class Variant {
public:
    Variant() { VariantInit(&v_); }
    ~Variant() { VariantClear(&v_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    VARIANT* get() { return &v_; }
    VARIANT& operator*() { return v_; }

private:
    VARIANT v_;
};

// Whether the object is reached through a COM proxy (the real one lives in
// another apartment; with the out-of-process ShellWindows, in the shell's
// process). Only proxies answer for IClientSecurity.
bool is_proxy(IUnknown* object) {
    ComRef<IClientSecurity> security;
    return SUCCEEDED(object->QueryInterface(IID_IClientSecurity, security.put_void())) && security;
}

HRESULT seen(DesktopShellStep step, HRESULT hr) {
    const auto& replace = desktop_shell_step_result();
    return replace ? replace(step, hr) : hr;
}

bool failed(DesktopShellStep step, HRESULT hr) { return FAILED(seen(step, hr)); }

}  // namespace

std::function<HRESULT(DesktopShellStep, HRESULT)>& desktop_shell_step_result() {
    static std::function<HRESULT(DesktopShellStep, HRESULT)> replace;
    return replace;
}

OpenResult open_as_desktop_user(std::wstring_view url) {
    using Step = DesktopShellStep;
    ComApartment com;
    if (failed(Step::Apartment, com.usable() ? S_OK : E_FAIL)) return OpenResult::Unavailable;

    ComRef<IShellWindows> windows;
    if (failed(Step::ShellWindows, CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER,
                                                    IID_IShellWindows, windows.put_void())) ||
        !windows)
        return OpenResult::Unavailable;

    Variant where, root;
    (*where).vt = VT_I4;
    (*where).lVal = CSIDL_DESKTOP;
    long desktop_window = 0;
    ComRef<IDispatch> desktop;
    HRESULT hr = windows->FindWindowSW(where.get(), root.get(), SWC_DESKTOP, &desktop_window, SWFO_NEEDDISPATCH,
                                       desktop.put());
    if (failed(Step::Desktop, hr == S_OK ? S_OK : E_FAIL) || !desktop) return OpenResult::Unavailable;
    // The desktop window belongs to the shell's process, never to this one.
    DWORD shell_process = 0;
    const HWND desktop_hwnd = reinterpret_cast<HWND>(static_cast<LONG_PTR>(desktop_window));
    const bool elsewhere = desktop_hwnd && GetWindowThreadProcessId(desktop_hwnd, &shell_process) &&
                           shell_process != GetCurrentProcessId();
    if (failed(Step::ShellProcess, elsewhere ? S_OK : E_FAIL)) return OpenResult::Unavailable;

    ComRef<IServiceProvider> provider;
    ComRef<IShellBrowser> browser;
    ComRef<IShellView> view;
    ComRef<IDispatch> background;
    hr = desktop->QueryInterface(IID_IServiceProvider, provider.put_void());
    if (SUCCEEDED(hr))
        hr = provider ? provider->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.put_void())
                      : E_NOINTERFACE;
    if (SUCCEEDED(hr)) hr = browser ? browser->QueryActiveShellView(view.put()) : E_NOINTERFACE;
    if (SUCCEEDED(hr))
        hr = view ? view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.put_void()) : E_NOINTERFACE;
    if (failed(Step::View, hr) || !background) return OpenResult::Unavailable;

    ComRef<IShellFolderViewDual> folder_view;
    ComRef<IDispatch> application;
    ComRef<IShellDispatch2> shell;
    hr = background->QueryInterface(IID_IShellFolderViewDual, folder_view.put_void());
    if (SUCCEEDED(hr)) hr = folder_view ? folder_view->get_Application(application.put()) : E_NOINTERFACE;
    if (SUCCEEDED(hr))
        hr = application ? application->QueryInterface(IID_IShellDispatch2, shell.put_void()) : E_NOINTERFACE;
    if (failed(Step::Application, hr) || !shell) return OpenResult::Unavailable;
    // The call must run in the shell's process: an object of this process
    // would start the browser with this process's rights.
    if (failed(Step::Proxy, is_proxy(shell.get()) ? S_OK : E_FAIL)) return OpenResult::Unavailable;

    const BString file(SysAllocStringLen(url.data(), static_cast<UINT>(url.size())));
    if (!file) return OpenResult::Unavailable;
    Variant arguments, folder, verb, show;   // no arguments, no folder, the default verb
    (*show).vt = VT_I4;
    (*show).lVal = SW_SHOWNORMAL;
    hr = shell->ShellExecute(file.get(), *arguments, *folder, *verb, *show);
    return SUCCEEDED(hr) ? OpenResult::Opened : OpenResult::Unavailable;
}

}  // namespace qz::win32
