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
constexpr ControlSpec kMainTable[] = {
    {"web1", Kind::WebPane, id::web1, 0, 0, 790, 75},
    {"sb", Kind::AreaBar, id::sb, 4, 80, 112, 490},
    // line group
    {"", Kind::GroupBox, id::linegroup, 120, 78, 364, 112},
    {"sLabel3", Kind::Label, id::sLabel3, 130, 101, 40, 18},
    {"IPAddrTxt", Kind::Combo, id::IPAddrTxt, 172, 98, 304, 22},
    {"sLabel4", Kind::Label, id::sLabel4, 130, 131, 40, 18},
    {"rb_pptp", Kind::RadioFirst, id::rb_pptp, 172, 129, 76, 20},
    {"rb_lp2p", Kind::Radio, id::rb_lp2p, 250, 129, 76, 20},
    {"sCheckBox1", Kind::CheckBox, id::sCheckBox1, 328, 129, 108, 20},
    {"cesu", Kind::Button, id::cesu, 172, 156, 92, 26},
    {"btn_speed", Kind::Button, id::btn_speed, 270, 156, 92, 26},
    // search and list
    {"linenametxt", Kind::Edit, id::linenametxt, 120, 197, 280, 22},
    {"linenamesearch", Kind::Button, id::linenamesearch, 406, 196, 78, 24},
    {"vt1", Kind::Hosted, id::vt1, 120, 226, 364, 296},
    {"btn_conn", Kind::DefaultButton, id::btn_conn, 120, 530, 176, 36},
    {"btn_disconn", Kind::Button, id::btn_disconn, 308, 530, 176, 36},
    // news pane and settings group
    {"web2", Kind::WebPane, id::web2, 488, 78, 300, 293},
    {"sGroupBox1", Kind::GroupBox, id::sGroupBox1, 488, 374, 300, 196},
    {"aclcheck", Kind::CheckBox, id::aclcheck, 496, 392, 150, 20},
    {"sLabel6", Kind::Label, id::sLabel6, 496, 416, 90, 18},
    {"acltime", Kind::Edit, id::acltime, 590, 413, 56, 21},
    {"sLabel7", Kind::Label, id::sLabel7, 650, 416, 60, 18},
    {"shortcutkeycheck", Kind::CheckBox, id::shortcutkeycheck, 496, 440, 180, 20},
    {"shortcutname", Kind::Combo, id::shortcutname, 680, 438, 96, 22},
    {"acldelcheck", Kind::CheckBox, id::acldelcheck, 496, 464, 284, 20},
    {"redialcheck", Kind::CheckBox, id::redialcheck, 496, 488, 150, 20},
    {"sLabel8", Kind::Label, id::sLabel8, 496, 512, 90, 18},
    {"redialtime", Kind::Edit, id::redialtime, 590, 509, 56, 21},
    {"sLabel9", Kind::Label, id::sLabel9, 650, 512, 60, 18},
    {"stoplocalcheck", Kind::CheckBox, id::stoplocalcheck, 496, 534, 284, 32},
    // status strip
    {"Panel1", Kind::Frame, id::Panel1, 0, 574, 791, 29},
    {"statuslabel", Kind::Label, id::statuslabel, 6, 580, 84, 18},
    {"protocollabel", Kind::Label, id::protocollabel, 92, 580, 90, 18},
    {"linelabel", Kind::Label, id::linelabel, 184, 580, 150, 18},
    {"localiplabel", Kind::Label, id::localiplabel, 336, 580, 150, 18},
    {"datalabel", Kind::Label, id::datalabel, 488, 580, 90, 18},
    {"userlabel", Kind::Label, id::userlabel, 580, 580, 208, 18},
    // labels of boxes that are kept outside the client area
    {"sLabel2", Kind::Label, id::sLabel2, 900, 10, 40, 18},
    {"sLabel5", Kind::Label, id::sLabel5, 900, 40, 40, 18},
};

constexpr MenuSpec kMainMenu[] = {
    {"N2", mid::N2, ""},       {"N11", mid::N11, "N2"},   {"N3", mid::N3, "N2"},
    {"N4", mid::N4, "N2"},     {"N10", mid::N10, "N2"},   {"H1", mid::H1, ""},
    {"V1", mid::V1, "H1"},     {"A1", mid::A1, "H1"},     {"N12", mid::N12, "H1"},
    {"N13", mid::N13, "H1"},   {"N1", mid::N1, "H1"},     {"O1", mid::O1, ""},
    {"N14", mid::N14, "O1"},   {"L2TPQ1", mid::L2TPQ1, "O1"}, {"N15", mid::N15, ""},
    {"onechangeline", mid::onechangeline, ""},
};

constexpr MenuSpec kTrayMenu[] = {
    {"N9", mid::N9, ""}, {"N7", mid::N7, ""}, {"N5", mid::N5, ""},
    {"N6", mid::N6, ""}, {"N16", mid::N16, ""}, {"N8", mid::N8, ""},
};

// Menu command identifiers and the names the command table knows them by.
struct MenuName {
    const char* name;
    int id;
};
#define QZ_MENU_NAME(name, value) {#name, value},
constexpr MenuName kMenuNames[] = {QZ_MAIN_MENU_IDS(QZ_MENU_NAME)};
#undef QZ_MENU_NAME

const char* menu_name(int id) {
    for (const MenuName& m : kMenuNames)
        if (m.id == id) return m.name;
    return nullptr;
}

const ControlSpec* control_of(int id) {
    for (const ControlSpec& s : kMainTable)
        if (s.id == id && !s.name.empty()) return &s;
    return nullptr;
}

const ControlSpec& spec_of(std::string_view name) {
    for (const ControlSpec& s : kMainTable)
        if (s.name == name) return s;
    return kMainTable[0];
}

}  // namespace

struct MainView::Impl final : FormWindow {
    Impl(UiSync& s, MainWindow& w, const MainWindowCommands& c, MainForm& f, Win32Tray& t, MainWindowHandle& h,
         LineList* l)
        : FormWindow(s, f, kMainTable), window(w), commands(c), form(f), tray(t), main_handle(h), lines(l) {}
    ~Impl() override {
        if (main_handle.hwnd == hwnd()) main_handle.hwnd = nullptr;
        destroy();   // with its menu bar, before the line list goes
    }

    MainWindow& window;
    const MainWindowCommands& commands;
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

    // The status strip's labels are as wide as their texts (a long one is cut
    // with an ellipsis and a tool tip), in the strip's room.
    void create_strip() {
        std::vector<StatusStrip::Label> labels;
        for (const char* name : {"statuslabel", "protocollabel", "linelabel", "localiplabel", "datalabel", "userlabel"})
            labels.push_back({binder().control(name), spec_of(name).w});
        const ControlSpec& panel = spec_of("Panel1");
        strip = std::make_unique<StatusStrip>(hwnd(), std::move(labels), spec_of("statuslabel").x,
                                              panel.x + panel.w - 3, 2);
    }

    // The line list: the catalogue's owner-drawn control, or an empty plain
    // list when the window is shown without a list model.
    void create_list() {
        const ControlSpec& s = spec_of("vt1");
        if (lines) {
            list_control = std::make_unique<win32::LineListControl>(*lines);
            if (!list_control->create(hwnd(), s.id, binder().scale(s.x), binder().scale(s.y), binder().scale(s.w),
                                      binder().scale(s.h))) {
                list_control.reset();
                return;
            }
            // The list's own handlers change the line selector and labels.
            list_control->before_handler = [this] { sync_.collect_all(); };
            list_control->after_handler = [this] { sync_.refresh_all(); };
            return;
        }
        plain_list = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                                     WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL,
                                     binder().scale(s.x), binder().scale(s.y), binder().scale(s.w), binder().scale(s.h), hwnd(),
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(s.id)), GetModuleHandleW(nullptr),
                                     nullptr);
    }

    void place_list() {
        const ControlSpec& s = spec_of("vt1");
        if (list_control) list_control->rescale(binder().dpi());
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

    void run(const std::function<void()>& fn) { run_handler(fn); }

    void refresh_menus() {
        if (!hwnd()) return;
        std::string sig = FormBinder::menu_signature(form, kMainMenu);
        if (sig != menu_sig) {
            win32::Menu fresh = FormBinder::build_menu(form, kMainMenu, false);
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
            const win32::Menu popup = FormBinder::build_menu(form, kTrayMenu, true);
            POINT pt;
            GetCursorPos(&pt);
            SetForegroundWindow(hwnd());
            cmd = TrackPopupMenu(popup.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, pt.x, pt.y, 0, hwnd(),
                                 nullptr);
            PostMessageW(hwnd(), WM_NULL, 0, 0);
        }
        if (cmd) command(cmd, 0);
    }

    // Runs the named command on the window thread; true when the table
    // knows the name (an inert one runs nothing).
    bool dispatch(std::string_view name) {
        const CommandTable& table = commands.named;
        if (!table.resolves(name)) return false;
        if (table.bound(name)) {
            std::string key(name);
            run([this, key] { commands.named.run(key); });
        }
        return true;
    }

    bool command(int cmd, int code) {
        if (cmd == IDOK) {
            // Enter: the focused control's own handler when it has one (the
            // search box searches), otherwise the window's (connect).
            HWND focus = GetFocus();
            if (focus) {
                const int id = GetDlgCtrlID(focus);
                if (const ControlSpec* s = control_of(id); s && GetDlgItem(hwnd(), id) == focus) {
                    const std::string event = key_press_event(s->name);
                    if (commands.named.bound(event)) return dispatch(event);
                }
            }
            dispatch(kEnterEvent);
            return true;
        }
        if (cmd == IDCANCEL) return true;
        if (const char* name = menu_name(cmd)) {
            dispatch(name);
            return true;
        }
        if (code == BN_CLICKED) {
            int area = binder().area_item(cmd);
            if (area >= 0) {
                if (commands.area_item_click) run([this, area] { commands.area_item_click(area); });
                return true;
            }
            if (const ControlSpec* s = control_of(cmd); s && commands.named.bound(s->name)) return dispatch(s->name);
        }
        return false;
    }

    void on_layout() override { place_list(); }

    bool handle(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override {
        if (tray.on_message(msg, wp, lp)) return true;
        if (auto it = extra_messages.find(msg); it != extra_messages.end() && msg != 0)
            return it->second(wp, lp, result);
        switch (msg) {
        case WM_COMMAND: return command(LOWORD(wp), HIWORD(wp));
        case WM_CLOSE: run([this] { window.Close(); }); return true;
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

MainView::MainView(UiSync& sync, MainWindow& window, const MainWindowCommands& commands, MainForm& form,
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
    if (!m.binder().parent()) {
        m.create_controls();   // also builds the menu bar
        m.create_strip();
        m.strip->layout(m.binder().dpi());
        m.create_list();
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
