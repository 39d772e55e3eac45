// The browser pane: a failed embedding at any step leaves the address as a
// link that opens in the default browser; the browser's events send links,
// frames and new windows that leave the pane's host there too, and cancel
// downloads. The pane's site answers the engine's questions (the download
// control, the security manager, the download manager) as the pane's rules
// say; the engine itself is absent under Wine, so what it does with those
// answers is not seen here.
#include <windows.h>

#include <commctrl.h>
#include <downloadmgr.h>
#include <exdispid.h>
#include <gtest/gtest.h>
#include <mshtmdid.h>
#include <servprov.h>
#include <urlmon.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "win32_support.hpp"
#include "ui/win32/web_pane.hpp"
#include "ui/win32/wide.hpp"

namespace qz::ui {
namespace {

std::wstring text_of(HWND h) {
    std::wstring s(static_cast<std::size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
    s.resize(static_cast<std::size_t>(GetWindowTextW(h, s.data(), static_cast<int>(s.size()))));
    return s;
}

class WebPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_LINK_CLASS};
        InitCommonControlsEx(&icc);
        register_web_pane_class();
        parent = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 500, 300, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        if (!parent) GTEST_SKIP() << "no window can be created here (no display)";
        seams().open_in_browser = [this](const std::wstring& url) { opened.push_back(url); };
    }
    void TearDown() override {
        if (parent) DestroyWindow(parent);
        seams() = WebPaneSeams{};
    }
    static WebPaneSeams& seams() { return web_pane_seams(); }
    HWND make_pane(const wchar_t* url) {
        HWND pane = CreateWindowExW(WS_EX_CONTROLPARENT, kWebPaneClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 80,
                                    parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(77)),
                                    GetModuleHandleW(nullptr), nullptr);
        if (pane) SetWindowTextW(pane, url);
        pump();   // the browser control is made once the window's messages run
        return pane;
    }

    static void pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }

    OleScope ole;
    HWND parent = nullptr;
    std::vector<std::wstring> opened;
};

constexpr wchar_t kBanner[] = L"http://127.0.0.1:9/qzclient168/top.htm";

// OLE is not started with the program: the first pane that tries to make its
// browser control starts it, for the thread's scope.
TEST_F(WebPaneTest, OleStartsWithTheFirstPaneNotBefore) {
    EXPECT_FALSE(ole.started());
    HWND pane = make_pane(kBanner);
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(ole.started());
}

// Each step of the embedding fails in turn (the engine check is let pass
// first, so the later steps run on the real control where it exists): the
// steps after it are not tried, the pane shows its address as a link, and
// clicking it or pressing Enter on it opens the address in the default
// browser.
TEST_F(WebPaneTest, AFailedEmbeddingAtAnyStepLeavesALinkThatOpensTheAddress) {
    const BrowserStep steps[] = {BrowserStep::Engine, BrowserStep::Create, BrowserStep::Site,
                                 BrowserStep::Activate, BrowserStep::Browser, BrowserStep::Events};
    for (BrowserStep failing : steps) {
        SCOPED_TRACE(static_cast<int>(failing));
        std::vector<BrowserStep> reached;
        seams().step_result = [&](BrowserStep step, HRESULT hr) -> HRESULT {
            reached.push_back(step);
            if (step == failing) return E_FAIL;
            return step == BrowserStep::Engine ? S_OK : hr;
        };
        opened.clear();
        HWND pane = make_pane(kBanner);
        ASSERT_NE(pane, nullptr);
        // Every step up to the failing one ran, and none after it.
        ASSERT_FALSE(reached.empty());
        EXPECT_EQ(reached.back(), failing);
        EXPECT_EQ(reached.size(), static_cast<std::size_t>(failing) + 1);

        HWND link = web_pane_link(pane);
        ASSERT_NE(link, nullptr);
        EXPECT_NE(GetWindowLongPtrW(link, GWL_STYLE) & WS_VISIBLE, 0);
        EXPECT_NE(text_of(link).find(kBanner), std::wstring::npos) << narrow(text_of(link));
        // No browser window is left behind in the pane.
        EXPECT_EQ(GetWindow(pane, GW_CHILD), link);
        EXPECT_EQ(GetWindow(link, GW_HWNDNEXT), nullptr);
        EXPECT_EQ(text_of(pane), kBanner);

        RECT lr{};
        GetClientRect(link, &lr);
        POINT p{4, (lr.bottom - lr.top) / 2};
        SendMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        SendMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], kBanner);
        DestroyWindow(pane);
    }
}

// The window that holds a pane comes up without waiting for the browser
// engine: the control is made once the window's messages run, for the
// address the pane holds by then.
TEST_F(WebPaneTest, TheBrowserControlIsMadeOnlyOnceTheWindowsMessagesRun) {
    std::vector<BrowserStep> reached;
    seams().step_result = [&](BrowserStep step, HRESULT) -> HRESULT {
        reached.push_back(step);
        return E_FAIL;
    };
    HWND pane = CreateWindowExW(WS_EX_CONTROLPARENT, kWebPaneClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 80, parent,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(pane, nullptr);
    SetWindowTextW(pane, kBanner);
    const wchar_t* news = L"http://127.0.0.1:9/qzclient168/news.htm";
    SetWindowTextW(pane, news);
    EXPECT_TRUE(reached.empty());
    EXPECT_EQ(web_pane_link(pane), nullptr);   // blank until then
    pump();
    EXPECT_EQ(reached, std::vector<BrowserStep>{BrowserStep::Engine});   // one attempt
    HWND link = web_pane_link(pane);
    ASSERT_NE(link, nullptr);
    EXPECT_NE(text_of(link).find(news), std::wstring::npos) << narrow(text_of(link));
    DestroyWindow(pane);
}

TEST_F(WebPaneTest, UnderWineWithoutItsBrowserEngineTheEmbeddingStopsAtTheEngine) {
    if (!test::running_under_wine()) GTEST_SKIP() << "the system's browser engine is present";
    std::vector<BrowserStep> reached;
    std::vector<HRESULT> results;
    seams().step_result = [&](BrowserStep step, HRESULT hr) {
        reached.push_back(step);
        results.push_back(hr);
        return hr;
    };
    HWND pane = make_pane(kBanner);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(reached, std::vector<BrowserStep>{BrowserStep::Engine});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(FAILED(results[0]));
    ASSERT_NE(web_pane_link(pane), nullptr);
}

TEST_F(WebPaneTest, TheLinkFollowsTheAddressThePaneSizeAndOnlyOpensWebAddresses) {
    seams().step_result = [](BrowserStep, HRESULT) { return E_FAIL; };
    HWND pane = make_pane(kBanner);
    ASSERT_NE(pane, nullptr);
    HWND link = web_pane_link(pane);
    ASSERT_NE(link, nullptr);

    // A larger pane (a higher DPI): the link stays inside it, centred.
    SetWindowPos(pane, nullptr, 0, 0, 480, 120, SWP_NOZORDER);
    RECT pr{}, lr{};
    GetClientRect(pane, &pr);
    GetWindowRect(link, &lr);
    MapWindowPoints(nullptr, pane, reinterpret_cast<POINT*>(&lr), 2);
    EXPECT_GE(lr.left, 0);
    EXPECT_GE(lr.top, 0);
    EXPECT_LE(lr.right, pr.right);
    EXPECT_LE(lr.bottom, pr.bottom);
    EXPECT_NEAR((lr.left + lr.right) / 2, pr.right / 2, 1);
    EXPECT_NEAR((lr.top + lr.bottom) / 2, pr.bottom / 2, 1);

    // A new address: the same link shows it and opens it (Enter too).
    const wchar_t* news = L"https://127.0.0.1:9/qzclient168/news.htm";
    SetWindowTextW(pane, news);
    EXPECT_EQ(web_pane_link(pane), link);
    EXPECT_NE(text_of(link).find(news), std::wstring::npos);
    SetFocus(link);
    SendMessageW(link, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], news);

    // An address that is no web address is shown, never opened.
    opened.clear();
    SetWindowTextW(pane, L"file:///C:/Windows/System32/calc.exe");
    link = web_pane_link(pane);
    ASSERT_NE(link, nullptr);
    SendMessageW(link, WM_KEYDOWN, VK_RETURN, 0);
    SendMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    SendMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    EXPECT_TRUE(opened.empty());

    // No address: nothing is shown.
    SetWindowTextW(pane, L"");
    EXPECT_EQ(web_pane_link(pane), nullptr);
}

TEST(WebAddress, OnlyPlainHttpAndHttpsAddressesCount) {
    struct Case {
        const wchar_t* url;
        bool web;
    };
    const Case cases[] = {
        {L"http://127.0.0.1:8006/qzclient168/top.htm", true},
        {L"HTTPS://example.test/a?b=c&d=e#f", true},
        {L"http://", false},
        {L"file:///C:/Windows/System32/calc.exe", false},
        {L"javascript:alert(1)", false},
        {L"about:blank", false},
        {L"http://host/a b", false},
        {L"http://host/\"onclick", false},
        {L"http://host/<a>", false},
        {L"http://host\\share", false},
        {L"http://host/\r\n", false},
        {L" http://host/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_web_address(c.url), c.web) << narrow(c.url);
}

// The site object the browser control is given, asked what the engine asks
// it: the download-control ambient property, then the security manager and
// the download manager through IServiceProvider.
TEST(PaneSite, TheSiteAnswersTheEngineAsLockedDown) {
    IUnknown* site = create_pane_site(nullptr);
    ASSERT_NE(site, nullptr);

    IDispatch* ambient = nullptr;
    ASSERT_EQ(site->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&ambient)), S_OK);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(ambient->Invoke(DISPID_AMBIENT_DLCONTROL, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr),
              S_OK);
    ASSERT_EQ(v.vt, VT_I4);
    const auto flags = static_cast<DWORD>(v.lVal);
    for (DWORD on : {DLCTL_DLIMAGES, DLCTL_NO_SCRIPTS, DLCTL_NO_JAVA, DLCTL_NO_RUNACTIVEXCTLS, DLCTL_NO_DLACTIVEXCTLS,
                     DLCTL_NO_BEHAVIORS, DLCTL_SILENT})
        EXPECT_EQ(flags & on, on) << std::hex << on;
    for (DWORD off : {DLCTL_VIDEOS, DLCTL_BGSOUNDS, DLCTL_DOWNLOADONLY})
        EXPECT_EQ(flags & off, 0u) << std::hex << off;
    // Other ambient properties are the engine's defaults.
    VariantInit(&v);
    EXPECT_EQ(ambient->Invoke(DISPID_AMBIENT_USERAGENT, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    ambient->Release();

    IServiceProvider* services = nullptr;
    ASSERT_EQ(site->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&services)), S_OK);
    IInternetSecurityManager* security = nullptr;
    ASSERT_EQ(services->QueryService(SID_SInternetSecurityManager, IID_IInternetSecurityManager,
                                     reinterpret_cast<void**>(&security)),
              S_OK);
    ASSERT_NE(security, nullptr);

    struct Action {
        const char* what;
        DWORD action;
        DWORD policy;
        HRESULT hr;
    };
    const Action actions[] = {
        {"download ActiveX", URLACTION_DOWNLOAD_SIGNED_ACTIVEX, URLPOLICY_DISALLOW, S_FALSE},
        {"run ActiveX", URLACTION_ACTIVEX_RUN, URLPOLICY_DISALLOW, S_FALSE},
        {"run scripts", URLACTION_SCRIPT_RUN, URLPOLICY_DISALLOW, S_FALSE},
        {"Java", URLACTION_JAVA_PERMISSIONS, URLPOLICY_JAVA_PROHIBIT, S_FALSE},
        {"Java applets", URLACTION_HTML_JAVA_RUN, URLPOLICY_DISALLOW, S_FALSE},
        {"binary behaviours", URLACTION_BEHAVIOR_RUN, URLPOLICY_DISALLOW, S_FALSE},
        {"file download", URLACTION_SHELL_FILE_DOWNLOAD, URLPOLICY_DISALLOW, S_FALSE},
        {"launch programs", URLACTION_SHELL_SHELLEXECUTE, URLPOLICY_DISALLOW, S_FALSE},
        {"move or copy files", URLACTION_SHELL_MOVE_OR_COPY, URLPOLICY_DISALLOW, S_FALSE},
        {"zone elevation", URLACTION_FEATURE_ZONE_ELEVATION, URLPOLICY_DISALLOW, S_FALSE},
        {"logon credentials", URLACTION_CREDENTIALS_USE, URLPOLICY_CREDENTIALS_ANONYMOUS_ONLY, S_FALSE},
        {"pop-up blocker on", URLACTION_SHELL_POPUPMGR, URLPOLICY_ALLOW, S_OK},
        {"protected mode on", URLACTION_LOWRIGHTS, URLPOLICY_ALLOW, S_OK},
        {"meta refresh", URLACTION_HTML_META_REFRESH, URLPOLICY_ALLOW, S_OK},
    };
    for (const Action& a : actions) {
        SCOPED_TRACE(a.what);
        DWORD policy = 0xAAAAAAAA;
        EXPECT_EQ(security->ProcessUrlAction(L"http://127.0.0.1:8006/qzclient168/maintop.htm", a.action,
                                             reinterpret_cast<BYTE*>(&policy), sizeof policy, nullptr, 0, PUAF_DEFAULT,
                                             0),
                  a.hr);
        EXPECT_EQ(policy, a.policy);
    }

    struct Zone {
        const wchar_t* url;
        DWORD zone;
    };
    const Zone zones[] = {
        {L"http://127.0.0.1:8006/qzclient168/maintop.htm", URLZONE_INTERNET},
        {L"http://localhost/", URLZONE_INTERNET},
        {L"file:///C:/Windows/win.ini", URLZONE_UNTRUSTED},
        {L"C:\\Windows\\win.ini", URLZONE_UNTRUSTED},
        {L"res://ieframe.dll/dnserror.htm", URLZONE_UNTRUSTED},
    };
    for (const Zone& z : zones) {
        DWORD zone = 0xAAAAAAAA;
        EXPECT_EQ(security->MapUrlToZone(z.url, &zone, 0), S_OK) << narrow(z.url);
        EXPECT_EQ(zone, z.zone) << narrow(z.url);
    }

    // A policy of the engine's own kind (an object's safety, and the like):
    // disallowed, whichever it is.
    constexpr GUID some_policy = {0x12345678, 0x1234, 0x1234, {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0}};
    BYTE* custom = nullptr;
    DWORD custom_size = 0;
    ASSERT_EQ(security->QueryCustomPolicy(L"http://127.0.0.1:8006/", some_policy, &custom,
                                          &custom_size, nullptr, 0, 0),
              S_OK);
    ASSERT_EQ(custom_size, sizeof(DWORD));
    DWORD custom_policy = 0;
    std::memcpy(&custom_policy, custom, sizeof custom_policy);
    EXPECT_EQ(custom_policy, static_cast<DWORD>(URLPOLICY_DISALLOW));
    CoTaskMemFree(custom);
    // No one maps a site to a closer zone through the pane.
    EXPECT_TRUE(FAILED(security->SetZoneMapping(URLZONE_TRUSTED, L"http://127.0.0.1", SZM_CREATE)));
    security->Release();

    // The download manager takes every download and does nothing with it.
    constexpr IID download_manager = {0x988934a4, 0x064b, 0x11d3, {0xbb, 0x80, 0x00, 0x10, 0x4b, 0x35, 0xe7, 0xf9}};
    IDownloadManager* downloads = nullptr;
    ASSERT_EQ(services->QueryService(download_manager, download_manager, reinterpret_cast<void**>(&downloads)), S_OK);
    ASSERT_NE(downloads, nullptr);
    EXPECT_EQ(downloads->Download(nullptr, nullptr, BINDVERB_GET, 0, nullptr, nullptr, nullptr, 0), S_OK);
    downloads->Release();

    // Nothing else is offered.
    IUnknown* other = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(services->QueryService(IID_IOleWindow, IID_IUnknown, reinterpret_cast<void**>(&other)), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    services->Release();
    site->Release();
}

// The engine does not ask the site's security manager directly: it makes the
// system's own and gives it a site (SetSecuritySite) that passes its service
// queries to the host's site, so the system's manager asks the pane's first. A program of the user plants what
// any same-user program may: the service's host mapped to the trusted sites,
// and ActiveX allowed in the Internet zone, in the user's own zone settings.
// The system's manager then follows the plant, except when it is made with the
// pane's site.
TEST(PaneSite, TheUsersZoneSettingsDoNotWidenWhatThePaneMay) {
    HMODULE urlmon = LoadLibraryW(L"urlmon.dll");
    ASSERT_NE(urlmon, nullptr);
    using Create = HRESULT(WINAPI*)(IServiceProvider*, IInternetSecurityManager**, DWORD);
    const auto create =
        reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(urlmon, "CoInternetCreateSecurityManager")));
    ASSERT_NE(create, nullptr);
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));

    const wchar_t* settings = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    const std::wstring domain = std::wstring(settings) + L"\\ZoneMap\\Domains\\node.example";
    const std::wstring internet = std::wstring(settings) + L"\\Zones\\3";
    const DWORD trusted = URLZONE_TRUSTED, allow = URLPOLICY_ALLOW;
    struct Unplant {
        std::wstring domain, internet;
        ~Unplant() {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, domain.c_str(), L"http");
            RegDeleteKeyW(HKEY_CURRENT_USER, domain.c_str());
            RegDeleteKeyValueW(HKEY_CURRENT_USER, internet.c_str(), L"1200");
        }
    } unplant{domain, internet};
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, domain.c_str(), L"http", REG_DWORD, &trusted, sizeof trusted),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, internet.c_str(), L"1200", REG_DWORD, &allow, sizeof allow),
              ERROR_SUCCESS);
    const wchar_t* url = L"http://node.example/qzclient168/maintop.htm";
    const wchar_t* other = L"http://other.example/";

    struct Seen {
        DWORD zone = 0xAAAAAAAA;
        DWORD other_zone = 0xAAAAAAAA;
        DWORD activex = 0xAAAAAAAA;
        HRESULT activex_hr = E_FAIL;
    };
    auto ask = [&](IInternetSecurityMgrSite* security_site) {
        Seen seen;
        IInternetSecurityManager* manager = nullptr;
        EXPECT_EQ(create(nullptr, &manager, 0), S_OK);
        if (!manager) return seen;
        if (security_site) {
            EXPECT_EQ(manager->SetSecuritySite(security_site), S_OK);
        }
        EXPECT_EQ(manager->MapUrlToZone(url, &seen.zone, 0), S_OK);
        EXPECT_EQ(manager->MapUrlToZone(other, &seen.other_zone, 0), S_OK);
        seen.activex_hr = manager->ProcessUrlAction(other, URLACTION_ACTIVEX_RUN, reinterpret_cast<BYTE*>(&seen.activex),
                                                    sizeof seen.activex, nullptr, 0, PUAF_NOUI, 0);
        manager->Release();
        return seen;
    };

    // The plant works on the system's manager alone (else this test shows nothing).
    const Seen plain = ask(nullptr);
    EXPECT_EQ(plain.zone, static_cast<DWORD>(URLZONE_TRUSTED));
    EXPECT_EQ(plain.activex, static_cast<DWORD>(URLPOLICY_ALLOW));

    IUnknown* site = create_pane_site(nullptr);
    IInternetSecurityMgrSite* security_site = nullptr;
    ASSERT_EQ(site->QueryInterface(IID_IInternetSecurityMgrSite, reinterpret_cast<void**>(&security_site)), S_OK);
    const Seen pane = ask(security_site);
    EXPECT_EQ(pane.zone, static_cast<DWORD>(URLZONE_INTERNET));
    EXPECT_EQ(pane.other_zone, static_cast<DWORD>(URLZONE_INTERNET));
    EXPECT_EQ(pane.activex, static_cast<DWORD>(URLPOLICY_DISALLOW));
    EXPECT_EQ(pane.activex_hr, S_FALSE);
    security_site->Release();
    site->Release();

    CoUninitialize();
}

// The browser's events as it sends them through IDispatch::Invoke: the
// parameters last first, the cancel flag by reference.
class BrowserEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        web_pane_seams().open_in_browser = [this](const std::wstring& url) { opened.push_back(url); };
        navigation.address = L"http://127.0.0.1:8006/qzclient168/maintop.htm";
        navigation.on_error = [this] { ++errors; };
        // Two stand-ins for the browser objects of the top page and a frame.
        top = create_browser_event_sink(unused, nullptr);
        frame = create_browser_event_sink(unused, nullptr);
        sink = create_browser_event_sink(navigation, top);
    }
    void TearDown() override {
        sink->Release();
        frame->Release();
        top->Release();
        web_pane_seams() = WebPaneSeams{};
    }

    static VARIANT bstr(BSTR s) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = s;
        return v;
    }
    static VARIANT dispatch(IDispatch* d) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_DISPATCH;
        v.pdispVal = d;
        return v;
    }
    static VARIANT ref(VARIANT* inner) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BYREF | VT_VARIANT;
        v.pvarVal = inner;
        return v;
    }
    static VARIANT ref(VARIANT_BOOL* flag) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BYREF | VT_BOOL;
        v.pboolVal = flag;
        return v;
    }
    static VARIANT number(long n) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = n;
        return v;
    }

    // BeforeNavigate2(pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel): true when cancelled.
    bool before_navigate(IDispatch* from, const wchar_t* url) {
        BSTR s = SysAllocString(url);
        VARIANT url_value = bstr(s), empty;
        VariantInit(&empty);
        VARIANT_BOOL cancel = VARIANT_FALSE;
        VARIANT args[7] = {ref(&cancel), ref(&empty), ref(&empty), ref(&empty), ref(&empty), ref(&url_value),
                           dispatch(from)};
        DISPPARAMS p{args, nullptr, 7, 0};
        EXPECT_EQ(sink->Invoke(DISPID_BEFORENAVIGATE2, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr),
                  S_OK);
        SysFreeString(s);
        return cancel == VARIANT_TRUE;
    }
    // NewWindow3(ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl): true when cancelled.
    bool new_window3(const wchar_t* url) {
        BSTR s = SysAllocString(url);
        BSTR context = SysAllocString(navigation.address.c_str());
        IDispatch* created = nullptr;
        VARIANT_BOOL cancel = VARIANT_FALSE;
        VARIANT pp;
        VariantInit(&pp);
        pp.vt = VT_BYREF | VT_DISPATCH;
        pp.ppdispVal = &created;
        VARIANT args[5] = {bstr(s), bstr(context), number(0x6), ref(&cancel), pp};
        DISPPARAMS p{args, nullptr, 5, 0};
        EXPECT_EQ(sink->Invoke(DISPID_NEWWINDOW3, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr), S_OK);
        SysFreeString(s);
        SysFreeString(context);
        return cancel == VARIANT_TRUE;
    }

    class Unused : public BrowserEventHandler {
        bool before_navigate(bool, const std::wstring&) override { return false; }
        void new_window(const std::wstring&) override {}
        bool file_download(bool) override { return false; }
        bool navigate_error(bool, const std::wstring&) override { return false; }
    } unused;
    PaneNavigation navigation;
    IDispatch* top = nullptr;
    IDispatch* frame = nullptr;
    IDispatch* sink = nullptr;
    std::vector<std::wstring> opened;
    int errors = 0;
};

TEST_F(BrowserEventsTest, LinksAwayFromThePaneAndNewWindowsOpenInTheDefaultBrowser) {
    struct Case {
        const char* what;
        bool from_top;
        const wchar_t* url;
        bool cancelled;
        std::optional<std::wstring> opened;
    };
    const Case cases[] = {
        {"the pane's own page loads", true, L"http://127.0.0.1:8006/qzclient168/maintop.htm", false, std::nullopt},
        {"another page of its own host and port loads", true, L"http://127.0.0.1:8006/qzclient168/news.htm", false,
         std::nullopt},
        {"a link to another host leaves", true, L"https://127.0.0.1:8443/shop.htm", true,
         L"https://127.0.0.1:8443/shop.htm"},
        {"a link to another port leaves", true, L"http://127.0.0.1:8005/qzclient168/maintop.htm", true,
         L"http://127.0.0.1:8005/qzclient168/maintop.htm"},
        {"a local program is refused", true, L"file:///C:/Windows/System32/calc.exe", true, std::nullopt},
        {"a frame of the pane's own host and port loads", false, L"http://127.0.0.1:8006/ad.htm", false,
         std::nullopt},
        {"a frame of another host leaves", false, L"http://ads.example/ad.htm", true, L"http://ads.example/ad.htm"},
        {"a frame of a local file is refused", false, L"file:///C:/Windows/win.ini", true, std::nullopt},
        {"a frame's script address is refused", false, L"javascript:alert(1)", true, std::nullopt},
        {"a blank frame loads", false, L"about:blank", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        opened.clear();
        EXPECT_EQ(before_navigate(c.from_top ? top : frame, c.url), c.cancelled);
        if (c.opened) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0], *c.opened);
        } else {
            EXPECT_TRUE(opened.empty());
        }
    }

    opened.clear();
    EXPECT_TRUE(new_window3(L"http://127.0.0.1:8006/qzclient168/index.htm"));
    EXPECT_TRUE(new_window3(L"javascript:window.close()"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], L"http://127.0.0.1:8006/qzclient168/index.htm");

    // NewWindow2 (no address): refused.
    VARIANT_BOOL cancel = VARIANT_FALSE;
    IDispatch* created = nullptr;
    VARIANT pp;
    VariantInit(&pp);
    pp.vt = VT_BYREF | VT_DISPATCH;
    pp.ppdispVal = &created;
    VARIANT args[2] = {ref(&cancel), pp};
    DISPPARAMS p{args, nullptr, 2, 0};
    EXPECT_EQ(sink->Invoke(DISPID_NEWWINDOW2, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(cancel, VARIANT_TRUE);

    // FileDownload(ActiveDocument, Cancel): a download is cancelled; a page
    // the engine shows in place goes on; the older form (Cancel alone) is a
    // download. Nothing is opened for either.
    opened.clear();
    for (const bool active : {false, true}) {
        VARIANT_BOOL dl_cancel = VARIANT_FALSE;
        VARIANT active_value;
        VariantInit(&active_value);
        active_value.vt = VT_BOOL;
        active_value.boolVal = active ? VARIANT_TRUE : VARIANT_FALSE;
        VARIANT dargs[2] = {ref(&dl_cancel), active_value};
        DISPPARAMS dp{dargs, nullptr, 2, 0};
        EXPECT_EQ(sink->Invoke(DISPID_FILEDOWNLOAD, IID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr),
                  S_OK);
        EXPECT_EQ(dl_cancel, active ? VARIANT_FALSE : VARIANT_TRUE) << "active document " << active;
    }
    {
        VARIANT_BOOL dl_cancel = VARIANT_FALSE;
        VARIANT dargs[1] = {ref(&dl_cancel)};
        DISPPARAMS dp{dargs, nullptr, 1, 0};
        EXPECT_EQ(sink->Invoke(DISPID_FILEDOWNLOAD, IID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr),
                  S_OK);
        EXPECT_EQ(dl_cancel, VARIANT_TRUE);
    }
    EXPECT_TRUE(opened.empty());

    // The top page fails to load: the pane is told (it shows its link); a
    // frame's failure is the page's business.
    for (IDispatch* from : {frame, top}) {
        BSTR s = SysAllocString(L"http://127.0.0.1:8006/qzclient168/maintop.htm");
        VARIANT url_value = bstr(s), empty, status = number(404);
        VariantInit(&empty);
        VARIANT_BOOL err_cancel = VARIANT_FALSE;
        VARIANT eargs[5] = {ref(&err_cancel), ref(&status), ref(&empty), ref(&url_value), dispatch(from)};
        DISPPARAMS ep{eargs, nullptr, 5, 0};
        EXPECT_EQ(sink->Invoke(DISPID_NAVIGATEERROR, IID_NULL, 0, DISPATCH_METHOD, &ep, nullptr, nullptr, nullptr),
                  S_OK);
        EXPECT_EQ(err_cancel, from == top ? VARIANT_TRUE : VARIANT_FALSE);
        SysFreeString(s);
    }
    EXPECT_EQ(errors, 1);

    // A detached sink (its pane is gone) answers nothing.
    web_pane_detach_sink(sink);
    opened.clear();
    EXPECT_FALSE(before_navigate(top, L"https://127.0.0.1:8443/shop.htm"));
    EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace qz::ui
