// The floor under the login window's start: a window with the same thirteen
// controls (two entry boxes, two check boxes, a drop-down list, six push
// buttons, a label and a blank pane) in Common Controls 6 through the same
// kind of manifest, and nothing else: no client, no colours, no drawn
// captions. What the client takes beyond this is its own.
#include <windows.h>

#include <commctrl.h>

namespace {

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

struct Child {
    const wchar_t* window_class;
    const wchar_t* text;
    DWORD style;
    DWORD ex_style;
    int x, y, w, h;
};

// The login window's places, at 96 DPI.
constexpr Child kChildren[] = {
    {L"STATIC", L"", 0, 0, 0, 0, 349, 80},
    {L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, 94, 110, 196, 22},
    {L"EDIT", L"", ES_AUTOHSCROLL | ES_PASSWORD | WS_TABSTOP, WS_EX_CLIENTEDGE, 94, 142, 196, 22},
    {L"BUTTON", L"记住密码", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 94, 170, 120, 20},
    {L"BUTTON", L"断线重拨", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 214, 170, 100, 20},
    {L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, 94, 198, 196, 222},
    {L"BUTTON", L"注册", BS_PUSHBUTTON | WS_TABSTOP, 0, 18, 240, 76, 28},
    {L"BUTTON", L"充值", BS_PUSHBUTTON | WS_TABSTOP, 0, 97, 240, 76, 28},
    {L"BUTTON", L"改密码", BS_PUSHBUTTON | WS_TABSTOP, 0, 176, 240, 76, 28},
    {L"BUTTON", L"官网", BS_PUSHBUTTON | WS_TABSTOP, 0, 255, 240, 76, 28},
    {L"BUTTON", L"登录", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 58, 292, 104, 32},
    {L"BUTTON", L"退出", BS_PUSHBUTTON | WS_TABSTOP, 0, 188, 292, 104, 32},
    {L"STATIC", L"", SS_LEFTNOWORDWRAP, 0, 8, 334, 333, 18},
};

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    INITCOMMONCONTROLSEX icc{};
    icc.dwSize = sizeof icc;
    icc.dwICC = ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&icc);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"QzLoginFloorWindow";
    if (!RegisterClassExW(&wc)) return 1;
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"澄川动态IP客户端 v16.8", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 365, 400, nullptr, nullptr, instance, nullptr);
    if (!hwnd) return 1;
    NONCLIENTMETRICSW ncm{};
    ncm.cbSize = sizeof ncm;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
    HFONT font = CreateFontIndirectW(&ncm.lfMessageFont);
    for (const Child& c : kChildren) {
        HWND child = CreateWindowExW(c.ex_style, c.window_class, c.text, WS_CHILD | WS_VISIBLE | c.style, c.x, c.y, c.w,
                                     c.h, hwnd, nullptr, instance, nullptr);
        if (child) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    ShowWindow(hwnd, show);
    UpdateWindow(hwnd);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    DeleteObject(font);
    return static_cast<int>(msg.wParam);
}
