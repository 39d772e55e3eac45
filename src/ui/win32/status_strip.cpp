#include "ui/win32/status_strip.hpp"

#include <algorithm>
#include <numeric>
#include <string>

#include <commctrl.h>

#include "platform/win32/handles.hpp"
#include "ui/win32/wide.hpp"

namespace qz::ui {

namespace {

std::wstring text_of(HWND hwnd) {
    std::wstring s(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    s.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, s.data(), static_cast<int>(s.size()))));
    return s;
}

int text_width(HWND label, const std::wstring& text) {
    if (text.empty()) return 0;
    const win32::WindowDc dc(label);
    // The label's own font, which it keeps.
    const win32::SelectedObject font(dc.get(), reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
    RECT r{0, 0, 0, 0};
    DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    return r.right - r.left;
}

}  // namespace

namespace {

// The widths when the texts alone are too wide: the widest cut to the
// largest common width that fits `room`.
void cut_widest(std::span<const int> needed, const std::vector<std::size_t>& which, long long room,
                std::vector<int>& widths) {
    std::vector<int> sorted;
    for (std::size_t i : which) sorted.push_back(needed[i]);
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    long long below = 0;   // the sum of the texts narrower than the cut
    int cut = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const long long c = std::max(0LL, room - below) / static_cast<long long>(n - i);
        if (c <= sorted[i]) {
            cut = static_cast<int>(c);
            break;
        }
        below += sorted[i];
    }
    for (std::size_t i : which) widths[i] = std::min(needed[i], cut);
}

}  // namespace

std::vector<int> strip_widths(std::span<const int> needed, std::span<const int> designed, int available, int gap,
                              const std::vector<bool>& firm) {
    const std::size_t n = needed.size();
    std::vector<int> widths(n, 0);
    if (n == 0) return widths;
    const int room = std::max(0, available - gap * static_cast<int>(n - 1));
    std::vector<int> want(n);
    for (std::size_t i = 0; i < n; ++i) want[i] = std::max(needed[i], i < designed.size() ? designed[i] : 0);
    const long long sum_want = std::accumulate(want.begin(), want.end(), 0LL);
    const long long sum_needed = std::accumulate(needed.begin(), needed.end(), 0LL);
    if (sum_want <= room) return want;
    if (sum_needed <= room) {
        // Each text fits; the room left goes to the labels narrower than
        // designed, in proportion to what they miss.
        const long long spare = room - sum_needed;
        const long long missing = sum_want - sum_needed;
        for (std::size_t i = 0; i < n; ++i)
            widths[i] = needed[i] + static_cast<int>(spare * (want[i] - needed[i]) / missing);
        return widths;
    }
    // The firm labels keep their room when the others can give it; the
    // widest of the others are cut to the largest common width that fits.
    std::vector<std::size_t> others, all;
    long long firm_sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        all.push_back(i);
        if (i < firm.size() && firm[i]) firm_sum += needed[i];
        else others.push_back(i);
    }
    if (firm_sum > 0 && firm_sum <= room && !others.empty()) {
        for (std::size_t i = 0; i < n; ++i) widths[i] = needed[i];
        cut_widest(needed, others, room - firm_sum, widths);
        return widths;
    }
    cut_widest(needed, all, room, widths);
    return widths;
}

StatusStrip::StatusStrip(HWND parent, std::vector<Label> labels, int x96, int right96, int gap96)
    : parent_(parent), labels_(std::move(labels)), shown_(labels_.size()), x96_(x96), right96_(right96),
      gap96_(gap96) {
    tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent_, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    for (const Label& l : labels_) {
        // The labels take the mouse, for the tool tip of a cut text.
        if (l.hwnd) SetWindowLongPtrW(l.hwnd, GWL_STYLE, GetWindowLongPtrW(l.hwnd, GWL_STYLE) | SS_NOTIFY);
    }
}

StatusStrip::~StatusStrip() {
    if (tooltip_) DestroyWindow(tooltip_);
}

void StatusStrip::layout(UINT dpi) {
    auto scale = [dpi](int px) { return MulDiv(px, static_cast<int>(dpi), 96); };
    const int pad = scale(4);
    std::vector<int> needed, designed;
    std::vector<bool> firm_flags;
    std::vector<std::wstring> texts;
    for (const Label& l : labels_) {
        std::wstring text = l.hwnd ? text_of(l.hwnd) : std::wstring();
        const int w = l.hwnd ? text_width(l.hwnd, text) : 0;
        // A text that grows keeps the room of its longest form while the
        // strip has it; in a full strip it keeps what it shows, so the
        // others are not cut beside empty room.
        const bool grows = w > 0 && l.model && !l.model->longest.empty();
        const int longest = grows ? text_width(l.hwnd, widen(l.model->longest)) + pad : 0;
        const bool firm = grows || (w > 0 && l.own_texts);
        needed.push_back(w > 0 ? w + pad : 0);
        designed.push_back(std::max(scale(l.width96), longest));
        firm_flags.push_back(firm);
        texts.push_back(std::move(text));
    }
    const int gap = scale(gap96_);
    const std::vector<int> widths = strip_widths(needed, designed, scale(right96_) - scale(x96_), gap, firm_flags);
    int x = scale(x96_);
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        HWND h = labels_[i].hwnd;
        if (!h) continue;
        Shown& s = shown_[i];
        RECT now{};
        GetWindowRect(h, &now);
        MapWindowPoints(nullptr, parent_, reinterpret_cast<POINT*>(&now), 2);
        const RECT want{x, now.top, x + widths[i], now.bottom};
        if (!EqualRect(&want, &now)) {
            // Drawn anew: the text starts at the label's new left edge.
            SetWindowPos(h, nullptr, want.left, want.top, want.right - want.left, want.bottom - want.top,
                         SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
            InvalidateRect(h, nullptr, TRUE);
        }
        x += widths[i] + gap;

        const bool cut = widths[i] < needed[i];
        const LONG_PTR style = GetWindowLongPtrW(h, GWL_STYLE);
        const LONG_PTR want_style = cut ? (style | SS_ENDELLIPSIS) : (style & ~static_cast<LONG_PTR>(SS_ELLIPSISMASK));
        if (want_style != style) {
            SetWindowLongPtrW(h, GWL_STYLE, want_style);
            InvalidateRect(h, nullptr, TRUE);
        }
        if (!tooltip_) continue;
        TTTOOLINFOW ti{};
        ti.cbSize = sizeof ti;
        ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        ti.hwnd = parent_;
        ti.uId = reinterpret_cast<UINT_PTR>(h);
        if (cut && (!s.cut || s.tip != texts[i])) {
            ti.lpszText = texts[i].data();
            SendMessageW(tooltip_, s.cut ? TTM_UPDATETIPTEXTW : TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
            s.tip = texts[i];
        } else if (!cut && s.cut) {
            SendMessageW(tooltip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
            s.tip.clear();
        }
        s.cut = cut;
    }
}

}  // namespace qz::ui
