// The main window: drawn from MainForm; menus, tray clicks and the hot key go
// to MainWindow's handlers.
#include "ui/win32/main_view.hpp"

#include <utility>

#include <windows.h>

#include <commctrl.h>

#include "catalogue/line_list.hpp"
#include "core/commands.hpp"
#include "platform/win32/handles.hpp"
#include "windows/main_window.hpp"
#include "ui/win32/control_ids.hpp"
#include "ui/win32/form_binder.hpp"
#include "ui/win32/line_list_view.hpp"
#include "ui/win32/ports.hpp"
#include "ui/win32/status_strip.hpp"
#include "ui/win32/ui_sync.hpp"
#include "ui/win32/window_base.hpp"
#include "ui/win32/wide.hpp"

namespace qz::ui {

namespace {

namespace id = ids::main;
namespace mid = ids::menu;

constexpr int kClientWidth = 791;
constexpr int kClientHeight = 603;
constexpr wchar_t kClass[] = L"QzMainWindow";

// 96-DPI client pixels. Creation order is the tab order. The line list is wide
// enough for its three columns (200 + 80 + 75 px) without a horizontal scroll.
#define QZ_MAIN(member, ...) QZ_CONTROL(MainForm, id, member, __VA_ARGS__)
constexpr Binding<MainForm> kMainTable[] = {
    QZ_MAIN(web1, {0, 0, 790, 75}),
    QZ_MAIN(sb, {4, 80, 112, 490}),
    // line group
    QZ_DECORATION(MainForm, GroupBox, id, linegroup, {120, 78, 364, 112}),
    QZ_MAIN(sLabel3, {130, 101, 40, 18}),
    QZ_MAIN(IPAddrTxt, {172, 98, 304, 22}),
    QZ_MAIN(sLabel4, {130, 131, 40, 18}),
    QZ_MAIN(rb_pptp, {172, 129, 76, 20}, group_start),
    QZ_MAIN(rb_lp2p, {250, 129, 76, 20}),
    QZ_MAIN(sCheckBox1, {328, 129, 108, 20}),
    QZ_MAIN(cesu, {172, 156, 92, 26}),
    QZ_MAIN(btn_speed, {270, 156, 92, 26}),
    // search and list
    QZ_MAIN(linenametxt, {120, 197, 280, 22}),
    QZ_MAIN(linenamesearch, {406, 196, 78, 24}),
    QZ_MAIN(vt1, {120, 226, 364, 296}),
    QZ_MAIN(btn_conn, {120, 530, 176, 36}, default_button),
    QZ_MAIN(btn_disconn, {308, 530, 176, 36}),
    // news pane and settings group
    QZ_MAIN(web2, {488, 78, 300, 293}),
    QZ_MAIN(sGroupBox1, {488, 374, 300, 196}),
    QZ_MAIN(aclcheck, {496, 392, 150, 20}),
    QZ_MAIN(sLabel6, {496, 416, 90, 18}),
    QZ_MAIN(acltime, {590, 413, 56, 21}),
    QZ_MAIN(sLabel7, {650, 416, 60, 18}),
    QZ_MAIN(shortcutkeycheck, {496, 440, 180, 20}),
    QZ_MAIN(shortcutname, {680, 438, 96, 22}),
    QZ_MAIN(acldelcheck, {496, 464, 284, 20}),
    QZ_MAIN(redialcheck, {496, 488, 150, 20}),
    QZ_MAIN(sLabel8, {496, 512, 90, 18}),
    QZ_MAIN(redialtime, {590, 509, 56, 21}),
    QZ_MAIN(sLabel9, {650, 512, 60, 18}),
    QZ_MAIN(stoplocalcheck, {496, 534, 284, 32}),
    // status strip
    QZ_MAIN(Panel1, {0, 574, 791, 29}),
    QZ_MAIN(statuslabel, {6, 580, 84, 18}),
    QZ_MAIN(protocollabel, {92, 580, 90, 18}),
    QZ_MAIN(linelabel, {184, 580, 150, 18}),
    QZ_MAIN(localiplabel, {336, 580, 150, 18}),
    QZ_MAIN(datalabel, {488, 580, 90, 18}),
    QZ_MAIN(userlabel, {580, 580, 208, 18}),
    // labels of boxes that are kept outside the client area
    QZ_MAIN(sLabel2, {900, 10, 40, 18}),
    QZ_MAIN(sLabel5, {900, 40, 40, 18}),
};
#undef QZ_MAIN

#define QZ_MENU(member, parent) QZ_MENU_ITEM(MainForm, mid, member, parent)
constexpr MenuBinding<MainForm> kMainMenu[] = {
    QZ_MENU(N2, nullptr),
    QZ_MENU(N11, &MainForm::N2),
    QZ_MENU(N3, &MainForm::N2),
    QZ_MENU(N4, &MainForm::N2),
    QZ_MENU(N10, &MainForm::N2),
    QZ_MENU(H1, nullptr),
    QZ_MENU(V1, &MainForm::H1),
    QZ_MENU(A1, &MainForm::H1),
    QZ_MENU(N12, &MainForm::H1),
    QZ_MENU(N13, &MainForm::H1),
    QZ_MENU(mnu_details, &MainForm::H1),
    QZ_MENU(N1, &MainForm::H1),
    QZ_MENU(O1, nullptr),
    QZ_MENU(N14, &MainForm::O1),
    QZ_MENU(L2TPQ1, &MainForm::O1),
    QZ_MENU(N15, nullptr),
    QZ_MENU(onechangeline, nullptr),
};

constexpr MenuBinding<MainForm> kTrayMenu[] = {
    QZ_MENU(N9, nullptr), QZ_MENU(N7, nullptr), QZ_MENU(N5, nullptr),
    QZ_MENU(N6, nullptr), QZ_MENU(N16, nullptr), QZ_MENU(tray_details, nullptr), QZ_MENU(N8, nullptr),
};
#undef QZ_MENU

}  // namespace

struct MainView::Impl final : FormWindow {
    Impl(UiSync& s, MainWindow& w, const WindowCommands& c, MainForm& f, Win32Tray& t, MainWindowHandle& h,
         LineList* l)
        : FormWindow(s, f, bind_table(f, kMainTable)),
          window(w),
          form(f),
          tray(t),
          main_handle(h),
          lines(l),
          main_menu(menu_entries<MainForm>(f, kMainMenu)),
          tray_menu_items(menu_entries<MainForm>(f, kTrayMenu)) {
        // Clicks, menu and tray commands, Enter, the close box and the
        // window's own events run the client's commands.
        use_commands(c);
        add_events(kMainWindowEvents);
        for (const MenuEntry& m : main_menu) add_menu_command(m.id, m.name);
        for (const MenuEntry& m : tray_menu_items) add_menu_command(m.id, m.name);
    }
    ~Impl() override {
        if (main_handle.hwnd == hwnd()) main_handle.hwnd = nullptr;
        destroy();   // with its menu bar, before the line list goes
    }

    MainWindow& window;
    MainForm& form;
    Win32Tray& tray;
    MainWindowHandle& main_handle;
    HMENU menu = nullptr;   // the menu bar: the window's, which destroys it with itself
    std::string menu_sig;
    std::string hint_shown;
    std::map<UINT, std::function<bool(WPARAM, LPARAM, LRESULT&)>> extra_messages;
    LineList* lines;
    std::unique_ptr<win32::LineListControl> list_control;
    HWND plain_list = nullptr;
    std::unique_ptr<StatusStrip> strip;
    const std::vector<MenuEntry> main_menu;
    const std::vector<MenuEntry> tray_menu_items;

    // The status strip's labels are as wide as their texts (the traffic
    // keeps the room of its longest; the status, the mode and the address are
    // shown whole; a line's name or account text too long for what is left
    // is cut with an ellipsis and a tool tip), in the strip's room.
    void create_strip() {
        std::vector<StatusStrip::Label> labels;
        for (const Label* label : {&form.statuslabel, &form.protocollabel, &form.linelabel, &form.localiplabel,
                                   &form.datalabel, &form.userlabel}) {
            const bool own = label == &form.statuslabel || label == &form.protocollabel || label == &form.localiplabel;
            labels.push_back({binder().control(*label), binder().spec_of(*label)->w, label, own});
        }
        const ControlSpec& panel = *binder().spec_of(form.Panel1);
        strip = std::make_unique<StatusStrip>(hwnd(), std::move(labels), binder().spec_of(form.statuslabel)->x,
                                              panel.x + panel.w - 3, 2);
    }

    // The line list: the catalogue's owner-drawn control, or an empty plain
    // list when the window is shown without a list model.
    void make_hosted() override {
        const ControlSpec& s = *binder().spec_of(form.vt1);
        if (lines) {
            list_control = std::make_unique<win32::LineListControl>(*lines);
            if (!list_control->create(hwnd(), s.id, binder().scale(s.x), binder().scale(s.y), binder().scale(s.w),
                                      binder().scale(s.h), binder().font(false), binder().font(true))) {
                list_control.reset();
                return;
            }
            // The list's own handlers change the line selector and labels.
            list_control->before_handler = [this] { sync_.collect_all(); };
            list_control->after_handler = [this] { sync_.refresh_all(); };
            binder().host(form.vt1, list_control->host());
            return;
        }
        plain_list = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                                     WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL,
                                     binder().scale(s.x), binder().scale(s.y), binder().scale(s.w), binder().scale(s.h), hwnd(),
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(s.id)), GetModuleHandleW(nullptr),
                                     nullptr);
        binder().host(form.vt1, plain_list);
    }

    void place_list() {
        const ControlSpec& s = *binder().spec_of(form.vt1);
        if (list_control) list_control->rescale(binder().dpi(), binder().font(false), binder().font(true));
        HWND h = list_control ? list_control->host() : plain_list;
        if (h)
            SetWindowPos(h, nullptr, binder().scale(s.x), binder().scale(s.y), binder().scale(s.w), binder().scale(s.h),
                         SWP_NOZORDER | SWP_NOACTIVATE);
    }

    void refresh_list() {
        if (!list_control) return;
        list_control->menu_captions[0] = widen(form.N17.text);
        list_control->menu_captions[1] = widen(form.N18.text);
        list_control->menu_captions[2] = widen(form.N19.text);
        list_control->refresh();
    }

    void refresh_menus() {
        if (!hwnd()) return;
        std::string sig = FormBinder::menu_signature(main_menu);
        if (sig != menu_sig) {
            win32::Menu fresh = FormBinder::build_menu(main_menu, false);
            SetMenu(hwnd(), fresh.get());
            // The bar it replaced is no longer the window's: it goes here.
            const win32::Menu replaced(std::exchange(menu, fresh.release()));
            menu_sig = sig;
            DrawMenuBar(hwnd());
        }
        // The tray icon's hint is the window caption.
        if (tray.enabled() && hint_shown != form.caption) {
            tray.set_hint(form.caption);
            hint_shown = form.caption;
        }
    }

    void tray_menu() {
        int cmd = 0;
        {
            const win32::Menu popup = FormBinder::build_menu(tray_menu_items, true);
            POINT pt;
            GetCursorPos(&pt);
            SetForegroundWindow(hwnd());
            cmd = TrackPopupMenu(popup.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, pt.x, pt.y, 0, hwnd(),
                                 nullptr);
            PostMessageW(hwnd(), WM_NULL, 0, 0);
        }
        for (const MenuEntry& m : tray_menu_items)
            if (m.id == cmd) dispatch(m.name);
    }

    void on_layout() override { place_list(); }

    bool handle(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override {
        if (tray.on_message(msg, wp, lp)) return true;
        if (auto it = extra_messages.find(msg); it != extra_messages.end() && msg != 0)
            return it->second(wp, lp, result);
        switch (msg) {
        case WM_HOTKEY:
            // HotKeyDown: the message's key and identifier are not examined.
            dispatch(kHotKeyEvent);
            return true;
        case WM_SHOWWINDOW:
            // Every show (the first one, a restore from the tray) runs the
            // show sequence; the default handling goes on.
            if (wp) dispatch(kShowEvent);
            return false;
        case WM_POWERBROADCAST:
            if (wp == PBT_APMRESUMEAUTOMATIC) dispatch(kResumeEvent);
            result = TRUE;
            return true;
        case Win32Tray::kCallback:
            switch (LOWORD(lp)) {
            case WM_LBUTTONUP: dispatch(kTrayClickEvent); return true;
            case WM_RBUTTONUP:
            case WM_CONTEXTMENU: tray_menu(); return true;
            default: return true;
            }
        case WM_WINDOWPOSCHANGED:
            // The form keeps the window's screen position (windows placed next
            // to it read it); a minimised window keeps its last real one.
            if (!IsIconic(hwnd())) {
                RECT r;
                if (GetWindowRect(hwnd(), &r)) {
                    form.left = r.left;
                    form.top = r.top;
                }
            }
            return false;   // the default sends WM_MOVE and WM_SIZE
        case WM_DESTROY:
            if (main_handle.hwnd == hwnd()) main_handle.hwnd = nullptr;
            return false;
        default: return false;
        }
    }
};

MainView::MainView(UiSync& sync, MainWindow& window, const WindowCommands& commands, MainForm& form,
                   Win32Tray& tray, MainWindowHandle& handle, LineList* lines)
    : impl_(std::make_unique<Impl>(sync, window, commands, form, tray, handle, lines)) {}

MainView::~MainView() = default;

HWND MainView::create() {
    Impl& m = *impl_;
    m.binder().on_refreshed = [&m] {
        m.refresh_menus();
        m.refresh_list();
        if (m.strip) m.strip->layout(m.binder().dpi());
    };
    // Single border, system menu and minimise button only. The controls, the
    // menu bar, the status strip and the line list are made when the window is
    // first shown: until the login succeeds nobody sees them, and the login
    // window comes up sooner without them. Until then a refresh has nothing to
    // draw; the form keeps what the login changes.
    if (!m.create({kClass, kClientWidth, kClientHeight, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, WS_EX_CONTROLPARENT,
                   true, true},
                  nullptr))
        return nullptr;
    m.main_handle.hwnd = m.hwnd();
    return m.hwnd();
}

void MainView::show() {
    Impl& m = *impl_;
    if (!m.hwnd()) return;
    if (!m.binder().parent() && m.create_controls()) {   // also builds the menu bar and the line list
        m.create_strip();
        m.strip->layout(m.binder().dpi());
        m.refresh_list();
    }
    m.form.visible = true;
    size_and_centre(m.hwnd(), kClientWidth, kClientHeight, true);
    ShowWindow(m.hwnd(), SW_SHOW);
    SetForegroundWindow(m.hwnd());
    UpdateWindow(m.hwnd());
}

void MainView::on_message(UINT message, std::function<bool(WPARAM, LPARAM, LRESULT&)> handler) {
    impl_->extra_messages[message] = std::move(handler);
}

}  // namespace qz::ui
