// Real echoes: the raw-socket adapter against loopback, and the batch test
// against a responder of our own in a network namespace that answers after a
// known delay, with a second address there that never answers.
#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>

#include "catalogue/speed_test.hpp"
#include "fakes.hpp"
#include "netns_responder.hpp"
#include "platform/posix/icmp_raw.hpp"

namespace qz {
namespace {

using Clock = std::chrono::steady_clock;

// A window thread on the real clock: posted work and timers run inside run_for.
class RealLoop : public EventLoop {
public:
    // Holds an interval and a due time. Enabling an enabled timer keeps its due time, while
    // set_interval on an enabled timer restarts the count from now.
    struct RealTimer : Timer {
        int ms = 0;
        bool on = false;
        Clock::time_point due;
        std::function<void()> tick;
        void enable() override {
            if (on) return;
            on = true;
            due = Clock::now() + std::chrono::milliseconds(ms);
        }
        void disable() override { on = false; }
        void set_interval(int v) override {
            ms = v;
            if (on) due = Clock::now() + std::chrono::milliseconds(ms);
        }
        bool enabled() const override { return on; }
        int interval() const override { return ms; }
    };
    // The loop owns its timers through unique_ptr, so the returned reference stays valid as more
    // are added; a new timer starts disabled.
    Timer& timer(std::string_view, int interval_ms, std::function<void()> on_tick) override {
        auto t = std::make_unique<RealTimer>();
        t->ms = interval_ms;
        t->tick = std::move(on_tick);
        timers_.push_back(std::move(t));
        return *timers_.back();
    }
    // Callable from any thread: the lock guards posted_, and the notify wakes run_for's wait
    // early.
    void post(std::function<void()> fn) override {
        {
            std::lock_guard lock(mutex_);
            posted_.push_back(std::move(fn));
        }
        cv_.notify_one();
    }
    void wait_responsive(int ms) override { run_for(ms); }
    // The work runs on its own detached thread, never inside run_for.
    void run_worker(std::function<void()> work) override { std::thread(std::move(work)).detach(); }
    // Runs the loop in 5 ms slices, then checks done once more, so a result handled in the last
    // slice still counts.
    bool wait_until(const std::function<bool()>& done, int max_ms) override {
        const auto end = Clock::now() + std::chrono::milliseconds(max_ms);
        while (!done() && Clock::now() < end) run_for(5);
        return done();
    }
    void block(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    bool closing() const override { return false; }
    void set_closing() override {}
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
    // Steady-clock milliseconds cut to 32 bits, so the value wraps.
    std::uint32_t tick_count() const override {
        return static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
    }
    // Each round fires the due one-shots, then the due timers, then runs one posted function. It
    // returns only when nothing is posted and the end has passed, so a busy queue can keep it past
    // ms. When idle it waits at most 2 ms, so shots and timers are checked that often.
    void run_for(int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            for (std::size_t i = 0; i < shots_.size();) {
                if (Clock::now() < shots_[i].first) {
                    ++i;
                    continue;
                }
                // The shot is moved out and erased before it is called, so a call that schedules
                // another shot cannot disturb it; i is not advanced after an erase.
                auto fn = std::move(shots_[i].second);
                shots_.erase(shots_.begin() + static_cast<std::ptrdiff_t>(i));
                fn();
            }
            for (auto& t : timers_)
                if (t->on && Clock::now() >= t->due) {
                    // The next due time counts from now, so a late tick does not bring a burst of
                    // catch-up ticks.
                    t->due = Clock::now() + std::chrono::milliseconds(t->ms);
                    if (t->tick) t->tick();
                }
            std::function<void()> fn;
            {
                // The function is taken under the lock but run after the lock is released, so it
                // may post again.
                std::unique_lock lock(mutex_);
                if (posted_.empty()) {
                    if (Clock::now() >= end) return;
                    cv_.wait_for(lock, std::chrono::milliseconds(2));
                    continue;
                }
                fn = std::move(posted_.front());
                posted_.pop_front();
            }
            fn();
        }
    }

protected:
    // Shots fire only inside run_for, on the thread that runs it.
    void schedule_once(int ms, std::function<void()> fn) override {
        shots_.emplace_back(Clock::now() + std::chrono::milliseconds(ms), std::move(fn));
    }

private:
    std::vector<std::pair<Clock::time_point, std::function<void()>>> shots_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> posted_;
    std::vector<std::unique_ptr<RealTimer>> timers_;
};

// If the file cannot be read, v stays 0 and the kernel counts as answering.
bool kernel_answers_loopback() {
    std::ifstream f("/proc/sys/net/ipv4/icmp_echo_ignore_all");
    int v = 0;
    f >> v;
    return v == 0;
}

TEST(RawSocketIcmp, LoopbackAnswersAndBadTargetsFail) {
    if (geteuid() != 0) GTEST_SKIP() << "raw ICMP sockets need root";
    if (!kernel_answers_loopback()) GTEST_SKIP() << "this machine's kernel does not answer echoes";
    RawSocketIcmp icmp;
    IcmpEchoRequest req;
    req.timeout_ms = 1000;
    for (const char* target : {"127.0.0.1", "localhost"}) {
        req.target = target;
        const auto r = icmp.echo(req);
        EXPECT_EQ(r.status, IcmpStatus::Reply) << target;
        EXPECT_EQ(r.replies, 1);
        EXPECT_EQ(r.address, "127.0.0.1");
        EXPECT_LT(r.rtt_ms, 100u);
    }
    req.target = "";
    EXPECT_EQ(icmp.echo(req).status, IcmpStatus::Error);
}

class DelayedResponder : public ::testing::Test {
protected:
    static constexpr int kDelayMs = 40;
    void SetUp() override {
        std::string why;
        responder = test::NetnsResponder::create({{"127.0.0.2", kDelayMs}, {"127.0.0.1", 0}}, &why);
        if (!responder) GTEST_SKIP() << why;
    }
    std::unique_ptr<test::NetnsResponder> responder;
};

TEST_F(DelayedResponder, AdapterMeasuresTheDelayAndTheSilence) {
    // The test thread's raw socket reaches the namespace's loopback only from inside it.
    test::EnterNetns inside(responder->name());
    ASSERT_TRUE(inside.ok());
    RawSocketIcmp icmp;
    IcmpEchoRequest req;
    req.target = "127.0.0.2";
    req.timeout_ms = 1000;
    // Each reply must take from 40 up to 59 ms: the delay plus under 20 ms of overhead.
    for (int i = 0; i < 3; ++i) {
        const auto r = icmp.echo(req);
        ASSERT_EQ(r.status, IcmpStatus::Reply);
        EXPECT_GE(r.rtt_ms, static_cast<std::uint32_t>(kDelayMs));
        EXPECT_LT(r.rtt_ms, static_cast<std::uint32_t>(kDelayMs + 20));
    }
    req.target = "127.0.0.3";
    // The silent target must use the whole 300 ms time-out, but less than 800 ms in all.
    req.timeout_ms = 300;
    const auto start = Clock::now();
    const auto r = icmp.echo(req);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(r.status, IcmpStatus::TimedOut);
    EXPECT_EQ(r.replies, 0);
    EXPECT_GE(waited, 300);
    EXPECT_LT(waited, 800);
}

TEST_F(DelayedResponder, BatchTestShowsNinetyPercentAndTheFailureText) {
    test::EnterNetns inside(responder->name());   // the pool's threads start here too
    ASSERT_TRUE(inside.ok());
    ClientState state;
    MainForm form;
    SpeedTestForm speed_form;
    test::FakeMapper mapper;
    RealLoop loop;
    RawSocketIcmp icmp;
    LineList list(state, form, mapper, nullptr);
    // Sorts the list each time it fires, every 2000 ms while enabled.
    Timer& timer1 = loop.timer("Timer1", 2000, [&] { list.sort(); });
    auto add = [&](const char* name, const char* ip) {
        ps r;
        r.name = name;
        r.ip = ip;
        // Rows start unmeasured, so a row that never gets a result keeps "NA".
        r.delay = "NA";
        return list.add_row(r);
    };
    auto delayed = add("delayed", "127.0.0.2");
    auto silent = add("silent", "127.0.0.3");
    auto quick = add("quick", "127.0.0.1");
    form.IPAddrTxt.items = {"delayed", "silent", "quick"};
    form.IPAddrTxt.text = "delayed";
    {
        // The scope destroys SpeedTest before the rows are checked. The first click starts the
        // batch test and the second pauses it.
        SpeedTest speed(state, form, speed_form, list, loop, timer1, icmp, mapper, nullptr);
        speed.btn_speedClick();
        loop.run_for(4600);   // the silent line's first echo times out after 4 s
        speed.btn_speedClick();
        ASSERT_NE(speed.pool(), nullptr);
        EXPECT_GE(speed.pool()->thread_count(), 10);
    }
    // The shown value is 90 % of the round trip, truncated. With a 40 ms delay plus under 15 ms of
    // overhead, that gives 36 (40 × 9 / 10) to 49 (55 × 9 / 10).
    const int shown = delay_sort_key(delayed->delay);
    EXPECT_GE(shown, kDelayMs * 9 / 10) << delayed->delay;
    EXPECT_LE(shown, (kDelayMs + 15) * 9 / 10) << delayed->delay;
    EXPECT_EQ(silent->delay, "禁ping");
    EXPECT_GE(silent->losttimes, 1);
    // At most 9 means a round trip of at most 11 ms: 11 shows 9, 12 shows 10.
    EXPECT_LE(delay_sort_key(quick->delay), 9);
    EXPECT_EQ(quick->losttimes, 0);
    // Sorted at the pause: fastest first, the silent line last.
    ASSERT_EQ(form.vt1.rows.size(), 3u);
    EXPECT_EQ(form.vt1.rows[0], quick);
    EXPECT_EQ(form.vt1.rows[2], silent);
}

}  // namespace
}  // namespace qz
