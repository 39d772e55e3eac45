#pragma once
// The one re-entry guard of the window thread. A handler that may be entered
// again while it waits responsively (a second click, a timer tick, the hot key
// during its own request) holds the guard for its life; an entry while it is
// held is refused. The hold ends however the handler ends (a return, a throw).
//
//     auto entry = changing_.enter();
//     if (!entry) return;          // a change is under way
//
// Window thread only.
namespace qz {

class ReentryGuard {
public:
    ReentryGuard() = default;
    ReentryGuard(const ReentryGuard&) = delete;
    ReentryGuard& operator=(const ReentryGuard&) = delete;

    class [[nodiscard]] Hold {
    public:
        Hold(Hold&& other) noexcept : guard_(other.guard_) { other.guard_ = nullptr; }
        Hold& operator=(Hold&&) = delete;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() {
            if (guard_) guard_->held_ = false;
        }
        // True when this entry holds the guard; false for a refused one.
        explicit operator bool() const { return guard_ != nullptr; }

    private:
        friend class ReentryGuard;
        explicit Hold(ReentryGuard* guard) : guard_(guard) {}
        ReentryGuard* guard_;
    };

    // Holds the guard, or refuses (an empty hold) while it is held.
    [[nodiscard]] Hold enter() {
        if (held_) return Hold(nullptr);
        held_ = true;
        return Hold(this);
    }
    bool held() const { return held_; }

private:
    bool held_ = false;
};

}  // namespace qz
