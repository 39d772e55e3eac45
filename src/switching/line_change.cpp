#include "switching/line_change.hpp"

#include <algorithm>

#include "catalogue/line_list.hpp"
#include "core/client_state.hpp"
#include "core/guarded.hpp"
#include "dial/dialling.hpp"

namespace qz {
namespace {

// Marks a change under way for the life of one handler.
struct Busy {
    explicit Busy(bool& flag) : flag_(flag) { flag_ = true; }
    ~Busy() { flag_ = false; }
    bool& flag_;
};

}  // namespace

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
    guarded([&] {
        const auto& rows = list_.view().rows;
        if (rows.size() == 1) {
            delaywithmessages(loop, kLineChangeWaitMs);
            if (loop.closing()) return;
            dial_.btn_conn2Click();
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
        if (loop.closing()) return;
        dial_.btn_conn2Click();
    });
}

void LineChange::autochangelineTimer() {
    if (app_.state.AutoChangeFlag != kFlagOn) return;
    if (changing_) return;
    Busy busy(changing_);
    show_starting();
    // The change's own hang-up leaves the timer running.
    dial_.btn_disconn2Click();
    if (app_.state.CleanCacheFlag == kFlagOn && ops.clean_cache && !ops.clean_cache()) return;
    next_line_and_dial();
}

void LineChange::onechangelineClick() {
    auto& t = app_.timers;
    if (t.onechangetime.enabled()) {
        app_.ports.dialogs->message_box(texts_("You replace the IP too much, do not tired, please wait a moment",
                                               "你更换IP太频繁了，别累坏了，请稍等一下即可"),
                                        texts_.title(), BoxKind::Warning);
        return;
    }
    if (changing_) return;
    if (app_.state.HotKeyFlag == kFlagOn) {
        Busy busy(changing_);
        show_starting();
        // The one-click change cleans first and hangs up afterwards; a
        // failed cleaning keeps the line and sets no lock.
        if (app_.state.CleanCacheFlag == kFlagOn && ops.clean_cache && !ops.clean_cache()) return;
        auto& list = app_.main.vt1;
        static_cast<Control&>(list).focused = true;
        dial_.CurrentLineNode = list.focused;
        dial_.btn_disconn2Click();
        next_line_and_dial();
    }
    t.onechangetime.enable();
}

void LineChange::onechangetimeTimer() {
    delaywithmessages(*app_.ports.loop, kOneClickLockTailMs);
    app_.timers.onechangetime.disable();
}

void LineChange::HotKeyDown() { onechangelineClick(); }

}  // namespace qz
