#include "switching/line_change.hpp"

#include <algorithm>

#include "catalogue/line_list.hpp"
#include "core/client_state.hpp"
#include "core/guarded.hpp"
#include "dial/dialling.hpp"

namespace qz {

LineChange::LineChange(App& app, Dialling& dial, LineList& list)
    : app_(app), dial_(dial), list_(list), texts_(app.state, *app.ports.textmap) {
    autochangeline_ = app_.timers.own(app_.timers.autochangeline, [this] { autochangelineTimer(); });
    onechangetime_ = app_.timers.own(app_.timers.onechangetime, [this] { onechangetimeTimer(); });
}

void LineChange::show_starting() {
    auto& label = app_.main.statuslabel;
    label.colour = kRed;
    label.text = texts_("ready to connect next line...", "正在准备连接下一条线路");
}

void LineChange::next_line_and_dial(std::uint64_t change) {
    EventLoop& loop = *app_.ports.loop;
    // After the 2-s pause the change dials only while it is still the
    // pending change (the user's connect or disconnect, another change or
    // the exit meanwhile decides instead).
    auto pause_and_dial = [&] {
        if (!dial_.wait(change, [&] { delaywithmessages(loop, kLineChangeWaitMs); })) return;
        dial_.dial_for_change(change);
    };
    guarded(app_.ports.errors, "line change: next line", [&] {
        const auto& rows = list_.view().rows;
        if (rows.size() == 1) {
            pause_and_dial();
            return;
        }
        auto next = list_.next_row(dial_.CurrentLineNode);
        if (!next) next = list_.first_row();
        dial_.CurrentLineNode = next;
        list_.focus(next);
        auto& box = app_.main.IPAddrTxt;
        const bool listed = next && std::find(box.items.begin(), box.items.end(), next->name) != box.items.end();
        if (listed) {
            select_exact(box, next->name);
        } else if (auto first = list_.first_row()) {
            list_.focus(first);
            select_exact(box, first->name);
        }
        pause_and_dial();
    });
    // Whatever ended the change early, nothing of it is left pending.
    dial_.drop_change(change);
}

bool LineChange::clean(std::uint64_t attempt) {
    bool cleaned = true;
    if (!dial_.wait(attempt, [&] { cleaned = ops.clean_cache(); })) return false;
    return cleaned;
}

void LineChange::autochangelineTimer() {
    if (!app_.state.AutoChangeFlag) return;
    const auto entry = changing_.enter();
    if (!entry) return;
    // The change's number, taken at its first step.
    const std::uint64_t seen = dial_.attempt();
    show_starting();
    app_.state.connection_record.note(StepKind::LineChange, true, 0, kChangeAutomatic);
    // The change's own hang-up leaves the timer running.
    const auto change = dial_.hang_up_for_change(seen);
    if (!change) return;
    // The cleaning lets messages through: a disconnect meanwhile ends the
    // change, and a failed cleaning ends it silently (the line stays hung up).
    if (app_.state.CleanCacheFlag && ops.clean_cache && !clean(*change)) {
        dial_.drop_change(*change);
        return;
    }
    next_line_and_dial(*change);
}

std::optional<int> LineChange::interval_ms() const {
    const auto& st = app_.state;
    if (!st.AutoChangeFlag) return std::nullopt;
    const auto seconds = st.AutoChangeSeconds;
    if (!seconds || *seconds < 30) return std::nullopt;
    return line_change_interval_ms(*seconds);
}

void LineChange::arm() {
    const auto interval = interval_ms();
    if (!interval) return;
    stopped_ = false;
    autochangeline_.set_interval(*interval);
    autochangeline_.enable();
}

void LineChange::stop() {
    stopped_ = true;
    autochangeline_.disable();
}

void LineChange::restart_autochange() {
    const auto interval = interval_ms();
    if (!interval || !autochangeline_.enabled()) return;
    autochangeline_.disable();
    stopped_ = false;
    // The change is pending from now (a connection the 14-s check found up
    // stays up until the change hangs it up): its 1-s pause, then the change.
    const std::uint64_t change =
        dial_.phase() == ConnectionPhase::Connected ? dial_.attempt() : dial_.pend_change();
    EventLoop& loop = *app_.ports.loop;
    const bool still = dial_.wait(change, [&] { delaywithmessages(loop, 1000); });
    // The user's disconnect meanwhile stopped the change for good.
    if (stopped_ || loop.closing()) return;
    autochangeline_.set_interval(*interval);
    // Something else started meanwhile (the user's connect, a hot-key
    // change): it stands, and the timer keeps the rhythm.
    if (still) guarded(app_.ports.errors, "line change: automatic change", [&] { autochangelineTimer(); });
    dial_.drop_change(change);
    if (!stopped_) autochangeline_.enable();
}

void LineChange::refuse() {
    app_.ports.dialogs->message_box(texts_("You replace the IP too much, do not tired, please wait a moment",
                                           "你更换IP太频繁了，别累坏了，请稍等一下即可"),
                                    texts_.title(), BoxKind::Warning);
}

void LineChange::onechangelineClick() {
    // Locked, or a change is under way: refused with the same words.
    if (onechangetime_.enabled() || changing_.held()) {
        refuse();
        return;
    }
    if (app_.state.HotKeyFlag) {
        const auto entry = changing_.enter();
        // The change's number, taken at its first step: the one-click
        // change cleans while the line is still up.
        const std::uint64_t seen = dial_.attempt();
        show_starting();
        // A failed cleaning keeps the line and sets no lock; a disconnect
        // during it ends the change.
        if (app_.state.CleanCacheFlag && ops.clean_cache && !clean(seen)) return;
        auto& list = app_.main.vt1;
        static_cast<Control&>(list).focused = true;
        dial_.CurrentLineNode = list.focused;
        app_.state.connection_record.note(StepKind::LineChange, true, 0, by_hot_key_ ? kChangeHotKey : kChangeOneClick);
        const auto change = dial_.hang_up_for_change(seen);
        if (!change) return;
        next_line_and_dial(*change);
    }
    // The lock: the timer's first tick 15 s from now starts its last 12 s.
    lock_tail_ = false;
    onechangetime_.set_interval(kOneClickLockMs);
    onechangetime_.enable();
}

void LineChange::onechangetimeTimer() {
    if (!lock_tail_) {
        lock_tail_ = true;
        onechangetime_.set_interval(kOneClickLockTailMs);
        return;
    }
    lock_tail_ = false;
    onechangetime_.disable();
    onechangetime_.set_interval(kOneClickLockMs);
}

void LineChange::HotKeyDown() {
    by_hot_key_ = true;
    onechangelineClick();
    by_hot_key_ = false;
}

}  // namespace qz
