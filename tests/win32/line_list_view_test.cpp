// The line list control under Wine: the list view mirrors the model, the
// header and the clicks reach the core handlers, and rows are painted with the
// delay colours. Needs a display (Xvfb); without one the window cannot be made
// and the tests are skipped.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "catalogue/line_list.hpp"
#include "ui/win32/line_list_view.hpp"
#include "win32_support.hpp"

namespace qz {
namespace {

// Fixture that builds a real frame window, a LineList model holding six named rows, and the Win32
// control on top of it. Tests reach the control through its list view, header and host windows, as
// Windows would.
class LineListControlTest : public ::testing::Test {
protected:
    // The order matters. The clipboard gets its owner window before the model receives a pointer
    // to it. The rows are added before the control is created, so the control starts out mirroring
    // a filled model. IPAddrTxt lists the same six names, so a click can point it at the row's
    // name.
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = test::plain_window_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QzLineListTestFrame";
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        // Its result is not checked. In later tests the class already exists, this call fails, and
        // CreateWindowExW keeps using the class registered first.
        RegisterClassW(&wc);
        frame = CreateWindowExW(0, L"QzLineListTestFrame", L"vt1", WS_OVERLAPPEDWINDOW, 10, 10, 420, 260, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
        // A skip inside SetUp still runs TearDown, with model and control still null; this is why
        // TearDown checks frame.
        if (!frame) GTEST_SKIP() << "no window could be created (no display)";
        clipboard.set_owner(frame);
        model = std::make_unique<LineList>(state, form, mapper, &clipboard);
        // Counts connect requests so the tests can tell a plain choice from a connection.
        model->ops.connect = [this] { ++connects; };
        // Each row lands in a different delay band checked by the paint test: 90, 250, 280 and 400
        // are numbers, one delay is a non-numeric text and one is NA.
        const char* rows[][3] = {{"香港1", "90", "100%"}, {"香港2", "250", "95%"}, {"美国1", "280", "80%"},
                                 {"美国2", "400", "70%"}, {"日本1", "禁ping", "60%"}, {"日本2", "NA", "50%"}};
        for (auto& r : rows) {
            ps p;
            p.name = r[0];
            p.delay = r[1];
            p.onlinerate = r[2];
            model->add_row(p);
        }
        form.IPAddrTxt.items = {"香港1", "香港2", "美国1", "美国2", "日本1", "日本2"};
        form.IPAddrTxt.index = 0;
        form.IPAddrTxt.text = "香港1";
        // The control is created only after the rows exist, so creation itself must fill the list
        // view.
        control = std::make_unique<win32::LineListControl>(*model);
        const auto font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
        // The same stock font goes to both font parameters. The 400 by 220 rectangle holds the 355
        // pixels of columns and six 20-pixel rows.
        ASSERT_TRUE(control->create(frame, 100, 0, 0, 400, 220, font, font));
        // SW_SHOWNOACTIVATE shows the window without taking focus from whatever runs the tests.
        ShowWindow(frame, SW_SHOWNOACTIVATE);
        UpdateWindow(frame);
    }
    void TearDown() override {
        // The control is released while the frame and its child windows still exist; the frame is
        // destroyed afterwards.
        control.reset();
        if (frame) DestroyWindow(frame);
    }
    // Reads one cell through LVM_GETITEMTEXTW into a 64-character buffer. Longer texts come back
    // cut.
    std::wstring cell(int item, int sub) {
        wchar_t buf[64] = {};
        LVITEMW it{};
        it.iSubItem = sub;
        it.pszText = buf;
        it.cchTextMax = 64;
        SendMessageW(control->list_view(), LVM_GETITEMTEXTW, item, reinterpret_cast<LPARAM>(&it));
        return buf;
    }
    // Sends the host the WM_NOTIFY a list view would send for a click, double-click or Enter, with
    // control id 1.
    void notify(UINT code, int item, int sub = 0) {
        NMITEMACTIVATE nm{};
        nm.hdr.hwndFrom = control->list_view();
        nm.hdr.idFrom = 1;
        nm.hdr.code = code;
        nm.iItem = item;
        nm.iSubItem = sub;
        SendMessageW(control->host(), WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&nm));
    }
    // Returns 1 for an up arrow on the header column, -1 for a down arrow and 0 for none.
    int arrow(int column) {
        HDITEMW hd{};
        hd.mask = HDI_FORMAT;
        Header_GetItem(control->header(), column, &hd);
        if (hd.fmt & HDF_SORTUP) return 1;
        if (hd.fmt & HDF_SORTDOWN) return -1;
        return 0;
    }

    ClientState state;
    MainForm form;
    test::SameText mapper;
    win32::ClipboardWin32 clipboard;
    // Held by pointer so it can be built in SetUp from the fields above, which it refers to.
    std::unique_ptr<LineList> model;
    std::unique_ptr<win32::LineListControl> control;
    HWND frame = nullptr;
    // Incremented by the model's connect operation.
    int connects = 0;
};

// The three widths add up to 355, the bitmap width the paint test uses. At the start the arrow
// points up on column 1 only.
TEST_F(LineListControlTest, MirrorsRowsColumnsAndHeader) {
    HWND lv = control->list_view();
    EXPECT_EQ(ListView_GetItemCount(lv), 6);
    EXPECT_EQ(cell(0, 0), L"香港1");
    EXPECT_EQ(cell(1, 1), L"250");
    EXPECT_EQ(cell(4, 1), L"禁ping");
    EXPECT_EQ(cell(2, 2), L"80%");
    EXPECT_EQ(ListView_GetColumnWidth(lv, 0), 200);
    EXPECT_EQ(ListView_GetColumnWidth(lv, 1), 80);
    EXPECT_EQ(ListView_GetColumnWidth(lv, 2), 75);
    RECT hr{};
    GetWindowRect(control->header(), &hr);
    EXPECT_EQ(hr.bottom - hr.top, 22);
    RECT ir{};
    ListView_GetItemRect(lv, 0, &ir, LVIR_BOUNDS);
    EXPECT_EQ(ir.bottom - ir.top, 20);
    EXPECT_EQ(arrow(1), 1);
    EXPECT_EQ(arrow(0), 0);
    const DWORD ex = ListView_GetExtendedListViewStyle(lv);
    EXPECT_TRUE(ex & LVS_EX_FULLROWSELECT);
    EXPECT_TRUE(ex & LVS_EX_HEADERDRAGDROP);
}

// Column 0 is not the current sort column, so a click there starts a descending sort on it. The
// arrow leaves column 1, and the highest name moves to the top.
TEST_F(LineListControlTest, HeaderClickSortsAndMovesTheArrow) {
    NMLISTVIEW nm{};
    nm.hdr.hwndFrom = control->list_view();
    nm.hdr.code = LVN_COLUMNCLICK;
    nm.iItem = -1;
    nm.iSubItem = 0;
    SendMessageW(control->host(), WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&nm));
    EXPECT_EQ(form.vt1.sort_column, 0);
    EXPECT_FALSE(form.vt1.sort_ascending);
    EXPECT_EQ(arrow(0), -1);
    EXPECT_EQ(arrow(1), 0);
    EXPECT_EQ(cell(0, 0), L"香港2");   // name descending
}

// Every notification also runs after_handler, so three notifications give after == 3. A click or
// double-click only chooses a row and updates IPAddrTxt and linelabel. Only Enter, sent with no
// item, connects.
TEST_F(LineListControlTest, ClicksChooseAndEnterConnects) {
    int after = 0;
    control->after_handler = [&] { ++after; };
    notify(NM_CLICK, 2);
    EXPECT_EQ(form.vt1.focused, form.vt1.rows[2]);
    EXPECT_EQ(form.IPAddrTxt.text, "美国1");
    EXPECT_EQ(form.linelabel.text, "当前节点：美国1");
    EXPECT_EQ(ListView_GetNextItem(control->list_view(), -1, LVNI_FOCUSED), 2);
    notify(NM_DBLCLK, 1);
    EXPECT_EQ(form.IPAddrTxt.text, "香港2");
    EXPECT_EQ(connects, 0);
    notify(NM_RETURN, -1);
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(after, 3);
}

// A right-button press on another row leaves both the model's focus and the list view's focus on
// row 0. The menu then acts on row 0.
TEST_F(LineListControlTest, RightClickKeepsTheFocusAndTheMenuCopiesTheSelector) {
    notify(NM_CLICK, 0);
    RECT ir{};
    ListView_GetItemRect(control->list_view(), 3, &ir, LVIR_BOUNDS);
    SendMessageW(control->list_view(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(ir.left + 30, ir.top + 5));
    EXPECT_EQ(form.vt1.focused, form.vt1.rows[0]);
    EXPECT_EQ(ListView_GetNextItem(control->list_view(), -1, LVNI_FOCUSED), 0);
    // The menu commands are called directly, without opening the popup menu.
    control->menu_command(win32::LineListControl::kMenuCopyName);
    ASSERT_TRUE(OpenClipboard(frame));
    HANDLE h = GetClipboardData(CF_UNICODETEXT);
    // An empty clipboard gives a null handle, which is read as empty text instead of being locked.
    std::wstring text = h ? static_cast<const wchar_t*>(GlobalLock(h)) : L"";
    if (h) GlobalUnlock(h);
    CloseClipboard();
    EXPECT_EQ(text, L"香港1");
    control->menu_command(win32::LineListControl::kMenuConnect);
    EXPECT_EQ(connects, 1);
}

// Paints every row into a bitmap and reads the cell backgrounds back.
TEST_F(LineListControlTest, RowsArePaintedWithTheDelayColours) {
    model->focus(form.vt1.rows[5]);   // the unmeasured row, focused: light blue
    control->refresh();
    // 355 is 200 + 80 + 75, the three column widths; 120 is six rows of 20 pixels.
    const int width = 355, height = 20 * 6;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    // A negative height makes the section top-down, so bitmap row y sits at memory row y.
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bmp);
    for (int i = 0; i < 6; ++i) {
        RECT r{0, i * 20, width, i * 20 + 20};
        // Each row is drawn into its own 20-pixel band of the bitmap.
        control->draw_row(dc, i, r, false);
    }
    // Makes sure pending GDI drawing has reached the bits before they are read.
    GdiFlush();
    // A 32-bit DIB stores each pixel as blue, green, red. For example, bytes 0x10, 0x20, 0x30 come
    // back as 0x302010.
    auto px = [&](int x, int y) {
        const auto* p = static_cast<const std::uint8_t*>(bits) + (static_cast<std::size_t>(y) * width + x) * 4;
        return static_cast<Rgb>(p[2] << 16 | p[1] << 8 | p[0]);
    };
    // A point inside the delay column's cell, clear of the text.
    const int x = 200 + 75, y0 = 10;
    // x = 275 falls in the delay column (200 to 280), and y0 = 10 is the middle of row 0.
    EXPECT_EQ(px(x, y0 + 0 * 20), kDelay200Background);
    EXPECT_EQ(px(x, y0 + 1 * 20), kDelay250Background);
    EXPECT_EQ(px(x, y0 + 2 * 20), kDelay300Background);
    EXPECT_EQ(px(x, y0 + 3 * 20), kDelaySlowBackground);
    EXPECT_EQ(px(x, y0 + 4 * 20), kFailureBackground);
    EXPECT_EQ(px(x, y0 + 5 * 20), kFocusedRowBackground);
    // x = 195 is in the name column, 5 pixels left of its edge, and row 0 has the same colour
    // there.
    EXPECT_EQ(px(195, y0), kDelay200Background);   // every column alike
    // Keep a picture of the rows for a person to look at.
    if (const char* out = std::getenv("QZ_LINE_LIST_BMP")) {
        if (FILE* f = std::fopen(out, "wb")) {
            BITMAPFILEHEADER fh{};
            fh.bfType = 0x4D42;
            // 14 bytes of file header plus 40 bytes of info header put the pixels at offset 54.
            fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
            // 54 + 355 × 120 × 4 = 170454 bytes.
            fh.bfSize = fh.bfOffBits + static_cast<DWORD>(width * height * 4);
            // The header keeps the negative height, so the file is top-down like the memory.
            BITMAPINFOHEADER ih = bi.bmiHeader;
            std::fwrite(&fh, sizeof fh, 1, f);
            std::fwrite(&ih, sizeof ih, 1, f);
            std::fwrite(bits, 4, static_cast<std::size_t>(width * height), f);
            std::fclose(f);
        }
    }
    // Keeps the window up for a screenshot of the real control.
    if (const char* hold = std::getenv("QZ_LINE_LIST_HOLD_MS")) {
        // A non-numeric value gives atoi 0, and the loop is skipped.
        const DWORD until = GetTickCount() + static_cast<DWORD>(std::atoi(hold));
        while (GetTickCount() < until) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            Sleep(10);
        }
    }
    // The old bitmap is selected back first, because a bitmap still selected into a DC cannot be
    // deleted.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
}

}  // namespace
}  // namespace qz
