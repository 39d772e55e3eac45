#pragma once
// Small fakes for the catalogue tests: a virtual-clock event loop, a text
// mapper with the few Traditional characters these tests need, recording
// clipboard and dialogs, and a pass pacer driven by the virtual clock.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalogue/speed_test.hpp"
#include "core/event_loop.hpp"
#include "ports/text.hpp"
#include "ports/ui.hpp"

namespace qz::test {

class FakeLoop : public EventLoop {
public:
    struct FakeTimer : Timer {
        std::string name;
        int ms = 0;
        bool on = false;
        std::int64_t due = 0;
        std::function<void()> tick;
        FakeLoop* loop = nullptr;
        void enable() override {
            if (on) return;
            on = true;
            due = loop->now_ms_ + ms;
        }
        void disable() override { on = false; }
        void set_interval(int v) override {
            ms = v;
            if (on) due = loop->now_ms_ + ms;
        }
        bool enabled() const override { return on; }
        int interval() const override { return ms; }
    };

    Timer& timer(std::string_view name, int interval_ms, std::function<void()> on_tick) override {
        auto t = std::make_unique<FakeTimer>();
        t->name = std::string(name);
        t->ms = interval_ms;
        t->tick = std::move(on_tick);
        t->loop = this;
        timers_.push_back(std::move(t));
        return *timers_.back();
    }
    void post(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(fn));
    }
    void wait_responsive(int ms) override {
        if (closing_) return;
        run_for(ms);
    }
    bool closing() const override { return closing_; }
    void set_closing() override { closing_ = true; }
    std::chrono::system_clock::time_point now() const override {
        return std::chrono::system_clock::time_point(std::chrono::milliseconds(now_ms_));
    }
    std::uint32_t tick_count() const override { return static_cast<std::uint32_t>(now_ms_); }

    // Runs posted work, then advances the clock ms by ms firing due timers.
    void run_for(int ms) {
        run_posted();
        const std::int64_t end = now_ms_ + ms;
        while (now_ms_ < end) {
            ++now_ms_;
            for (auto& t : timers_) {
                if (t->on && t->due <= now_ms_) {
                    t->due = now_ms_ + t->ms;
                    if (t->tick) t->tick();
                }
            }
            run_posted();
        }
    }
    // Runs the work posted so far; work posted meanwhile waits for the next call.
    void run_posted() {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(posted_);
        }
        for (auto& fn : batch) fn();
    }
    std::size_t posted_count() {
        std::lock_guard lock(mutex_);
        return posted_.size();
    }
    std::int64_t now_ms() const { return now_ms_; }

private:
    std::int64_t now_ms_ = 0;
    bool closing_ = false;
    std::mutex mutex_;
    std::deque<std::function<void()>> posted_;
    std::vector<std::unique_ptr<FakeTimer>> timers_;
};

// Maps the few Simplified characters of these tests to Traditional ones.
class FakeMapper : public TextMapper {
public:
    std::string to_traditional(std::string_view utf8) const override {
        static const std::vector<std::pair<std::string, std::string>> table = {
            {"时", "時"}, {"当", "當"}, {"节", "節"}, {"点", "點"}, {"测", "測"},
            {"试", "試"}, {"ping", "ping"}, {"禁", "禁"}, {"量", "量"}, {"停", "停"}, {"暂", "暫"}, {"速", "速"},
            {"发", "發"}, {"错", "錯"}, {"误", "誤"}, {"关", "關"}, {"闭", "閉"}, {"运", "運"}, {"行", "行"},
        };
        std::string s(utf8);
        for (const auto& [from, to] : table) {
            for (std::size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
                s.replace(pos, from.size(), to);
        }
        return s;
    }
};

class RecordingClipboard : public Clipboard {
public:
    void set_text(std::string_view text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

class RecordingDialogs : public Dialogs {
public:
    struct Box {
        std::string text, caption;
        BoxKind kind;
    };
    BoxAnswer message_box(std::string_view text, std::string_view caption, BoxKind kind) override {
        boxes.push_back({std::string(text), std::string(caption), kind});
        return BoxAnswer::Ok;
    }
    std::vector<Box> boxes;
};

// The pass worker's waits measured on the virtual clock: the worker sleeps
// until the test has advanced the clock past its deadline, and the test waits
// until the worker is parked again before it goes on.
class LockstepPacer : public PassPacer {
public:
    void wait(int ms) override {
        std::unique_lock lock(mutex_);
        deadline_ = now_ + ms;
        parked_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return stopped_ || now_ >= deadline_; });
        parked_ = false;
        ++wakes_;
    }
    void stop() override {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }
    // Sets the clock; returns once the worker waits for a later time again or
    // has ended (alive() false).
    void advance_to(std::int64_t now, const std::function<bool()>& alive) {
        {
            std::lock_guard lock(mutex_);
            now_ = now;
        }
        changed_.notify_all();
        settle(alive);
    }
    void settle(const std::function<bool()>& alive) {
        for (int spins = 0; spins < 20000; ++spins) {
            {
                std::unique_lock lock(mutex_);
                if (parked_ && deadline_ > now_) return;
                changed_.wait_for(lock, std::chrono::microseconds(200));
                if (parked_ && deadline_ > now_) return;
            }
            if (!alive()) return;
        }
    }
    int wakes() {
        std::lock_guard lock(mutex_);
        return wakes_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t now_ = 0;
    std::int64_t deadline_ = 0;
    bool parked_ = false;
    bool stopped_ = false;
    int wakes_ = 0;
};

}  // namespace qz::test
