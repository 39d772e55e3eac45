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

void LineChange::next_line_and_dial() {
    EventLoop& loop = *app_.ports.loop;
    // After the 2-s wait the change dials only when nothing was started or
    // ended meanwhile (the user's connect or disconnect decides instead).
    const std::uint64_t attempt = dial_.attempt();
    auto dial_now = [&] {
        if (loop.closing() || dial_.attempt() != attempt || dial_.phase() != ConnectionPhase::Idle) return;
        dial_.btn_conn2Click();
    };
    guarded(app_.ports.errors, "line change: next line", [&] {
        const auto& rows = list_.view().rows;
        if (rows.size() == 1) {
            delaywithmessages(loop, kLineChangeWaitMs);
            dial_now();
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
        delaywithmessages(loop, kLineChangeWaitMs);
        dial_now();
    });
}

void LineChange::autochangelineTimer() {
    if (!app_.state.AutoChangeFlag) return;
    const auto change = changing_.enter();
    if (!change) return;
    show_starting();
    app_.state.connection_record.note(StepKind::LineChange, true, 0, kChangeAutomatic);
    // The change's own hang-up leaves the timer running.
    dial_.btn_disconn2Click();
    if (app_.state.CleanCacheFlag && ops.clean_cache && !ops.clean_cache()) return;
    next_line_and_dial();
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
    const std::uint64_t attempt = dial_.attempt();
    EventLoop& loop = *app_.ports.loop;
    delaywithmessages(loop, 1000);
    // The user's disconnect meanwhile stopped the change for good.
    if (stopped_ || loop.closing()) return;
    autochangeline_.set_interval(*interval);
    // Something else started meanwhile (the user's connect, a hot-key
    // change): it stands, and the timer keeps the rhythm.
    if (dial_.attempt() == attempt && dial_.phase() == ConnectionPhase::Idle)
        guarded(app_.ports.errors, "line change: automatic change", [&] { autochangelineTimer(); });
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
        const auto change = changing_.enter();
        show_starting();
        // The one-click change cleans first and hangs up afterwards; a
        // failed cleaning keeps the line and sets no lock.
        if (app_.state.CleanCacheFlag && ops.clean_cache && !ops.clean_cache()) return;
        auto& list = app_.main.vt1;
        static_cast<Control&>(list).focused = true;
        dial_.CurrentLineNode = list.focused;
        app_.state.connection_record.note(StepKind::LineChange, true, 0, by_hot_key_ ? kChangeHotKey : kChangeOneClick);
        dial_.btn_disconn2Click();
        next_line_and_dial();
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
