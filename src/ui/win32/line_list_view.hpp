#pragma once
// The line list `vt1` as a Win32 control: a report-style list view (owner
// data, owner drawn) inside a small host window of its own, so that the main
// window only creates it, places it and calls refresh() after every handler.
//
// - columns 200/80/75 px, rows 20 px, header 22 px; columns can be resized,
//   auto-sized on a divider double-click and dragged to new positions;
// - each cell's background and font come from the core's painting choice;
//   the selected row is a blended #376D7D rectangle with a border, no focus
//   rectangle, horizontal grid lines;
// - the header shows the sort arrow of the model's sort column;
// - a left click focuses the row and runs vt1Click, a double click
//   vt1DblClick, Enter vt1KeyPress, a header click vt1HeaderClick;
// - a right click opens the popup menu `linemenu` without moving the focus.
#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "catalogue/line_list.hpp"
#include "platform/win32/handles.hpp"
#include "ports/ui.hpp"
#include "ui/win32/window_base.hpp"

namespace qz::win32 {

class LineListControl {
public:
    explicit LineListControl(LineList& list);
    ~LineListControl();
    LineListControl(const LineListControl&) = delete;
    LineListControl& operator=(const LineListControl&) = delete;

    // Creates the host window (a child of parent) and the list view in it.
    bool create(HWND parent, int id, int x, int y, int width, int height);
    HWND host() const { return host_.hwnd(); }
    HWND list_view() const { return list_; }
    HWND header() const;

    // Mirrors the model: row count, column captions, the sort arrow, the
    // focused row, the enabled state; repaints.
    void refresh();
    // The window moved to a monitor with another DPI: fonts, row height and
    // column widths follow (create() takes the parent's DPI).
    void rescale(UINT dpi);

    // Runs after every handler the control called (the host refreshes the
    // rest of the window: the line selector and the status label change).
    std::function<void()> after_handler;
    // Runs before every handler the control calls (the host copies what the
    // user typed and chose into the forms: the menu acts on the line selector).
    std::function<void()> before_handler;

    // Popup menu captions (N17, N18, N19), set for the current language.
    std::wstring menu_captions[3];

    // The painting of one row into a device context, as WM_DRAWITEM does it.
    void draw_row(HDC dc, int index, const RECT& row_rect, bool selected);

    // Menu command identifiers of `linemenu`.
    static constexpr UINT kMenuSingleTest = 0x5117;
    static constexpr UINT kMenuConnect = 0x5118;
    static constexpr UINT kMenuCopyName = 0x5119;
    // Runs a menu command as if chosen from the popup menu.
    void menu_command(UINT id);

private:
    // The host window, a child of the main window holding the list view: the
    // rows' measuring and drawing and the list's notifications arrive here.
    class Host final : public ui::WindowBase {
    public:
        explicit Host(LineListControl& owner) : owner_(owner) {}
        bool make(HWND parent, int id, int x, int y, int width, int height);
        using WindowBase::destroy;

    private:
        bool on_message(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
        LineListControl& owner_;
    };
    static LRESULT CALLBACK list_subclass(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR self);
    static LRESULT CALLBACK header_subclass(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR self);
    LRESULT on_notify(NMHDR* hdr);
    void show_menu(int x, int y);
    void fonts_from(HWND source);
    void sync_focus();
    void handled();

    LineList& list_model_;
    Host host_{*this};
    HWND list_ = nullptr;
    Font font_;   // the list view uses it: the view is destroyed first
    Font bold_;
    UINT dpi_ = 96;
    bool syncing_ = false;
    std::wstring columns_[3];
    std::wstring text_buffer_;
};

// The clipboard as plain text (CF_UNICODETEXT), owned by `owner`.
bool set_clipboard_text(HWND owner, std::string_view utf8);

class ClipboardWin32 : public Clipboard {
public:
    explicit ClipboardWin32(HWND owner = nullptr) : owner_(owner) {}
    void set_owner(HWND owner) { owner_ = owner; }
    void set_text(std::string_view text) override { set_clipboard_text(owner_, text); }

private:
    HWND owner_;
};

}  // namespace qz::win32
