/*
 * Gives each main-window timer a slot whose tick calls the handler its one owner set, so the
 * timers are all created up front and claimed later. MainTimers builds the slots in its
 * constructor, one per timer; own finds a timer's slot and returns a TimerClaim through which the
 * owner enables, disables, changes the interval or releases it. Releasing disables the timer and
 * clears the handler and start request, so the timer can be claimed again. request_start passes a
 * start request to the owner's callback, so code that does not own a timer can ask for it to
 * start.
 */
#include "core/app.hpp"

#include <cassert>

namespace qz {

struct TimerClaim::Slot {
    const char* name = "";
    Timer* timer = nullptr;
    std::function<void()> handler;
    std::function<void()> start_request;
    bool owned = false;
};

struct MainTimers::Slots {
    // The slots are filled in order by make; next counts those used.
    TimerClaim::Slot slot[kCount];
    int next = 0;
    // Creates the next timer; its tick runs whatever the slot's owner set.
    Timer& make(EventLoop& loop, const char* name, int ms) {
        TimerClaim::Slot* s = &slot[next++];
        s->name = name;
        // The lambda keeps the slot's address, which stays put because Slots lives in its own heap
        // block.
        s->timer = &loop.timer(name, ms, [s] {
            if (s->handler) s->handler();
        });
        return *s->timer;
    }
};

// The claim held before is released first, disabling its timer and freeing it for a new owner; the
// moved-from claim holds nothing afterwards.
TimerClaim& TimerClaim::operator=(TimerClaim&& other) noexcept {
    if (this != &other) {
        release();
        slot_ = other.slot_;
        other.slot_ = nullptr;
    }
    return *this;
}

void TimerClaim::release() {
    // An empty claim does nothing here, and likewise in each method below.
    if (!slot_) return;
    slot_->timer->disable();
    slot_->handler = nullptr;
    slot_->start_request = nullptr;
    slot_->owned = false;
    slot_ = nullptr;
}

void TimerClaim::on_start_request(std::function<void()> start) {
    if (slot_) slot_->start_request = std::move(start);
}

void TimerClaim::enable() {
    if (slot_) slot_->timer->enable();
}
void TimerClaim::disable() {
    if (slot_) slot_->timer->disable();
}
void TimerClaim::set_interval(int ms) {
    if (slot_) slot_->timer->set_interval(ms);
}
bool TimerClaim::enabled() const { return slot_ && slot_->timer->enabled(); }
// An empty claim reads as disabled with interval 0.
int TimerClaim::interval() const { return slot_ ? slot_->timer->interval() : 0; }

MainTimers::MainTimers(EventLoop& loop)
    : slots_(std::make_unique<Slots>()),
      mainshow(slots_->make(loop, "mainshow", 1000)),
      Timer1(slots_->make(loop, "Timer1", 2000)),
      Timer2(slots_->make(loop, "Timer2", 1000)),
      rast12(slots_->make(loop, "rast12", 4000)),
      dialupcheck(slots_->make(loop, "dialupcheck", 14000)),
      dialupstatus(slots_->make(loop, "dialupstatus", 1000)),
      autodialstatus(slots_->make(loop, "autodialstatus", 20000)),
      statuscheck(slots_->make(loop, "statuscheck", 218000)),
      statuscheck1(slots_->make(loop, "statuscheck1", 4000)),
      statuscheck2(slots_->make(loop, "statuscheck2", 16000)),
      vercheck(slots_->make(loop, "vercheck", 15000)),
      autochangeline(slots_->make(loop, "autochangeline", 30000)),
      onechangetime(slots_->make(loop, "onechangetime", 15000)) {}

MainTimers::~MainTimers() = default;

TimerClaim MainTimers::own(Timer& timer, std::function<void()> on_tick) {
    for (auto& s : slots_->slot) {
        if (s.timer != &timer) continue;
        assert(!s.owned && "a timer of the main window is claimed twice");
        // With assertions off, a second claim gets an empty claim.
        if (s.owned) return TimerClaim();
        s.owned = true;
        // An empty handler becomes a no-op.
        s.handler = on_tick ? std::move(on_tick) : [] {};
        return TimerClaim(&s);
    }
    assert(false && "not a timer of the main window");
    return TimerClaim();
}

bool MainTimers::owned(const Timer& timer) const {
    for (const auto& s : slots_->slot)
        if (s.timer == &timer) return s.owned;
    // False for a timer that is not one of these.
    return false;
}

std::string_view MainTimers::name_of(const Timer& timer) const {
    for (const auto& s : slots_->slot)
        if (s.timer == &timer) return s.name;
    return {};
}

Timer* MainTimers::find(std::string_view name) {
    for (auto& s : slots_->slot)
        if (name == s.name) return s.timer;
    return nullptr;
}

// Nothing happens for an unowned timer or one without a start request.
void MainTimers::request_start(Timer& timer) {
    for (auto& s : slots_->slot)
        if (s.timer == &timer && s.owned && s.start_request) s.start_request();
}

}  // namespace qz
