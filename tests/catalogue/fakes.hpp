#pragma once
// Small fakes for the catalogue tests: a text mapper with the Traditional
// characters these tests need, and a pass pacer driven by the virtual clock.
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
