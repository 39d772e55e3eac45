// The tray icon on a real window: added again when the shell broadcasts
// "TaskbarCreated" (Explorer restarted), with the state and hint it had; its
// dialling frames swap on the window's timer and stop with the dial.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "ui/win32/icon_ids.h"
#include "ui/win32/ports.hpp"

namespace qz::ui {
namespace {

// The program's icon of a state, as the tray loads it (shared handles).
HICON icon(int id) {
    const int size = GetSystemMetrics(SM_CXSMICON);
    return static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR | LR_SHARED));
}

struct Call {
    DWORD message;
    UINT flags;
    HICON icon;
    std::wstring tip;
};

class TrayTest : public ::testing::Test {
protected:
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        // As the main window does: the tray sees every message first.
        auto* self = reinterpret_cast<TrayTest*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && self->tray.on_message(msg, wp, lp)) return 0;
        return DefWindowProcW(hwnd, msg, wp, lp);
    }

    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QzTrayTestWindow";
        RegisterClassW(&wc);
        // A top-level window (hidden), so broadcasts reach it.
        handle.hwnd = CreateWindowExW(0, wc.lpszClassName, L"tray test", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                      nullptr, wc.hInstance, nullptr);
        if (!handle.hwnd) GTEST_SKIP() << "no window can be created here (no display)";
        SetWindowLongPtrW(handle.hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        tray.set_notify([this](DWORD message, NOTIFYICONDATAW* nid) {
            calls.push_back({message, nid->uFlags, nid->hIcon, nid->szTip});
            return TRUE;
        });
    }
    void TearDown() override {
        tray.disable();
        if (handle.hwnd) DestroyWindow(handle.hwnd);
    }
    // Runs the window's messages for about `ms`.
    void pump(DWORD ms) {
        const DWORD end = GetTickCount() + ms;
        MSG m;
        while (static_cast<LONG>(end - GetTickCount()) > 0) {
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
    }
    int count(DWORD message, UINT flag) const {
        int n = 0;
        for (const auto& c : calls) n += c.message == message && (c.flags & flag) ? 1 : 0;
        return n;
    }

    MainWindowHandle handle;
    Win32Tray tray{handle};
    std::vector<Call> calls;
};

TEST_F(TrayTest, TaskbarCreatedBroadcastAddsTheIconAgainWithItsHint) {
    ASSERT_NE(tray.taskbar_created(), 0u);
    tray.enable("QZ ADSL Network Client v16.8");
    tray.set_state(TrayState::Connected);
    ASSERT_EQ(count(NIM_ADD, NIF_ICON), 1);
    EXPECT_EQ(calls.front().icon, icon(QZ_ICON_TRAY_IDLE));
    const HICON connected = icon(QZ_ICON_TRAY_CONNECTED);
    ASSERT_NE(connected, nullptr) << "the test carries the program's icons";
    EXPECT_EQ(calls.back().icon, connected);

    // Explorer restarted: the shell broadcasts its registered message.
    DWORD_PTR result = 0;
    SendMessageTimeoutW(HWND_BROADCAST, tray.taskbar_created(), 0, 0, SMTO_ABORTIFHUNG, 2000, &result);
    pump(100);
    ASSERT_EQ(count(NIM_ADD, NIF_ICON), 2);
    const Call& again = calls.back();
    EXPECT_EQ(again.message, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(again.tip, L"QZ ADSL Network Client v16.8");
    EXPECT_EQ(again.icon, connected) << "the icon of its state";

    // Without an icon (the tray turned off) there is nothing to add again.
    tray.disable();
    SendMessageW(handle.hwnd, tray.taskbar_created(), 0, 0);
    EXPECT_EQ(count(NIM_ADD, NIF_ICON), 2);
}

TEST_F(TrayTest, DiallingFramesSwapUntilTheDialEnds) {
    tray.enable("hint");
    tray.set_state(TrayState::Dialling);
    const std::size_t before = calls.size();
    pump(3 * Win32Tray::kFrameMs + Win32Tray::kFrameMs / 2);
    std::set<HICON> frames;
    for (std::size_t i = before - 1; i < calls.size(); ++i)
        if (calls[i].message == NIM_MODIFY && (calls[i].flags & NIF_ICON)) frames.insert(calls[i].icon);
    const std::set<HICON> expected{icon(QZ_ICON_TRAY_DIALLING_1), icon(QZ_ICON_TRAY_DIALLING_2),
                                   icon(QZ_ICON_TRAY_DIALLING_3)};
    EXPECT_EQ(expected.size(), 3u);
    EXPECT_EQ(frames, expected) << "every frame shown while the dial is under way";
    EXPECT_EQ(tray.state(), TrayState::Dialling);

    for (TrayState end : {TrayState::Connected, TrayState::Idle}) {
        tray.set_state(TrayState::Dialling);
        tray.set_state(end);
        EXPECT_EQ(tray.frame(), 0);
        EXPECT_EQ(calls.back().icon, icon(end == TrayState::Connected ? QZ_ICON_TRAY_CONNECTED : QZ_ICON_TRAY_IDLE));
        const int stopped = count(NIM_MODIFY, NIF_ICON);
        pump(3 * Win32Tray::kFrameMs);
        EXPECT_EQ(count(NIM_MODIFY, NIF_ICON), stopped) << "no frame after the dial ended";
    }
}

}  // namespace
}  // namespace qz::ui
