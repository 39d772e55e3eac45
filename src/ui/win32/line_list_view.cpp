/*
 * Shows the line list as an owner-data, owner-drawn report list view inside a host child window,
 * drawing each row from the LineList model's view and passing clicks, Enter, header clicks and
 * context-menu commands to the model. The host receives the list's WM_MEASUREITEM, WM_DRAWITEM and
 * WM_NOTIFY and hands them to draw_row and on_notify, while subclasses on the list and its header
 * change right-click behaviour and fix the header height. create must run first; until list_
 * exists, refresh and rescale return at once. Clicks, Enter and menu commands call before_handler
 * before the model's handler and handled (refresh, then after_handler) after it.
 */
#include "ui/win32/line_list_view.hpp"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

namespace qz::win32 {

namespace {

constexpr wchar_t kHostClass[] = L"QzLineListHost";
// Passed to SetWindowSubclass and RemoveWindowSubclass for both the list and its header; the id
// must match in both calls or the subclass is never removed.
constexpr UINT_PTR kSubclassId = 0x7174;
constexpr COLORREF kGridColour = RGB(0xE3, 0xE3, 0xE3);

// The first call measures the UTF-16 length and the second fills a string of that size; empty
// input returns before either call.
std::wstring to_wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// Rgb holds red in bits 16-23, green in 8-15 and blue in 0-7, so 0x3366CC becomes RGB(0x33, 0x66,
// 0xCC).
COLORREF colorref(Rgb rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// The selection colour blended over the background with the blend factor.
COLORREF blended(COLORREF under) {
    // Each channel is a weighted mean out of 255: with a = 128, a selection channel of 0 over a
    // background channel of 255 gives (0*128 + 255*127) / 255 = 127.
    const COLORREF over = colorref(kLineListSelectionColour);
    const int a = kLineListSelectionBlend;
    auto mix = [&](int o, int u) { return (o * a + u * (255 - a)) / 255; };
    return RGB(mix(GetRValue(over), GetRValue(under)), mix(GetGValue(over), GetGValue(under)),
               mix(GetBValue(over), GetBValue(under)));
}

void fill(HDC dc, const RECT& r, COLORREF c) {
    const Brush b(CreateSolidBrush(c));
    FillRect(dc, &r, b.get());
}

}  // namespace

// The captions of the three popup items, in the order show_menu appends them: single test,
// connect, copy name.
LineListControl::LineListControl(LineList& list) : list_model_(list) {
    menu_captions[0] = L"单个测速";
    menu_captions[1] = L"启用连接";
    menu_captions[2] = L"复制线路名称";
}

// The destructor body runs before the members are destroyed, so the host and its list view go
// while font_ and bold_ still exist.
LineListControl::~LineListControl() {
    host_.destroy();   // with the list view, before its fonts go
}

HWND LineListControl::header() const { return list_ ? ListView_GetHeader(list_) : nullptr; }

// The host is made and dpi_ set before the list exists, because the list asks its parent, the
// host, for the row height during CreateWindowExW, and the host scales that height by dpi_.
// GetDpiForWindow gives 0 on failure, hence the fallback to 96.
bool LineListControl::create(HWND parent, int id, int x, int y, int width, int height) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    if (!host_.make(parent, id, x, y, width, height)) return false;
    dpi_ = GetDpiForWindow(parent);
    if (dpi_ == 0) dpi_ = 96;
    fonts_from(parent);
    // The row height is asked for (WM_MEASUREITEM) while the list is created.
    list_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_OWNERDRAWFIXED |
                                LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                            0, 0, width, height, host(), reinterpret_cast<HMENU>(1), GetModuleHandleW(nullptr), nullptr);
    if (!list_) return false;
    SendMessageW(list_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP | LVS_EX_DOUBLEBUFFER);
    const auto& view = list_model_.view();
    // Widths are scaled from 96 DPI, so a width of 120 becomes 180 at 144 DPI; columns_ keeps each
    // caption alive because pszText must point to writable memory.
    for (int c = 0; c < 3; ++c) {
        columns_[c] = to_wide(view.columns[c].text);
        LVCOLUMNW col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM | LVCF_FMT;
        col.fmt = LVCFMT_LEFT;
        col.cx = MulDiv(kLineListColumnWidths[c], static_cast<int>(dpi_), 96);
        col.pszText = columns_[c].data();
        col.iSubItem = c;
        ListView_InsertColumn(list_, c, &col);
    }
    SetWindowSubclass(list_, list_subclass, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
    if (HWND h = header()) {
        SetWindowSubclass(h, header_subclass, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
        // Apply the header height at once.
        RECT rc;
        // A resize to the same size changes nothing, so the list is widened by one pixel and then
        // put back, which makes it lay its header out again through header_subclass.
        GetClientRect(list_, &rc);
        SetWindowPos(list_, nullptr, 0, 0, rc.right + 1, rc.bottom, SWP_NOMOVE | SWP_NOZORDER);
        SetWindowPos(list_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
    }
    refresh();
    return true;
}

// Does nothing without a list, for a DPI of 0 or for an unchanged DPI. Column widths are scaled
// from their current values, so a column of 150 at 96 DPI becomes 225 at 144, and the user's own
// widths are kept in proportion.
void LineListControl::rescale(UINT dpi) {
    if (!list_ || dpi == 0 || dpi == dpi_) return;
    const UINT old = dpi_;
    dpi_ = dpi;
    fonts_from(GetParent(host()));
    // A new font makes the list ask for its row height again.
    SendMessageW(list_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), TRUE);
    for (int c = 0; c < 3; ++c) {
        const int width = ListView_GetColumnWidth(list_, c);
        ListView_SetColumnWidth(list_, c, MulDiv(width, static_cast<int>(dpi), static_cast<int>(old)));
    }
}

// Uses the source window's font when it has one, and otherwise the system message font at dpi_ (or
// unscaled if the per-DPI query fails). The weight is then forced, so the plain and bold fonts
// share one face and size.
void LineListControl::fonts_from(HWND source) {
    HFONT base = reinterpret_cast<HFONT>(SendMessageW(source, WM_GETFONT, 0, 0));
    LOGFONTW lf{};
    if (!base || !GetObjectW(base, sizeof lf, &lf)) {
        // The message font at the list's DPI.
        NONCLIENTMETRICSW ncm{};
        ncm.cbSize = sizeof ncm;
        if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0, dpi_))
            SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
        lf = ncm.lfMessageFont;
    }
    lf.lfWeight = FW_NORMAL;
    font_.reset(CreateFontIndirectW(&lf));
    lf.lfWeight = FW_BOLD;
    bold_.reset(CreateFontIndirectW(&lf));
}

void LineListControl::refresh() {
    if (!list_) return;
    const auto& view = list_model_.view();
    const int count = static_cast<int>(view.rows.size());
    // Only a changed count is set; LVSICF_NOSCROLL keeps the scroll position, and the
    // InvalidateRect at the end repaints every row anyway.
    if (ListView_GetItemCount(list_) != count)
        ListView_SetItemCountEx(list_, count, LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
    if (HWND h = header()) {
        for (int c = 0; c < 3; ++c) {
            HDITEMW item{};
            item.mask = HDI_FORMAT | HDI_TEXT;
            std::wstring caption = to_wide(view.columns[c].text);
            if (caption != columns_[c]) columns_[c] = caption;
            item.pszText = columns_[c].data();
            // The current format is read first so that only the sort-arrow bits change: with
            // sort_column 1 ascending, column 1 gets HDF_SORTUP and columns 0 and 2 lose any
            // arrow.
            Header_GetItem(h, c, &item);
            item.mask = HDI_FORMAT | HDI_TEXT;
            item.pszText = columns_[c].data();
            item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
            if (c == view.sort_column) item.fmt |= view.sort_ascending ? HDF_SORTUP : HDF_SORTDOWN;
            Header_SetItem(h, c, &item);
        }
    }
    EnableWindow(list_, view.enabled);
    // SW_SHOWNA shows the host without activating it.
    ShowWindow(host(), view.visible ? SW_SHOWNA : SW_HIDE);
    sync_focus();
    InvalidateRect(list_, nullptr, FALSE);
}

// The row index of view.focused, or -1 when it is null or not among the rows. The list changes
// only when its focused row differs or that row is not selected. syncing_ makes on_notify ignore
// the LVN_ITEMCHANGED these calls raise, so they do not call focus back into the model.
void LineListControl::sync_focus() {
    const auto& view = list_model_.view();
    int index = -1;
    if (view.focused) {
        const auto it = std::find(view.rows.begin(), view.rows.end(), view.focused);
        if (it != view.rows.end()) index = static_cast<int>(it - view.rows.begin());
    }
    syncing_ = true;
    const int current = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
    if (index != current || (index >= 0 && !ListView_GetItemState(list_, index, LVIS_SELECTED))) {
        ListView_SetItemState(list_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
        if (index >= 0) {
            ListView_SetItemState(list_, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        }
    }
    syncing_ = false;
}

void LineListControl::handled() {
    refresh();
    if (after_handler) after_handler();
}

// An unknown id returns before handled, so neither refresh nor after_handler runs, although
// before_handler already did.
void LineListControl::menu_command(UINT id) {
    if (before_handler) before_handler();
    switch (id) {
        case kMenuSingleTest: list_model_.N17Click(); break;
        case kMenuConnect: list_model_.N18Click(); break;
        case kMenuCopyName: list_model_.N19Click(); break;
        default: return;
    }
    handled();
}

// With TPM_RETURNCMD the chosen id is returned instead of posted, and 0 means the menu was
// dismissed. The inner block destroys the menu before the command runs.
void LineListControl::show_menu(int x, int y) {
    UINT chosen = 0;
    {
        const Menu menu(CreatePopupMenu());
        AppendMenuW(menu.get(), MF_STRING, kMenuSingleTest, menu_captions[0].c_str());
        AppendMenuW(menu.get(), MF_STRING, kMenuConnect, menu_captions[1].c_str());
        AppendMenuW(menu.get(), MF_STRING, kMenuCopyName, menu_captions[2].c_str());
        chosen = static_cast<UINT>(
            TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, x, y, 0, host(), nullptr));
    }
    if (chosen) menu_command(chosen);
}

// Indexes outside the model's rows are skipped. Selected rows get a background blended toward the
// selection colour, plus a frame in the full colour drawn after the text. The model's paint
// decides the font's weight and colour and any cell background.
void LineListControl::draw_row(HDC dc, int index, const RECT& row_rect, bool selected) {
    const auto& view = list_model_.view();
    if (index < 0 || index >= static_cast<int>(view.rows.size())) return;
    const ps& row = *view.rows[static_cast<std::size_t>(index)];
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    fill(dc, row_rect, selected ? blended(window) : window);
    const CellPaint paint = list_model_.paint(row);
    SetBkMode(dc, TRANSPARENT);
    const SelectedObject row_font(dc, paint.bold ? bold_.get() : font_.get());
    SetTextColor(dc, paint.font_colour ? colorref(*paint.font_colour) : GetSysColor(COLOR_WINDOWTEXT));
    for (int c = 0; c < 3; ++c) {
        RECT cell{};
        // For sub-item 0, LVIR_BOUNDS would give the whole row, so LVIR_LABEL is asked for
        // instead.
        if (c == 0) {
            // Column 0's cell: its header item, shifted with the scroll position.
            ListView_GetSubItemRect(list_, index, 0, LVIR_LABEL, &cell);
        } else {
            ListView_GetSubItemRect(list_, index, c, LVIR_BOUNDS, &cell);
        }
        cell.top = row_rect.top;
        cell.bottom = row_rect.bottom;
        // The text rectangle is the cell less 4 px either side; its background
        // is painted widened by those 4 px again, so the whole cell.
        if (paint.background) {
            RECT bg = cell;
            // The cell colour stops one pixel short of the row's top and bottom edges.
            bg.top += 1;
            bg.bottom -= 1;
            fill(dc, bg, colorref(*paint.background));
        }
        RECT text = cell;
        text.left += kCellPaintWidening;
        text.right -= kCellPaintWidening;
        const std::wstring w = to_wide(vt1GetText(row, c));
        // DT_NOPREFIX shows '&' literally, and DT_END_ELLIPSIS cuts a long text with an ellipsis.
        DrawTextW(dc, w.c_str(), static_cast<int>(w.size()), &text,
                  DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    if (selected) {
        const Brush border(CreateSolidBrush(colorref(kLineListSelectionColour)));
        FrameRect(dc, &row_rect, border.get());
    }
    // Horizontal grid line.
    const Pen pen(CreatePen(PS_SOLID, 1, kGridColour));
    const SelectedObject grid(dc, pen.get());   // put back before the pen goes
    // RECT bottoms are exclusive, so the line runs along the row's last pixel row, bottom - 1.
    MoveToEx(dc, row_rect.left, row_rect.bottom - 1, nullptr);
    LineTo(dc, row_rect.right, row_rect.bottom - 1);
}

// Only the list's own notifications are answered; all others return 0.
LRESULT LineListControl::on_notify(NMHDR* hdr) {
    if (hdr->hwndFrom != list_) return 0;
    auto& view = list_model_.view();
    switch (hdr->code) {
        case LVN_GETDISPINFOW: {
            auto* info = reinterpret_cast<NMLVDISPINFOW*>(hdr);
            const int i = info->item.iItem;
            // At most cchTextMax - 1 characters are copied, followed by a terminator: with a
            // buffer of 5 and an 8-character text, 4 characters and a NUL are written.
            if ((info->item.mask & LVIF_TEXT) && i >= 0 && i < static_cast<int>(view.rows.size()) &&
                info->item.cchTextMax > 0) {
                text_buffer_ = to_wide(vt1GetText(*view.rows[static_cast<std::size_t>(i)], info->item.iSubItem));
                const std::size_t n = std::min<std::size_t>(text_buffer_.size(),
                                                            static_cast<std::size_t>(info->item.cchTextMax - 1));
                std::copy_n(text_buffer_.c_str(), n, info->item.pszText);
                info->item.pszText[n] = L'\0';
            }
            return 0;
        }
        case LVN_ITEMCHANGED: {
            // The keyboard moves the focus too; a click arrives here first.
            auto* nm = reinterpret_cast<NMLISTVIEW*>(hdr);
            // Acts only when an item newly gains the focus; changes made by sync_focus, changes
            // with no item, and changes that keep or lose the focus are ignored.
            if (syncing_ || nm->iItem < 0 || !(nm->uNewState & LVIS_FOCUSED) || (nm->uOldState & LVIS_FOCUSED))
                return 0;
            if (nm->iItem < static_cast<int>(view.rows.size()))
                list_model_.focus(view.rows[static_cast<std::size_t>(nm->iItem)]);
            return 0;
        }
        // A click on empty space (iItem -1) leaves the model's focus alone but still runs the
        // model's click handler and handled.
        case NM_CLICK:
        case NM_DBLCLK: {
            auto* nm = reinterpret_cast<NMITEMACTIVATE*>(hdr);
            if (before_handler) before_handler();
            if (nm->iItem >= 0 && nm->iItem < static_cast<int>(view.rows.size()))
                list_model_.focus(view.rows[static_cast<std::size_t>(nm->iItem)]);
            if (hdr->code == NM_CLICK) list_model_.vt1Click();
            else list_model_.vt1DblClick();
            handled();
            return 0;
        }
        case NM_RETURN:
            if (before_handler) before_handler();
            // Enter reaches the model as the key '\r'.
            list_model_.vt1KeyPress('\r');
            handled();
            return 0;
        case LVN_COLUMNCLICK: {
            auto* nm = reinterpret_cast<NMLISTVIEW*>(hdr);
            // handled refreshes afterwards, so the header arrows follow whatever sort the model
            // chose.
            list_model_.vt1HeaderClick(nm->iSubItem);
            handled();
            return 0;
        }
        default:
            return 0;
    }
}

bool LineListControl::Host::make(HWND parent, int id, int x, int y, int width, int height) {
    // COLOR_WINDOW + 1 is the Win32 form for a system-colour background brush; WS_CLIPCHILDREN
    // keeps the host's painting off the list.
    register_class(kHostClass, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    return create_window(0, kHostClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, x, y, width, height, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id))) != nullptr;
}

bool LineListControl::Host::on_message(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    switch (msg) {
        case WM_MEASUREITEM: {
            auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
            if (mi->CtlType != ODT_LISTVIEW) return false;
            // The row height is scaled from 96 DPI: a height of 20 becomes 25 at 120 DPI. Other
            // owner-drawn kinds return false and get default handling.
            mi->itemHeight = static_cast<UINT>(MulDiv(kLineListRowHeight, static_cast<int>(owner_.dpi_), 96));
            result = TRUE;
            return true;
        }
        case WM_DRAWITEM: {
            auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
            if (di->CtlType != ODT_LISTVIEW) return false;
            const bool selected = (di->itemState & ODS_SELECTED) != 0;
            owner_.draw_row(di->hDC, static_cast<int>(di->itemID), di->rcItem, selected);
            result = TRUE;
            return true;
        }
        case WM_NOTIFY:
            result = owner_.on_notify(reinterpret_cast<NMHDR*>(lp));
            return true;
        case WM_SIZE:
            // The list always fills the host's client area; LOWORD and HIWORD give the new client
            // width and height.
            if (owner_.list_) MoveWindow(owner_.list_, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
            result = 0;
            return true;
        default:
            return false;
    }
}

LRESULT CALLBACK LineListControl::list_subclass(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR ref) {
    auto* self = reinterpret_cast<LineListControl*>(ref);
    switch (msg) {
        // Handling the button-down here keeps the list's default handling, which would select the
        // row, from running.
        case WM_RBUTTONDOWN:
            // A right click neither focuses nor selects a row.
            SetFocus(hwnd);
            return 0;
        case WM_RBUTTONUP: {
            POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            ClientToScreen(hwnd, &pt);
            self->show_menu(pt.x, pt.y);
            return 0;
        }
        case WM_CONTEXTMENU: {
            int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
            // A keyboard request carries -1, -1, so the menu opens 20 pixels inside the list's
            // top-left corner, in screen coordinates.
            if (x == -1 && y == -1) {   // from the keyboard
                RECT rc;
                GetWindowRect(hwnd, &rc);
                x = rc.left + 20;
                y = rc.top + 20;
            }
            self->show_menu(x, y);
            return 0;
        }
        case WM_NCDESTROY:
            // The subclass is removed during the window's last message, and the message is still
            // passed on.
            RemoveWindowSubclass(hwnd, list_subclass, kSubclassId);
            break;
        default:
            break;
    }
    return DefSubclassProc(hwnd, msg, wp, lp);
}

LRESULT CALLBACK LineListControl::header_subclass(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
    if (msg == HDM_LAYOUT) {
        // The default layout runs first; then the header is given kLineListHeaderHeight and the
        // rows start just below it, so a header at y 0 with height 30 puts the rows at 30.
        const LRESULT r = DefSubclassProc(hwnd, msg, wp, lp);
        auto* layout = reinterpret_cast<HDLAYOUT*>(lp);
        if (layout && layout->prc && layout->pwpos) {
            layout->pwpos->cy = kLineListHeaderHeight;
            layout->prc->top = layout->pwpos->y + kLineListHeaderHeight;
        }
        return r;
    }
    if (msg == WM_NCDESTROY) RemoveWindowSubclass(hwnd, header_subclass, kSubclassId);
    return DefSubclassProc(hwnd, msg, wp, lp);
}

// The clipboard must be emptied before SetClipboardData can place data on it. On any failure the
// block stays with GlobalMemory, which frees it.
bool set_clipboard_text(HWND owner, std::string_view utf8) {
    const std::wstring w = to_wide(utf8);
    const ClipboardSession clipboard(owner);
    if (!clipboard.open()) return false;
    bool ok = false;
    if (EmptyClipboard()) {
        // The size counts the terminator: "abc" needs 4 * sizeof(wchar_t) = 8 bytes.
        const SIZE_T bytes = (w.size() + 1) * sizeof(wchar_t);
        if (GlobalMemory mem{GlobalAlloc(GMEM_MOVEABLE, bytes)}) {
            bool copied = false;
            if (const LockedGlobal p(mem.get()); p) {
                std::copy_n(w.c_str(), w.size() + 1, static_cast<wchar_t*>(p.get()));
                copied = true;
            }
            // The clipboard owns the block once it took it.
            ok = copied && SetClipboardData(CF_UNICODETEXT, mem.get()) != nullptr;
            if (ok) mem.release();
        }
    }
    return ok;
}

}  // namespace qz::win32
