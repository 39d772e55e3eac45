// The status strip: labels as wide as their texts, in the strip's room.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "ui/win32/status_strip.hpp"

namespace qz::ui {
namespace {

// strip_widths takes each label's needed text width, its designed width, the room, the gap and
// optional firm flags, and returns one width per label.
TEST(StripWidths, TextsKeepTheirDesignedPlacesWhenTheyFitAndTheWidestAreCutWhenNot) {
    struct Case {
        const char* what;
        std::vector<int> needed, designed;
        int available;
        std::vector<int> widths;
        std::vector<bool> firm = {};
    };
    const int gap = 2;
    // Worked numbers for 300 room and 2 gaps: 296 usable. In case three, 296 - 200 - 40 - 0 leaves
    // 56, split by shortfall 40 and 100 of 140. In case four, 296 - 40 = 256 is shared equally,
    // 128 each. In the firm case, 296 - 40 - 200 = 56 goes to the widest other.
    const Case cases[] = {
        {"short texts: the designed widths", {40, 60, 0}, {80, 90, 100}, 300, {80, 90, 100}},
        {"a long text takes its room from the room left over", {40, 195, 0}, {80, 90, 100}, 400, {80, 195, 100}},
        {"the room left goes to the labels narrower than designed", {40, 200, 0}, {80, 90, 100}, 300,
         {40 + 56 * 40 / 140, 200, 0 + 56 * 100 / 140}},
        {"texts wider than the strip: the widest cut to one width", {40, 300, 250}, {80, 90, 100}, 300,
         {40, 128, 128}},
        {"no room", {40, 60}, {80, 90}, 0, {0, 0}},
        {"a growing text keeps its longest form's room: the widest of the others are cut", {40, 200, 250},
         {80, 90, 100}, 300, {40, 200, 56}, {false, true, false}},
        {"a growing text wider than the strip alone: cut with the rest", {40, 400, 250}, {80, 90, 100}, 300,
         {40, 128, 128}, {false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int> got = strip_widths(c.needed, c.designed, c.available, gap, c.firm);
        EXPECT_EQ(got, c.widths);
        // n labels have n - 1 gaps; three labels take 4.
        const int gaps = gap * static_cast<int>(c.needed.size() - 1);
        // The total must never pass the room after gaps. max clamps the "no room" case, where 0 -
        // 2 would go negative.
        EXPECT_LE(std::accumulate(got.begin(), got.end(), 0), std::max(0, c.available - gaps));
    }
}

TEST(StatusStrip, ALongTextWidensItsLabelOrIsCutWithAnEllipsisInsideTheStrip) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    // The parent is wider than the strip, so any overrun past the strip's end would show in the
    // positions.
    HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 600, 100, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (!parent) GTEST_SKIP() << "no window can be created here (no display)";
    auto label = [&](int x, int w, const wchar_t* text) {
        return CreateWindowExW(0, WC_STATICW, text, WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX, x, 10, w,
                               18, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    };
    HWND a = label(6, 84, L"未连接");
    HWND b = label(92, 90, L"");
    HWND c = label(184, 150, L"用户名：demo");
    // By the checks below, 6 and 400 act as the strip's start and end and 2 as the gap; 84, 90 and
    // 150 are the designed widths.
    StatusStrip strip(parent, {{a, 84}, {b, 90}, {c, 150}}, 6, 400, 2);
    auto rect = [&](HWND h) {
        RECT r{};
        GetWindowRect(h, &r);
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    // The strip signals a cut label by setting SS_ENDELLIPSIS in its style.
    auto cut = [](HWND h) { return (GetWindowLongPtrW(h, GWL_STYLE) & SS_ENDELLIPSIS) != 0; };

    // At 96 DPI the designed places hold: a at 6 to 90, b at 92 to 182, c at 184 + 150 = 334.
    strip.layout(96);
    EXPECT_EQ(rect(a).left, 6);
    EXPECT_EQ(rect(a).right, 90);
    EXPECT_EQ(rect(b).left, 92);
    EXPECT_EQ(rect(c).right, 334);
    EXPECT_FALSE(cut(a));

    // A long traffic text in the middle label: it grows, the others give way,
    // nothing passes the strip's end and nothing is cut.
    SetWindowTextW(b, L"已加速:4KB/33KB  在线时间:00:00:04");
    strip.layout(96);
    EXPECT_GT(rect(b).right - rect(b).left, 90);
    // The gaps of 2 stay between the labels while b grows.
    EXPECT_EQ(rect(b).left, rect(a).right + 2);
    EXPECT_EQ(rect(c).left, rect(b).right + 2);
    EXPECT_LE(rect(c).right, 400);
    EXPECT_FALSE(cut(a) || cut(b) || cut(c));

    // Texts far wider than the strip: the widest are cut, with an ellipsis.
    SetWindowTextW(c, L"错误代码691-由于域上的用户名和/或密码无效而拒绝访问。请检查用户名和密码后再试一次");
    // Both b and c now need more than the strip, so both are cut. The short a keeps its full text.
    SetWindowTextW(b, L"已加速:4KB/33KB  在线时间:00:00:04  已加速:4KB/33KB  在线时间:00:00:04");
    strip.layout(96);
    EXPECT_TRUE(cut(c));
    EXPECT_TRUE(cut(b));
    EXPECT_FALSE(cut(a));
    EXPECT_LE(rect(c).right, 400);

    // Short again: back to the designed places, no ellipsis.
    SetWindowTextW(b, L"");
    SetWindowTextW(c, L"用户名：demo");
    strip.layout(96);
    EXPECT_FALSE(cut(b) || cut(c));
    // Shrinking the texts restores c's designed left edge of 184.
    EXPECT_EQ(rect(c).left, 184);

    // At twice the DPI the places double.
    strip.layout(192);
    EXPECT_EQ(rect(a).left, 12);
    EXPECT_EQ(rect(c).right, 668);
    DestroyWindow(parent);
}

}  // namespace
}  // namespace qz::ui
