#pragma once
// Changing line without the user picking one: automatically every interval
// (the timer `autochangeline`), or at once with the one-click command that the
// hot key, the tray and the main menu run. A change hangs up, optionally
// cleans the browser cache and cookies, moves to the next row of the line
// list (the first after the last), waits 2 s with the window answering and
// dials. A one-click change is refused for about 27 s after the last one.
//
// Everything runs on the window thread.
#include <cstdint>
#include <functional>
#include <optional>

#include "core/app.hpp"
#include "core/lang.hpp"
#include "core/reentry.hpp"

namespace qz {

class Dialling;
class LineList;

// The pause between the hang-up and the new dial.
inline constexpr int kLineChangeWaitMs = 2000;
// The one-click lock: its timer first ticks 15 s after the change, and the
// lock ends 12 s after that tick.
inline constexpr int kOneClickLockMs = 15000;
inline constexpr int kOneClickLockTailMs = 12000;
// The automatic change's setting is taken up to this many seconds (about
// 24.8 days), so that its interval in milliseconds cannot wrap.
inline constexpr long long kAutoChangeMaxSeconds = 2147473;
// The automatic change's interval for a setting of `seconds` (at least 30).
inline constexpr int line_change_interval_ms(long long seconds) {
    return static_cast<int>((seconds < kAutoChangeMaxSeconds ? seconds : kAutoChangeMaxSeconds) * 1000 + 10000);
}
static_assert(line_change_interval_ms(2147483647) == 2147483000);

class LineChange {
public:
    struct Operations {
        // The cleaning of the browser cache and cookies with its status text;
        // false: it failed and the change ends silently.
        std::function<bool()> clean_cache;
    } ops;

    LineChange(App& app, Dialling& dial, LineList& list);
    LineChange(const LineChange&) = delete;
    LineChange& operator=(const LineChange&) = delete;

    // The tick of `autochangeline`.
    void autochangelineTimer();
    // The automatic change's timer, as the dial asks for it: armed after the
    // user's dial has started (when the change is on), stopped by the user's
    // disconnect, and restarted after a dial error or the 14-s check: 1 s
    // later one change runs at once and the timer starts again.
    void arm();
    void stop();
    void restart_autochange();
    // The interval the change runs at: the setting read as the settings check
    // reads it, when the change is on and the setting is at least 30.
    std::optional<int> interval_ms() const;
    // The one-click command (hidden menu item `onechangeline`, the tray and
    // main-menu items, the hot key).
    void onechangelineClick();
    // The tick of `onechangetime`: the end of the one-click lock.
    void onechangetimeTimer();
    // WM_HOTKEY: clicks the one-click command; key and identifier are not
    // looked at.
    void HotKeyDown();

    // A change is under way (inside its waits); another one meanwhile is
    // ignored (the one-click command says so).
    bool changing() const { return changing_.held(); }

private:
    void show_starting();
    // The next row, the pause and the dial of the pending change `change`.
    void next_line_and_dial(std::uint64_t change);
    // The cache cleaning inside the wait of `attempt`: false when it failed
    // or the attempt is no longer current afterwards.
    bool clean(std::uint64_t attempt);
    void refuse();

    App& app_;
    Dialling& dial_;
    LineList& list_;
    Texts texts_;
    // A change under way (its waits let the timer, the hot key and clicks in).
    ReentryGuard changing_;
    // The user's disconnect stopped the automatic change (a restart waiting
    // meanwhile leaves it stopped).
    bool stopped_ = false;
    // The lock's timer is in its last 12 s.
    bool lock_tail_ = false;
    // The one-click change runs for the hot key (what the record of the
    // connection says was the reason).
    bool by_hot_key_ = false;
    // The two timers of the line change belong to it.
    TimerClaim autochangeline_, onechangetime_;
};

}  // namespace qz
