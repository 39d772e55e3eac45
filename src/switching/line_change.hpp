#pragma once
// Changing line without the user picking one: automatically every interval
// (the timer `autochangeline`), or at once with the one-click command that the
// hot key, the tray and the main menu run. A change hangs up, optionally
// cleans the browser cache and cookies, moves to the next row of the line
// list (the first after the last), waits 2 s with the window answering and
// dials. A one-click change is refused for about 27 s after the last one.
//
// Everything runs on the window thread.
#include <functional>

#include "core/app.hpp"
#include "core/lang.hpp"

namespace qz {

class Dialling;
class LineList;

// The pause between the hang-up and the new dial.
inline constexpr int kLineChangeWaitMs = 2000;
// The end of the one-click lock waits this long after the lock timer's tick.
inline constexpr int kOneClickLockTailMs = 12000;
// The automatic change's interval for a setting of `seconds`.
inline constexpr int line_change_interval_ms(int seconds) { return seconds * 1000 + 10000; }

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

    // The tick of `autochangeline` (the dial watchers also call it after a
    // failed dial).
    void autochangelineTimer();
    // The one-click command (hidden menu item `onechangeline`, the tray and
    // main-menu items, the hot key).
    void onechangelineClick();
    // The tick of `onechangetime`: the end of the one-click lock.
    void onechangetimeTimer();
    // WM_HOTKEY: clicks the one-click command; key and identifier are not
    // looked at.
    void HotKeyDown();

    // A change is under way (inside its waits); another one meanwhile is
    // ignored.
    bool changing() const { return changing_; }

private:
    void show_starting();
    void next_line_and_dial();

    App& app_;
    Dialling& dial_;
    LineList& list_;
    Texts texts_;
    bool changing_ = false;
    // The two timers of the line change belong to it.
    TimerClaim autochangeline_, onechangetime_;
};

}  // namespace qz
