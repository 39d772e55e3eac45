// qzdriver: drives the client's windows from outside through ordinary window
// messages, for the end-to-end tests under Wine. One command per run; results
// go to standard output as UTF-8; the exit code is 0 on success, 1 when the
// window or control was not found or a wait timed out, 2 on bad usage.
//
// The program under test: when QZDRIVER_PROCESS names an image (qzadsl-demo.exe,
// the file name only), windows are looked for among that program's own
// windows alone; a box or window of another process of the prefix with the
// same class or title is never taken for one of its. Unset, every process's.
//
// Every failure says why on standard error: what was not found (the window,
// the control, the state waited for) and what there was instead: each visible
// top-level window with its class, title, owner window and the process it
// belongs to (and, for a missing control, the window's controls).
//
//   qzdriver list-windows                         visible top-level windows: class, title,
//                                                 process id and image, tab-separated
//   qzdriver processes                            running processes: id and image
//   qzdriver hold-desktop                         keeps Wine's desktop up until ended: a hidden
//                                                 window that answers its messages (see below)
//   qzdriver wait-window <window> <seconds>       window: a title, or class:<name>
//   qzdriver wait-gone <window> <seconds>
//   qzdriver get-title <window>
//   qzdriver get-text <window> <control>          control: a name from the window's
//   qzdriver set-text <window> <control> <text>   table (btn_login), a number, or
//   qzdriver select <window> <combo> <index>      <Class>#<n> (n-th child of that class)
//   qzdriver click <window> <control>
//   qzdriver click-row <window> <list> <row>      a left click on a row of a list view (header 22 px,
//                                                 rows 20 px), as the user's mouse would
//   qzdriver get-check <window> <control>         prints 1 or 0
//   qzdriver get-state <window> <control>         prints enabled=0/1 visible=0/1
//   qzdriver get-items <window> <combo>           one item per line, then index=<n>
//   qzdriver command <window> <menu-name-or-id>   posts WM_COMMAND (menus)
//   qzdriver close <window>                       posts WM_CLOSE
//   qzdriver hotkey <window> <vk>                 posts WM_HOTKEY as the system does for a
//                                                 key registered without modifiers, with the
//                                                 identifier of the global atom "MyHotKey";
//                                                 prints the identifier
//   qzdriver get-rows <window> <list>             one row per line, columns separated by
//                                                 a tab, then focused=<n> (read from the
//                                                 list view inside the target process)
//   qzdriver get-window-state <window>            enabled=0/1 topmost=0/1 owner=<class or "-">
//   qzdriver minimize <window>                    ShowWindow SW_MINIMIZE
//   qzdriver get-iconic <window>                  prints 1 when minimised, else 0
//   qzdriver get-area-bar <window>                one title per line, with " [bold]" and
//                                                 " [coloured]" as the title is drawn
//   qzdriver get-lines <window> <listbox>         the list box's lines, one per line
//   qzdriver get-tree <window> <tree>             a tree view's items, one per line, each
//                                                 line under an item indented by two spaces
//                                                 (read inside the target process)
//   qzdriver get-clipboard                        the clipboard's text
//   qzdriver get-rect <window>                    the window's screen rectangle:
//                                                 left top right bottom
//   qzdriver context-menu <window> <control> <n>  opens the control's context menu (as
//                                                 the keyboard's menu key) and chooses its
//                                                 n-th item (from 1) with the arrow keys
//   qzdriver probe-responsive <window> <seconds> <limit-ms>
//                                                 sends the window WM_NULL every 50 ms for
//                                                 the given time (or until it is gone) and
//                                                 prints worst=<ms> samples=<n>; exit code 1
//                                                 when an answer took longer than limit-ms
//                                                 or the window never showed
//   qzdriver web-pane <window> <control>          what a browser pane shows: "link<TAB><class><TAB>
//                                                 <text>" for the link to its address (no browser
//                                                 could be embedded), else "browser"
//   qzdriver check-layout <window> [--dpi <n>] [--free <name,...>] [name...]
//                                                 a first line "window <class> dpi=<n> client=<w>x<h> fonts=..."
//                                                 (the DPI given, else the window's as Wine tells it),
//                                                 then every visible control of the window, one per line:
//                                                 class, id and name, rectangle in its parent's
//                                                 client area, text; then a "PROBLEM:" line for each
//                                                 control outside its parent (the named ones may be
//                                                 parked outside), each pair of overlapping siblings
//                                                 (a group box or frame may hold others) and each
//                                                 label, button or box whose text does not fit
//                                                 (for captions the window draws itself, what
//                                                 the window tells of them), each naming the
//                                                 control and the pixels it misses; the --free
//                                                 labels of a strip may be elided while the
//                                                 strip is full;
//                                                 exit code 1 when there is a problem
//   qzdriver end-session <window>                 the end of the Windows session as the system
//                                                 tells a window: WM_QUERYENDSESSION (shutdown),
//                                                 then, when it answers yes, WM_ENDSESSION with
//                                                 TRUE; each waited for at most 5 s; prints
//                                                 query=<answer>, end=<answered|gone|timeout>
//                                                 and, once the window is gone, gone_ms=<ms
//                                                 from the query>
//
// Message boxes: window class:#32770, text control 65535, OK button 1.
#include <windows.h>

#include <commctrl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "ui/win32/control_ids.hpp"

namespace {

void out(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), s.data(), n, nullptr, nullptr);
    s += '\n';
    DWORD put = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), s.data(), static_cast<DWORD>(s.size()), &put, nullptr);
}

void err(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), s.data(), n, nullptr, nullptr);
    s = "qzdriver: " + s + "\n";
    DWORD put = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), s.data(), static_cast<DWORD>(s.size()), &put, nullptr);
}

std::wstring text_of(HWND hwnd) {
    DWORD_PTR len = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &len)) return {};
    std::wstring s(len + 1, L'\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutW(hwnd, WM_GETTEXT, s.size(), reinterpret_cast<LPARAM>(s.data()), SMTO_ABORTIFHUNG, 5000, &got);
    s.resize(got);
    return s;
}

std::wstring class_of(HWND hwnd) {
    wchar_t buf[256];
    int n = GetClassNameW(hwnd, buf, 256);
    return std::wstring(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::vector<HWND> top_windows() {
    std::vector<HWND> all;
    EnumWindows([](HWND h, LPARAM p) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&all));
    return all;
}

// The image (file name) of each running process, by id; read again when a
// process is asked for that the last reading did not have.
std::map<DWORD, std::wstring>& images() {
    static std::map<DWORD, std::wstring> known;
    return known;
}

void read_images() {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e))
        images()[e.th32ProcessID] = e.szExeFile;
    CloseHandle(snap);
}

std::wstring image_of(DWORD pid) {
    auto it = images().find(pid);
    if (it == images().end()) {
        read_images();
        it = images().find(pid);
    }
    return it == images().end() ? std::wstring(L"?") : it->second;
}

DWORD process_of(HWND h) {
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    return pid;
}

// The image named by QZDRIVER_PROCESS; empty when unset.
const std::wstring& program_image() {
    static const std::wstring image = [] {
        wchar_t buf[MAX_PATH] = {};
        const DWORD n = GetEnvironmentVariableW(L"QZDRIVER_PROCESS", buf, MAX_PATH);
        return n > 0 && n < MAX_PATH ? std::wstring(buf, n) : std::wstring();
    }();
    return image;
}

// A window of the program under test (of any process when none is named).
bool ours(HWND h) {
    const std::wstring& want = program_image();
    return want.empty() || _wcsicmp(image_of(process_of(h)).c_str(), want.c_str()) == 0;
}

// A top-level window's title without waiting for its thread (a window of a
// busy program still has one).
std::wstring title_of(HWND h) {
    wchar_t buf[512];
    const int n = GetWindowTextW(h, buf, 512);
    return std::wstring(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::wstring hex(const void* p) {
    wchar_t buf[32];
    swprintf(buf, 32, L"%p", p);
    return buf;
}

// What there is instead: every visible top-level window, whose it is.
void report_windows() {
    err(L"visible top-level windows (class, title, owner, process)" +
        (program_image().empty() ? std::wstring() : L"; the program's own marked *") + L":");
    int shown = 0;
    for (HWND h : top_windows()) {
        if (!IsWindowVisible(h)) continue;
        const DWORD pid = process_of(h);
        HWND owner = GetWindow(h, GW_OWNER);
        std::wstring line = (ours(h) && !program_image().empty() ? L"  * " : L"    ") + class_of(h) + L" \"" +
                            title_of(h) + L"\" owner=" + (owner ? class_of(owner) : std::wstring(L"-")) +
                            L" process=" + std::to_wstring(pid) + L" " + image_of(pid) + L" hwnd=" + hex(h);
        if (!IsWindowEnabled(h)) line += L" disabled";
        err(line);
        ++shown;
    }
    if (!shown) err(L"    (none)");
}

// A window's controls, for a control that was not found in it.
void report_controls(HWND window) {
    err(L"controls of " + class_of(window) + L" (class, id, visible, text):");
    EnumChildWindows(window, [](HWND h, LPARAM) -> BOOL {
        err(L"    " + class_of(h) + L" #" + std::to_wstring(GetDlgCtrlID(h)) + (IsWindowVisible(h) ? L"" : L" hidden") +
            L" \"" + title_of(h) + L"\"");
        return TRUE;
    }, 0);
}

// A visible top-level window of the program by title or class:<name>.
HWND find_window(const std::wstring& spec) {
    bool by_class = spec.rfind(L"class:", 0) == 0;
    std::wstring want = by_class ? spec.substr(6) : spec;
    for (HWND h : top_windows()) {
        if (!IsWindowVisible(h) || !ours(h)) continue;
        if ((by_class ? class_of(h) : text_of(h)) == want) return h;
    }
    return nullptr;
}

struct Named {
    const char* name;
    int id;
};
#define QZ_NAMED(name, value) {#name, value},
constexpr Named kLogin[] = {QZ_LOGIN_CONTROL_IDS(QZ_NAMED)};
constexpr Named kMain[] = {QZ_MAIN_CONTROL_IDS(QZ_NAMED)};
constexpr Named kMenu[] = {QZ_MAIN_MENU_IDS(QZ_NAMED)};
constexpr Named kUpdate[] = {QZ_UPDATE_CONTROL_IDS(QZ_NAMED)};
constexpr Named kSpeed[] = {QZ_SPEED_CONTROL_IDS(QZ_NAMED)};
constexpr Named kDetails[] = {QZ_DETAILS_CONTROL_IDS(QZ_NAMED)};
constexpr Named kAdvanced[] = {QZ_ADVANCED_CONTROL_IDS(QZ_NAMED)};
constexpr Named kRegister[] = {QZ_REGISTER_CONTROL_IDS(QZ_NAMED)};
constexpr Named kRecharge[] = {QZ_RECHARGE_CONTROL_IDS(QZ_NAMED)};
constexpr Named kPassword[] = {QZ_PASSWORD_CONTROL_IDS(QZ_NAMED)};
#undef QZ_NAMED

std::string ascii(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) s += static_cast<char>(c < 128 ? c : '?');
    return s;
}

// The control table of a window of the client, by its class (empty for a
// window that is none of ours).
std::span<const Named> controls_of(const std::wstring& cls) {
    if (cls == qz::ui::ids::kLoginClass) return kLogin;
    if (cls == qz::ui::ids::kUpdateClass) return kUpdate;
    if (cls == qz::ui::ids::kSpeedClass) return kSpeed;
    if (cls == qz::ui::ids::kDetailsClass) return kDetails;
    if (cls == qz::ui::ids::kAdvancedClass) return kAdvanced;
    if (cls == qz::ui::ids::kRegisterClass) return kRegister;
    if (cls == qz::ui::ids::kRechargeClass) return kRecharge;
    if (cls == qz::ui::ids::kPasswordClass) return kPassword;
    if (cls == qz::ui::ids::kMainClass) return kMain;
    return {};
}

int id_in(std::span<const Named> table, const std::string& name) {
    for (const Named& e : table)
        if (name == e.name) return e.id;
    return 0;
}

int id_by_name(HWND window, const std::wstring& name) {
    const std::string n = ascii(name);
    const std::wstring cls = class_of(window);
    if (int id = id_in(controls_of(cls), n)) return id;
    if (cls == qz::ui::ids::kMainClass) return id_in(kMenu, n);
    if (!controls_of(cls).empty()) return 0;
    int id = id_in(kLogin, n);
    return id ? id : id_in(kMain, n);
}

bool all_digits(const std::wstring& s) {
    if (s.empty()) return false;
    for (wchar_t c : s)
        if (c < L'0' || c > L'9') return false;
    return true;
}

HWND find_control(HWND window, const std::wstring& spec) {
    auto hash = spec.find(L'#');
    if (hash != std::wstring::npos) {
        std::wstring cls = spec.substr(0, hash);
        int nth = _wtoi(spec.c_str() + hash + 1);
        struct Search {
            std::wstring cls;
            int nth;
            HWND found = nullptr;
        } search{cls, nth};
        EnumChildWindows(window, [](HWND h, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            if (_wcsicmp(class_of(h).c_str(), s->cls.c_str()) != 0) return TRUE;
            if (s->nth-- == 0) {
                s->found = h;
                return FALSE;
            }
            return TRUE;
        }, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    int id = all_digits(spec) ? _wtoi(spec.c_str()) : id_by_name(window, spec);
    return id ? GetDlgItem(window, id) : nullptr;
}

// A buffer in the process that owns `ctl`, for a control message whose
// structure and text the control reads and writes in its own memory: a
// header of `header` bytes followed by room for `chars` characters.
class RemoteBuffer {
public:
    RemoteBuffer(HWND ctl, SIZE_T header, int chars) : header_(header), chars_(chars) {
        DWORD pid = 0;
        GetWindowThreadProcessId(ctl, &pid);
        proc_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (proc_)
            remote_ = static_cast<char*>(VirtualAllocEx(proc_, nullptr, header + chars * sizeof(wchar_t),
                                                        MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    }
    ~RemoteBuffer() {
        if (remote_) VirtualFreeEx(proc_, remote_, 0, MEM_RELEASE);
        if (proc_) CloseHandle(proc_);
    }
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;
    bool ok() const { return remote_ != nullptr; }
    LPARAM header() const { return reinterpret_cast<LPARAM>(remote_); }
    wchar_t* text() const { return reinterpret_cast<wchar_t*>(remote_ + header_); }
    int chars() const { return chars_; }
    // Writes the header; reads back up to `n` characters of the text.
    template <class T> bool put(const T& h) {
        SIZE_T done = 0;
        return WriteProcessMemory(proc_, remote_, &h, sizeof h, &done) != FALSE;
    }
    bool read_text(std::size_t n, std::wstring& out) const {
        out.assign(std::min<std::size_t>(n, static_cast<std::size_t>(chars_)), L'\0');
        SIZE_T done = 0;
        if (!out.empty() && !ReadProcessMemory(proc_, text(), out.data(), out.size() * sizeof(wchar_t), &done))
            return false;
        out.resize(std::wcslen(out.c_str()));
        return true;
    }

private:
    HANDLE proc_ = nullptr;
    char* remote_ = nullptr;
    SIZE_T header_;
    int chars_;
};

// The rows of a list view in another process: LVM_GETITEMTEXTW with the item
// and its text buffer placed in the target's memory.
int print_rows(HWND list) {
    if (class_of(list) != WC_LISTVIEWW) {
        HWND inner = FindWindowExW(list, nullptr, WC_LISTVIEWW, nullptr);
        if (!inner) {
            err(L"no list view");
            return 1;
        }
        list = inner;
    }
    RemoteBuffer remote(list, sizeof(LVITEMW), 512);
    if (!remote.ok()) {
        err(L"cannot reach the list's process");
        return 1;
    }
    const LRESULT count = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
    const int columns = Header_GetItemCount(ListView_GetHeader(list));
    for (LRESULT row = 0; row < count; ++row) {
        std::wstring line;
        for (int col = 0; col < columns; ++col) {
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = static_cast<int>(row);
            item.iSubItem = col;
            item.pszText = remote.text();
            item.cchTextMax = remote.chars();
            std::wstring text;
            if (!remote.put(item)) {
                err(L"cannot read the rows");
                return 1;
            }
            const LRESULT len = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), remote.header());
            if (!remote.read_text(static_cast<std::size_t>(len > 0 ? len : 0), text)) {
                err(L"cannot read the rows");
                return 1;
            }
            if (col) line += L'\t';
            line += text;
        }
        out(line);
    }
    out(L"focused=" + std::to_wstring(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED)));
    return 0;
}

// The items of a tree view in another process: TVM_GETITEMW with the item and
// its text buffer placed in the target's memory; two levels.
int print_tree(HWND tree) {
    RemoteBuffer remote(tree, sizeof(TVITEMW), 1024);
    if (!remote.ok()) {
        err(L"cannot reach the tree's process");
        return 1;
    }
    auto text_of_item = [&](HTREEITEM h, std::wstring& text) {
        TVITEMW item{};
        item.mask = TVIF_TEXT;
        item.hItem = h;
        item.pszText = remote.text();
        item.cchTextMax = remote.chars();
        return remote.put(item) && SendMessageW(tree, TVM_GETITEMW, 0, remote.header()) &&
               remote.read_text(static_cast<std::size_t>(remote.chars()), text);
    };
    auto next = [&](HTREEITEM h, UINT how) {
        return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(h)));
    };
    for (HTREEITEM top = next(nullptr, TVGN_ROOT); top; top = next(top, TVGN_NEXT)) {
        std::wstring text;
        if (!text_of_item(top, text)) {
            err(L"cannot read the tree");
            return 1;
        }
        out(text);
        for (HTREEITEM child = next(top, TVGN_CHILD); child; child = next(child, TVGN_NEXT)) {
            if (!text_of_item(child, text)) {
                err(L"cannot read the tree");
                return 1;
            }
            out(L"  " + text);
        }
    }
    return 0;
}

// The title items of the area bar, in order, with how each is drawn.
int print_area_bar(HWND window) {
    for (int id = qz::ui::ids::kAreaBarFirst; id <= qz::ui::ids::kAreaBarLast; ++id) {
        HWND item = GetDlgItem(window, id);
        if (!item) break;
        const auto style = reinterpret_cast<INT_PTR>(GetPropW(item, qz::ui::ids::kAreaTitleStyleProp)) - 1;
        std::wstring line = text_of(item);
        if (style > 0 && (style & qz::ui::ids::kAreaTitleBold)) line += L" [bold]";
        if (style > 0 && (style & qz::ui::ids::kAreaTitleColoured)) line += L" [coloured]";
        out(line);
    }
    return 0;
}

// Opens a control's context menu and chooses an item: the menu runs its own
// loop in the target's window thread, which takes the arrow and Enter keys
// posted to the menu window.
int choose_from_context_menu(HWND ctl, int nth) {
    if (class_of(ctl) != WC_LISTVIEWW) {
        if (HWND inner = FindWindowExW(ctl, nullptr, WC_LISTVIEWW, nullptr)) ctl = inner;
    }
    PostMessageW(ctl, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(ctl), MAKELPARAM(-1, -1));
    HWND menu = nullptr;
    for (int i = 0; i < 50 && !menu; ++i) {
        Sleep(100);
        for (HWND h : top_windows())
            if (IsWindowVisible(h) && ours(h) && class_of(h) == L"#32768") menu = h;
    }
    if (!menu) {
        err(L"no context menu appeared");
        return 1;
    }
    for (int i = 0; i < nth; ++i) {
        PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(menu, WM_KEYUP, VK_DOWN, 0xC0000001);
    }
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    PostMessageW(menu, WM_KEYUP, VK_RETURN, 0xC0000001);
    return 0;
}

const char* name_by_id(HWND window, int id) {
    for (const Named& e : controls_of(class_of(window)))
        if (e.id == id) return e.name;
    return nullptr;
}

std::wstring widen_ascii(const char* s) {
    std::wstring w;
    for (; s && *s; ++s) w += static_cast<wchar_t>(*s);
    return w;
}

// What a browser pane shows instead of a page: the link to its address.
int print_web_pane(HWND pane) {
    for (HWND child = GetWindow(pane, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const std::wstring cls = class_of(child);
        if (!IsWindowVisible(child) || (_wcsicmp(cls.c_str(), L"SysLink") != 0 && cls != L"Static")) continue;
        out(L"link\t" + cls + L"\t" + text_of(child));
        return 0;
    }
    out(L"browser");
    return 0;
}

struct Child {
    HWND hwnd;
    HWND parent;
    RECT rect;   // in the parent's client area
    std::wstring cls;
    LONG style;
};

bool is_container(const Child& c) {
    if (_wcsicmp(c.cls.c_str(), L"Button") == 0) return (c.style & BS_TYPEMASK) == BS_GROUPBOX;
    if (_wcsicmp(c.cls.c_str(), L"Static") == 0) {
        const LONG type = c.style & SS_TYPEMASK;
        // The client's panels and the area bar are owner-drawn statics (their
        // outline is drawn in the colour scheme); no label of ours is.
        return type == SS_ETCHEDFRAME || type == SS_BLACKFRAME || type == SS_GRAYFRAME || type == SS_WHITEFRAME ||
               type == SS_OWNERDRAW;
    }
    return false;
}

bool inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

std::wstring rect_text(const RECT& r) {
    return std::to_wstring(r.left) + L"," + std::to_wstring(r.top) + L"," + std::to_wstring(r.right) + L"," +
           std::to_wstring(r.bottom);
}

// The control's own font: as the client's windows tell it (a property of
// the control: height, weight and face), else when this process can read the
// handle; failing both the message font at the window's DPI (what the
// client's windows use by default).
bool own_font(HWND ctl, LOGFONTW& lf) {
    if (const auto packed = reinterpret_cast<UINT_PTR>(GetPropW(ctl, qz::ui::ids::kFontProp))) {
        const qz::ui::ids::PackedFont f = qz::ui::ids::unpack_font(packed);
        lf = LOGFONTW{};
        lf.lfHeight = -static_cast<LONG>(f.height);
        lf.lfWeight = static_cast<LONG>(f.weight);
        lf.lfQuality = static_cast<BYTE>(f.quality);
        lf.lfPitchAndFamily = static_cast<BYTE>(f.pitch_family);
        lf.lfCharSet = static_cast<BYTE>(f.charset);
        return GlobalGetAtomNameW(f.face_atom, lf.lfFaceName, LF_FACESIZE) > 0;
    }
    const auto theirs = reinterpret_cast<HFONT>(SendMessageW(ctl, WM_GETFONT, 0, 0));
    return theirs && GetObjectW(theirs, sizeof lf, &lf) == sizeof lf;
}

HFONT font_like(HWND ctl, UINT dpi) {
    LOGFONTW lf{};
    if (!own_font(ctl, lf)) {
        NONCLIENTMETRICSW ncm{};
        ncm.cbSize = sizeof ncm;
        SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0, dpi);
        lf = ncm.lfMessageFont;
    }
    return CreateFontIndirectW(&lf);
}

// The size a text takes: one line, or broken into lines `width` wide.
SIZE text_size(HFONT font, const std::wstring& text, UINT flags, int width) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    RECT r{0, 0, width, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | flags);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// Whether the control's text fits: "" when it does (or is not measured),
// else what is cut.
std::wstring clipped_text(const Child& c, UINT window_dpi) {
    const std::wstring text = text_of(c.hwnd);
    if (text.empty()) return {};
    const bool is_static = _wcsicmp(c.cls.c_str(), L"Static") == 0;
    const bool is_button = _wcsicmp(c.cls.c_str(), L"Button") == 0;
    if (!is_static && !is_button) return {};
    // The size read with the style (the labels and buttons here have no
    // border): a window that is being laid out meanwhile is seen as one.
    const int w = c.rect.right - c.rect.left, h = c.rect.bottom - c.rect.top;
    const int dpi = static_cast<int>(window_dpi);
    HFONT font = font_like(c.hwnd, window_dpi);
    std::wstring cut;
    // The room the text has (`room` wide, the control's height) against what
    // it needs set with these flags; `how` says what a text that does not
    // fit suffers (cut, wrapped, elided).
    auto check = [&](int room, UINT flags, const wchar_t* how = L"cut") {
        const SIZE need = text_size(font, text, flags, room);
        if (need.cx > room || need.cy > h) {
            const int short_w = need.cx > room ? need.cx - room : 0, short_h = need.cy > h ? need.cy - h : 0;
            cut = std::wstring(how) + L": needs " + std::to_wstring(need.cx) + L"x" + std::to_wstring(need.cy) +
                  L", has " + std::to_wstring(room) + L"x" + std::to_wstring(h) + L", " +
                  std::to_wstring(short_w) + L" px too narrow, " + std::to_wstring(short_h) + L" px too low";
        }
    };
    if (is_static) {
        const LONG type = c.style & SS_TYPEMASK;
        const UINT prefix = (c.style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
        if (c.style & SS_ELLIPSISMASK) {
            // A label cut on purpose when its text does not fit (the status
            // strip's, with its text as a tool tip): shown whole or elided.
            check(w, DT_SINGLELINE | prefix, L"elided");
        } else if (type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE) {
            check(w, DT_SINGLELINE | DT_EXPANDTABS | prefix);
        } else if (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT) {
            check(w, DT_WORDBREAK | DT_EXPANDTABS | prefix);
        }
    } else {
        const LONG type = c.style & BS_TYPEMASK;
        const bool multiline = (c.style & BS_MULTILINE) != 0;
        const int box = MulDiv(qz::ui::ids::kCheckMark96, dpi, 96);   // the check mark and its gap
        // A multi-line check box or option may wrap only when it is made
        // high enough for two lines; else a wrapped text is cut.
        const int line = text_size(font, L"Ag", DT_SINGLELINE, 0).cy;
        const UINT box_flags = multiline && h >= 2 * line ? DT_WORDBREAK : DT_SINGLELINE;
        switch (type) {
        case BS_PUSHBUTTON:
        case BS_DEFPUSHBUTTON:
            // The client draws its buttons' faces: the text keeps a few
            // pixels from each side and is elided when it does not fit.
            check(w - 2 * qz::ui::ids::kButtonTextInset, DT_SINGLELINE, L"elided");
            break;
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
        case BS_3STATE:
        case BS_AUTO3STATE:
            check(w - box, box_flags, box_flags == DT_SINGLELINE && multiline ? L"wrapped or cut" : L"cut");
            break;
        case BS_GROUPBOX: {
            const SIZE need = text_size(font, text, DT_SINGLELINE, 0);
            const int room = w - MulDiv(qz::ui::ids::kGroupCaption96, dpi, 96);
            if (need.cx > room)
                cut = L"cut: caption needs " + std::to_wstring(need.cx) + L", has " + std::to_wstring(room) + L", " +
                      std::to_wstring(need.cx - room) + L" px too narrow";
            break;
        }
        default: break;
        }
    }
    DeleteObject(font);
    return cut;
}

// Whether the labels on the panel that holds `label` fill it: the last one
// ends within a few pixels of the panel's right edge and none of them keeps
// more room than its text takes (else `why` says which does).
bool strip_full(const std::vector<Child>& all, const Child& label, UINT dpi, std::wstring& why) {
    const Child* panel = nullptr;
    for (const Child& c : all)
        if (&c != &label && c.parent == label.parent && is_container(c) && inside(label.rect, c.rect)) panel = &c;
    if (!panel) return false;
    LONG end = 0;
    const int slack = MulDiv(10, static_cast<int>(dpi), 96);
    for (const Child& c : all) {
        if (&c == panel || c.parent != label.parent || is_container(c) || !inside(c.rect, panel->rect)) continue;
        end = std::max(end, c.rect.right);
        const std::wstring text = text_of(c.hwnd);
        if (text.empty() || _wcsicmp(c.cls.c_str(), L"Static") != 0) continue;
        HFONT font = font_like(c.hwnd, dpi);
        const int unused = (c.rect.right - c.rect.left) - text_size(font, text, DT_SINGLELINE, 0).cx;
        DeleteObject(font);
        if (unused > slack) {
            why = L" beside " + std::to_wstring(unused) + L" px its neighbour \"" + text + L"\" does not use";
            return false;
        }
    }
    return end >= panel->rect.right - MulDiv(8, static_cast<int>(dpi), 96);
}

int check_layout(HWND window, std::vector<std::wstring> args) {
    // --dpi <n>: the DPI the window is drawn at (Wine tells another process
    // its own system DPI for a window that scales per monitor).
    UINT dpi = GetDpiForWindow(window);
    if (args.size() >= 2 && args[0] == L"--dpi") {
        dpi = static_cast<UINT>(_wtoi(args[1].c_str()));
        args.erase(args.begin(), args.begin() + 2);
    }
    // --free <name,...>: labels of a strip (a panel full of labels side by
    // side) whose texts have no bounded length: each may be elided, with its
    // text as a tool tip, while the strip is full.
    std::vector<int> free_texts;
    if (args.size() >= 2 && args[0] == L"--free") {
        std::wstring list = args[1] + L",";
        for (std::size_t at = 0, comma; (comma = list.find(L',', at)) != std::wstring::npos; at = comma + 1)
            if (comma > at) free_texts.push_back(id_by_name(window, list.substr(at, comma - at)));
        args.erase(args.begin(), args.begin() + 2);
    }
    std::vector<int> parked;
    for (const std::wstring& n : args) parked.push_back(id_by_name(window, n));
    std::vector<Child> all;
    EnumChildWindows(window, [](HWND h, LPARAM p) -> BOOL {
        if (!IsWindowVisible(h)) return TRUE;
        Child c{};
        c.hwnd = h;
        c.parent = GetAncestor(h, GA_PARENT);
        GetWindowRect(h, &c.rect);
        MapWindowPoints(nullptr, c.parent, reinterpret_cast<POINT*>(&c.rect), 2);
        c.cls = class_of(h);
        c.style = static_cast<LONG>(GetWindowLongPtrW(h, GWL_STYLE));
        reinterpret_cast<std::vector<Child>*>(p)->push_back(c);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&all));

    auto label = [&](const Child& c) {
        const int id = GetDlgCtrlID(c.hwnd);
        const char* name = c.parent == window ? name_by_id(window, id) : nullptr;
        return c.cls + L" #" + std::to_wstring(id) + (name ? L" " + widen_ascii(name) : std::wstring());
    };
    RECT client{};
    GetClientRect(window, &client);
    // The font of the first control that tells its own (most use the
    // window's message font), else the message font at the DPI.
    LOGFONTW lf{};
    bool told = false;
    for (const Child& c : all)
        if (c.parent == window && (told = own_font(c.hwnd, lf))) break;
    if (!told) {
        NONCLIENTMETRICSW ncm{};
        ncm.cbSize = sizeof ncm;
        SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0, dpi);
        lf = ncm.lfMessageFont;
    }
    out(L"window " + class_of(window) + L" dpi=" + std::to_wstring(dpi) + L" client=" +
        std::to_wstring(client.right) + L"x" + std::to_wstring(client.bottom) + L" fonts=" +
        (told ? L"told:" : L"message font:") + lf.lfFaceName + L"/" + std::to_wstring(lf.lfHeight) + L"px");
    std::vector<std::wstring> problems;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Child& c = all[i];
        out(label(c) + L"\t" + rect_text(c.rect) + L"\t" + text_of(c.hwnd));
        RECT pr{};
        GetClientRect(c.parent, &pr);
        const bool may_park = c.parent == window &&
                              std::find(parked.begin(), parked.end(), GetDlgCtrlID(c.hwnd)) != parked.end();
        if (!inside(c.rect, pr) && !may_park)
            problems.push_back(L"outside its parent: " + label(c) + L" at " + rect_text(c.rect) + L" in " +
                               rect_text(pr));
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            const Child& d = all[j];
            if (d.parent != c.parent) continue;
            RECT both{};
            if (!IntersectRect(&both, &c.rect, &d.rect)) continue;
            if (is_container(c) && !is_container(d) && inside(d.rect, c.rect)) continue;
            if (is_container(d) && !is_container(c) && inside(c.rect, d.rect)) continue;
            problems.push_back(L"overlap: " + label(c) + L" " + rect_text(c.rect) + L" and " + label(d) + L" " +
                               rect_text(d.rect));
        }
        const std::wstring cut = clipped_text(c, dpi);
        std::wstring why;
        if (!cut.empty() && c.parent == window && cut.rfind(L"elided", 0) == 0 &&
            std::find(free_texts.begin(), free_texts.end(), GetDlgCtrlID(c.hwnd)) != free_texts.end() &&
            strip_full(all, c, dpi, why)) {
            out(L"elided in a full strip: " + label(c) + L" \"" + text_of(c.hwnd) + L"\" " + cut);
        } else if (!cut.empty()) {
            problems.push_back(L"text " + label(c) + L" \"" + text_of(c.hwnd) + L"\" " + cut + why);
        }
    }
    // Captions the window draws itself (no windows of their own): it tells
    // what each visible one needs and has, as it measured it in its font
    // (older builds only how many do not fit).
    int drawn_told = 0, drawn_cut = 0;
    for (const Named& e : controls_of(class_of(window))) {
        const std::wstring prop = qz::ui::ids::kDrawnFitPrefix + std::to_wstring(e.id);
        const auto fit = static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(GetPropW(window, prop.c_str())));
        if (!fit) continue;
        ++drawn_told;
        const int need_w = static_cast<int>(fit & 0xFFFF), need_h = static_cast<int>((fit >> 16) & 0xFFFF);
        const int has_w = static_cast<int>((fit >> 32) & 0xFFFF), has_h = static_cast<int>((fit >> 48) & 0xFFFF);
        out(L"drawn #" + std::to_wstring(e.id) + L" " + widen_ascii(e.name) + L"\tneeds " + std::to_wstring(need_w) +
            L"x" + std::to_wstring(need_h) + L", has " + std::to_wstring(has_w) + L"x" + std::to_wstring(has_h));
        if (need_w > has_w || need_h > has_h) {
            ++drawn_cut;
            problems.push_back(L"text cut: drawn #" + std::to_wstring(e.id) + L" " + widen_ascii(e.name) + L" needs " +
                               std::to_wstring(need_w) + L"x" + std::to_wstring(need_h) + L", has " +
                               std::to_wstring(has_w) + L"x" + std::to_wstring(has_h) + L", " +
                               std::to_wstring(std::max(0, need_w - has_w)) + L" px too narrow, " +
                               std::to_wstring(std::max(0, need_h - has_h)) + L" px too low");
        }
    }
    const auto drawn = reinterpret_cast<INT_PTR>(GetPropW(window, qz::ui::ids::kDrawnCutProp));
    if (drawn > 0) out(L"drawn captions cut: " + std::to_wstring(drawn - 1));
    if (drawn > 1 && drawn_cut < drawn - 1 && drawn_told == 0)
        problems.push_back(L"text cut: " + std::to_wstring(drawn - 1) + L" drawn caption(s) of the window");
    for (const std::wstring& p : problems) out(L"PROBLEM: " + p);
    return problems.empty() ? 0 : 1;
}

int usage() {
    err(L"usage: see the head of qzdriver.cpp");
    return 2;
}

// How long the window takes to answer a message, sampled every 50 ms. A
// window that stops answering is waited for up to 10 s per sample, so the
// worst time is measured rather than cut off at the limit.
int probe_responsive(const std::vector<std::wstring>& a) {
    if (a.size() < 3) return usage();
    const ULONGLONG span = static_cast<ULONGLONG>(_wtof(a[1].c_str()) * 1000);
    const ULONGLONG limit = static_cast<ULONGLONG>(_wtoi(a[2].c_str()));
    const ULONGLONG start = GetTickCount64();
    ULONGLONG worst = 0;
    int samples = 0;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now - start >= span) break;
        HWND window = find_window(a[0]);
        if (!window) {
            if (samples > 0) break;   // gone: the probe ends with it
            Sleep(50);
            continue;
        }
        LARGE_INTEGER freq, t0, t1;
        QueryPerformanceFrequency(&freq);
        QueryPerformanceCounter(&t0);
        DWORD_PTR ignored = 0;
        const LRESULT answered = SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored);
        QueryPerformanceCounter(&t1);
        if (!answered && !IsWindow(window)) break;
        const ULONGLONG ms = static_cast<ULONGLONG>((t1.QuadPart - t0.QuadPart) * 1000 / freq.QuadPart);
        if (ms > worst) worst = ms;
        ++samples;
        Sleep(50);
    }
    out(L"worst=" + std::to_wstring(worst) + L" samples=" + std::to_wstring(samples));
    if (samples == 0) {
        err(L"no visible window " + a[0]);
        return 1;
    }
    if (worst > limit) {
        err(L"the window took " + std::to_wstring(worst) + L" ms to answer, more than " + a[2]);
        return 1;
    }
    return 0;
}

// The end of the session: the query, then the end, each sent and waited for
// as long as Windows waits for an application (5 s). A window whose process
// ends while it handles the message is "gone"; then how long after the query
// the window went (waited for up to 10 s more).
int end_session(HWND window) {
    const ULONGLONG start = GetTickCount64();
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, 5000, &answer)) {
        out(IsWindow(window) ? L"query=timeout" : L"query=gone");
        return 1;
    }
    out(L"query=" + std::to_wstring(answer));
    if (!answer) return 0;
    DWORD_PTR ignored = 0;
    const bool answered = SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, 5000, &ignored) != 0;
    out(std::wstring(L"end=") + (!IsWindow(window) ? L"gone" : answered ? L"answered" : L"timeout"));
    while (IsWindow(window) && GetTickCount64() - start < 15000) Sleep(10);
    if (!IsWindow(window)) out(L"gone_ms=" + std::to_wstring(GetTickCount64() - start));
    return 0;
}

// Wine closes its desktop (explorer.exe quits and takes the desktop window
// with it) as soon as the last program using it ends, and makes a new one for
// the next: a test that ends the program and starts it again would have the
// new copy race the old desktop's going. A window held by this process for
// the whole test keeps one desktop up throughout. It answers every message,
// so nothing sent to all windows waits for it.
int hold_desktop() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QzDriverDesktopHold";
    RegisterClassW(&wc);
    if (!CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"qzdriver hold-desktop", WS_POPUP, 0, 0, 1, 1, nullptr,
                         nullptr, wc.hInstance, nullptr)) {
        err(L"cannot make the window that holds the desktop");
        return 1;
    }
    out(L"holding the desktop");
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}

int run(const std::wstring& cmd, const std::vector<std::wstring>& a) {
    if (cmd == L"hold-desktop") return hold_desktop();
    if (cmd == L"list-windows") {
        for (HWND h : top_windows()) {
            if (!IsWindowVisible(h)) continue;
            const DWORD pid = process_of(h);
            out(class_of(h) + L"\t" + title_of(h) + L"\t" + std::to_wstring(pid) + L"\t" + image_of(pid));
        }
        return 0;
    }
    if (cmd == L"processes") {
        read_images();
        for (const auto& [pid, image] : images()) out(std::to_wstring(pid) + L"\t" + image);
        return 0;
    }
    if (cmd == L"get-clipboard") {
        if (!OpenClipboard(nullptr)) {
            err(L"cannot open the clipboard");
            return 1;
        }
        HANDLE data = GetClipboardData(CF_UNICODETEXT);
        const auto* text = data ? static_cast<const wchar_t*>(GlobalLock(data)) : nullptr;
        if (text) {
            out(text);
            GlobalUnlock(data);
        }
        CloseClipboard();
        if (!text) {
            err(L"no text on the clipboard");
            return 1;
        }
        return 0;
    }
    if (a.empty()) return usage();

    if (cmd == L"wait-window" || cmd == L"wait-gone") {
        if (a.size() < 2) return usage();
        const bool gone = cmd == L"wait-gone";
        const DWORD limit = static_cast<DWORD>(_wtof(a[1].c_str()) * 1000);
        const DWORD start = GetTickCount();
        for (;;) {
            bool present = find_window(a[0]) != nullptr;
            if (present != gone) return 0;
            if (GetTickCount() - start >= limit) {
                err(L"timed out after " + a[1] + L" s waiting for " +
                    (gone ? L"window " + a[0] + L" to go" : L"a visible window " + a[0]) +
                    (program_image().empty() ? L"" : L" of " + program_image()));
                return 1;
            }
            Sleep(100);
        }
    }

    if (cmd == L"probe-responsive") return probe_responsive(a);

    HWND window = find_window(a[0]);
    if (!window) {
        err(L"no visible window " + a[0] + (program_image().empty() ? L"" : L" of " + program_image()));
        return 1;
    }
    if (cmd == L"end-session") return end_session(window);
    if (cmd == L"get-title") {
        out(text_of(window));
        return 0;
    }
    if (cmd == L"close") {
        PostMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    }
    if (cmd == L"hotkey") {
        if (a.size() < 2) return usage();
        const ATOM atom = GlobalFindAtomW(L"MyHotKey");
        if (!atom) {
            err(L"no hot key atom MyHotKey");
            return 1;
        }
        const int id = atom - 0xC000;
        const UINT vk = static_cast<UINT>(std::wcstoul(a[1].c_str(), nullptr, 0));
        PostMessageW(window, WM_HOTKEY, static_cast<WPARAM>(id), MAKELPARAM(0, vk));
        out(std::to_wstring(id));
        return 0;
    }
    if (cmd == L"get-area-bar") return print_area_bar(window);
    if (cmd == L"check-layout") {
        // Rectangles in the windows' own pixels, whatever this process's DPI.
        SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        return check_layout(window, std::vector<std::wstring>(a.begin() + 1, a.end()));
    }
    if (cmd == L"get-rect") {
        RECT r{};
        GetWindowRect(window, &r);
        out(std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " + std::to_wstring(r.right) + L" " +
            std::to_wstring(r.bottom));
        return 0;
    }
    if (cmd == L"minimize") {
        ShowWindow(window, SW_MINIMIZE);
        return 0;
    }
    if (cmd == L"get-iconic") {
        out(IsIconic(window) ? L"1" : L"0");
        return 0;
    }
    if (cmd == L"get-window-state") {
        HWND owner = GetWindow(window, GW_OWNER);
        const bool topmost = (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
        out(std::wstring(L"enabled=") + (IsWindowEnabled(window) ? L"1" : L"0") + L" topmost=" +
            (topmost ? L"1" : L"0") + L" owner=" + (owner ? class_of(owner) : std::wstring(L"-")));
        return 0;
    }
    if (a.size() < 2) return usage();
    if (cmd == L"command") {
        int id = all_digits(a[1]) ? _wtoi(a[1].c_str()) : id_by_name(window, a[1]);
        if (!id) {
            err(L"unknown command " + a[1]);
            return 1;
        }
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        return 0;
    }

    HWND ctl = find_control(window, a[1]);
    if (!ctl) {
        err(L"no control " + a[1] + L" in " + a[0]);
        report_controls(window);
        return 1;
    }
    if (cmd == L"get-text") {
        out(text_of(ctl));
        return 0;
    }
    if (cmd == L"get-rows") return print_rows(ctl);
    if (cmd == L"get-tree") return print_tree(ctl);
    if (cmd == L"web-pane") return print_web_pane(ctl);
    if (cmd == L"get-lines") {
        // A list box's lines can be read across processes: LB_GETTEXT copies
        // into the caller's buffer.
        const LRESULT count = SendMessageW(ctl, LB_GETCOUNT, 0, 0);
        if (count == LB_ERR) {
            err(L"not a list box");
            return 1;
        }
        for (LRESULT i = 0; i < count; ++i) {
            const LRESULT len = SendMessageW(ctl, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
            std::wstring s(static_cast<std::size_t>(len > 0 ? len : 0) + 1, L'\0');
            const LRESULT got = SendMessageW(ctl, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
            s.resize(static_cast<std::size_t>(got > 0 ? got : 0));
            out(s);
        }
        return 0;
    }
    if (cmd == L"get-check") {
        out(SendMessageW(ctl, BM_GETCHECK, 0, 0) == BST_CHECKED ? L"1" : L"0");
        return 0;
    }
    if (cmd == L"get-state") {
        out(std::wstring(L"enabled=") + (IsWindowEnabled(ctl) ? L"1" : L"0") + L" visible=" +
            (IsWindowVisible(ctl) ? L"1" : L"0"));
        return 0;
    }
    if (cmd == L"get-items") {
        LRESULT count = SendMessageW(ctl, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            LRESULT len = SendMessageW(ctl, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
            std::wstring s(static_cast<std::size_t>(len) + 1, L'\0');
            SendMessageW(ctl, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
            s.resize(static_cast<std::size_t>(len));
            out(s);
        }
        out(L"index=" + std::to_wstring(SendMessageW(ctl, CB_GETCURSEL, 0, 0)));
        return 0;
    }
    if (cmd == L"click") {
        // Posted: a handler that opens a message box must not block the driver.
        PostMessageW(ctl, BM_CLICK, 0, 0);
        return 0;
    }
    if (a.size() < 3) return usage();
    if (cmd == L"context-menu") return choose_from_context_menu(ctl, _wtoi(a[2].c_str()));
    if (cmd == L"set-text") {
        SendMessageW(ctl, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(a[2].c_str()));
        return 0;
    }
    if (cmd == L"click-row") {
        // The real mouse: the list view runs its own drag detection on a
        // button press, which posted messages do not satisfy.
        const int row = _wtoi(a[2].c_str());
        RECT r;
        if (!GetWindowRect(ctl, &r)) return 1;
        SetForegroundWindow(GetAncestor(ctl, GA_ROOT));
        SetCursorPos(r.left + 60, r.top + 22 + row * 20 + 10);
        Sleep(100);
        INPUT in[2] = {};
        in[0].type = in[1].type = INPUT_MOUSE;
        in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        return SendInput(2, in, sizeof(INPUT)) == 2 ? 0 : 1;
    }
    if (cmd == L"select") {
        int index = _wtoi(a[2].c_str());
        if (SendMessageW(ctl, CB_SETCURSEL, static_cast<WPARAM>(index), 0) == CB_ERR && index != -1) {
            err(L"no item " + a[2]);
            return 1;
        }
        // A program's own CB_SETCURSEL sends no notification: tell the parent,
        // as the user's choice would.
        int id = GetDlgCtrlID(ctl);
        SendMessageW(GetParent(ctl), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(ctl));
        return 0;
    }
    return usage();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return usage();
    const std::wstring cmd = argv[1];
    const int rc = run(cmd, std::vector<std::wstring>(argv + 2, argv + argc));
    // A layout's problems are its report, on standard output; every other
    // failure shows what there was instead of what was looked for.
    if (rc == 1 && cmd != L"check-layout") report_windows();
    return rc;
}
