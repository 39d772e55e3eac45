// The hand-off from work off the window thread, and one-shot scheduling: on
// the virtual clock (no real threads, no sleeps), then on real threads (the
// thread-sanitizer build runs these).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/fault_ring.hpp"
#include "core/guarded.hpp"
#include "core/reentry.hpp"
#include "core/worker.hpp"
#include "platform/posix/thread_event_loop.hpp"
#include "platform/sim/virtual_event_loop.hpp"

namespace qz {
namespace {

TEST(OneShot, RunsOnceAtItsVirtualTimeAndCancelStopsIt) {
    VirtualEventLoop loop;
    std::vector<std::string> seen;
    Timer& t = loop.timer("t", 1000, [&] { seen.push_back("tick@" + std::to_string(loop.elapsed_ms())); });
    t.enable();
    loop.after(1500, [&] { seen.push_back("a@" + std::to_string(loop.elapsed_ms())); });
    auto b = loop.after(1000, [&] { seen.push_back("b@" + std::to_string(loop.elapsed_ms())); });
    auto c = loop.after(2500, [&] { seen.push_back("c"); });
    c.cancel();
    loop.run_for(3000);
    // The timer due at the same moment as b runs first.
    EXPECT_EQ(seen, (std::vector<std::string>{"tick@1000", "b@1000", "a@1500", "tick@2000", "tick@3000"}));
    b.cancel();   // already ran: nothing happens
    EXPECT_EQ(loop.one_shots_pending(), 0u);
}

TEST(OneShot, ResponsiveWaitRunsWhatFallsDueInsideIt) {
    VirtualEventLoop loop;
    int fired = 0;
    loop.after(300, [&] { ++fired; });
    loop.wait_responsive(500);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(loop.elapsed_ms(), 500);
}

TEST(Worker, ResultReachesTheWindowThreadThroughPostedWork) {
    VirtualEventLoop loop;
    Worker w(loop, Worker::Mode::Replace);
    int got = 0;
    ASSERT_TRUE(w.start([] { return 42; }, [&](int v) { got = v; }));
    EXPECT_TRUE(w.busy());
    loop.run_pending();
    EXPECT_EQ(got, 42);
    EXPECT_FALSE(w.busy());
}

TEST(Worker, ExclusiveDropsAStartWhileARunIsUnderWay) {
    VirtualEventLoop loop;
    loop.hold_workers(true);
    Worker w(loop, Worker::Mode::Exclusive);
    std::vector<int> got;
    EXPECT_TRUE(w.start([] { return 1; }, [&](int v) { got.push_back(v); }));
    EXPECT_FALSE(w.start([] { return 2; }, [&](int v) { got.push_back(v); }));
    loop.hold_workers(false);
    loop.run_pending();
    EXPECT_EQ(got, (std::vector<int>{1}));
    EXPECT_TRUE(w.start([] { return 3; }, [&](int v) { got.push_back(v); }));
    loop.run_pending();
    EXPECT_EQ(got, (std::vector<int>{1, 3}));
}

TEST(Worker, ReplaceDropsTheOlderResultAndCancelDropsTheCurrentOne) {
    VirtualEventLoop loop;
    loop.hold_workers(true);
    Worker w(loop, Worker::Mode::Replace);
    std::vector<int> got;
    w.start([] { return 1; }, [&](int v) { got.push_back(v); });
    w.start([] { return 2; }, [&](int v) { got.push_back(v); });
    loop.hold_workers(false);
    loop.run_pending();
    EXPECT_EQ(got, (std::vector<int>{2}));

    loop.hold_workers(true);
    w.start([] { return 3; }, [&](int v) { got.push_back(v); });
    w.cancel();
    loop.hold_workers(false);
    loop.run_pending();
    EXPECT_EQ(got, (std::vector<int>{2}));
    EXPECT_FALSE(w.busy());
}

TEST(Worker, ResultOfAWorkerThatIsGoneIsDropped) {
    VirtualEventLoop loop;
    loop.hold_workers(true);
    bool delivered = false;
    {
        Worker w(loop, Worker::Mode::Exclusive);
        w.start([] {}, [&] { delivered = true; });
    }
    loop.hold_workers(false);
    loop.run_pending();
    EXPECT_FALSE(delivered);
}

TEST(AwaitResponsive, ReturnsTheResultAndLetsTimersRunMeanwhile) {
    VirtualEventLoop loop;
    int ticks = 0;
    Timer& t = loop.timer("t", 100, [&] { ++ticks; });
    t.enable();
    auto r = await_responsive(loop, [] { return std::string("reply"); });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "reply");
}

TEST(AwaitResponsive, NothingWhenTheApplicationCloses) {
    VirtualEventLoop loop;
    loop.hold_workers(true);
    loop.after(200, [&] { loop.set_closing(); });
    auto r = await_responsive(loop, [] { return 1; });
    EXPECT_FALSE(r);
    EXPECT_EQ(loop.elapsed_ms(), 200);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// A run with many results (a batch of echoes): each joined piece is delivered
// while its run is current; cancel() begins the next run and drops the older
// pieces still out.
TEST(Worker, JoinedWorkOfOneRunIsDeliveredUntilTheRunIsCancelled) {
    VirtualEventLoop loop;
    Worker w(loop, Worker::Mode::Replace);
    std::vector<int> got;
    w.join([] { return 1; }, [&](int v) { got.push_back(v); });
    w.join([] { return 2; }, [&](int v) { got.push_back(v); });
    loop.run_pending();
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
    loop.hold_workers(true);
    w.join([] { return 3; }, [&](int v) { got.push_back(v); });
    w.cancel();
    w.join([] { return 4; }, [&](int v) { got.push_back(v); });
    loop.hold_workers(false);
    loop.run_pending();
    EXPECT_EQ(got, (std::vector<int>{1, 2, 4}));
    EXPECT_FALSE(w.busy());
}

// An executor (a pool of threads) runs the work; the result still comes back
// through the loop.
TEST(Worker, AnExecutorRunsTheWork) {
    VirtualEventLoop loop;
    std::vector<std::function<void()>> queued;
    Worker w(loop, Worker::Mode::Replace, [&](std::function<void()> job) { queued.push_back(std::move(job)); });
    int got = 0;
    w.join([] { return 7; }, [&](int v) { got = v; });
    loop.run_pending();
    EXPECT_EQ(loop.workers_waiting(), 0u);
    ASSERT_EQ(queued.size(), 1u);
    queued[0]();
    EXPECT_EQ(got, 0);   // not yet on the window thread
    loop.run_pending();
    EXPECT_EQ(got, 7);
}

}  // namespace
}  // namespace qz

namespace qz {

namespace {

// What a run throws: the run stops counting as under way (an exclusive worker
// takes the next start), its `done` does not run, and the boundary reports it.
TEST(Worker, AThrowingRunEndsAndIsReported) {
    VirtualEventLoop loop;
    FaultRing errors;
    loop.set_error_report(&errors);
    Worker w(loop, Worker::Mode::Exclusive);
    bool delivered = false;
    ASSERT_TRUE(w.start([]() -> int { throw std::runtime_error("reply unreadable"); }, [&](int) { delivered = true; }));
    loop.run_pending();
    EXPECT_FALSE(w.busy());
    EXPECT_FALSE(delivered);
    EXPECT_EQ(errors.entries(), (std::vector<Fault>{{"worker thread", "reply unreadable"}}));
    int got = 0;
    EXPECT_TRUE(w.start([] { return 5; }, [&](int v) { got = v; }));
    loop.run_pending();
    EXPECT_EQ(got, 5);
}

// A wait on work that threw ends at once with nothing, not after its minutes.
TEST(AwaitResponsive, NothingAtOnceWhenTheWorkThrows) {
    VirtualEventLoop loop;
    FaultRing errors;
    loop.set_error_report(&errors);
    auto r = await_responsive(loop, []() -> int { throw std::runtime_error("no reply"); });
    EXPECT_FALSE(r);
    EXPECT_EQ(loop.elapsed_ms(), 0);
    EXPECT_EQ(errors.total(), 1u);
}

// Work that comes back after its loop has ended posts nowhere (the loop's
// poster is closed), instead of into a loop that is gone.
TEST(Worker, WorkThatEndsAfterTheLoopPostsNothing) {
    auto loop = std::make_unique<VirtualEventLoop>();
    std::function<void()> job;
    bool delivered = false;
    {
        Worker w(*loop, Worker::Mode::Replace, [&](std::function<void()> j) { job = std::move(j); });
        w.start([] { return 1; }, [&](int) { delivered = true; });
    }
    const Poster poster = loop->poster();
    loop.reset();
    ASSERT_TRUE(job);
    job();
    EXPECT_FALSE(poster.post([] {}));
    EXPECT_FALSE(delivered);
}

// The virtual loop's dispatch is a boundary once it has somewhere to report:
// a tick, a one-shot action or posted work that throws ends itself, and the
// loop goes on with the rest.
TEST(VirtualEventLoop, AHandlerThatThrowsIsReportedAndTheLoopGoesOn) {
    VirtualEventLoop loop;
    FaultRing errors;
    loop.set_error_report(&errors);
    int ticks = 0;
    Timer& t = loop.timer("statuscheck1", 100, [&] {
        if (++ticks == 1) throw std::runtime_error("tick");
    });
    t.enable();
    loop.after(150, [] { throw std::logic_error("one-shot"); });
    loop.post([] { throw 7; });
    loop.run_for(300);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(errors.entries(), (std::vector<Fault>{{"posted work", "an exception of an unknown type"},
                                                    {"statuscheck1", "tick"},
                                                    {"one-shot action", "one-shot"}}));
}

// A guarded step ends only itself, and what it swallowed is in the ring,
// named by the step; the ring keeps the latest entries.
TEST(Guarded, RecordsWhatItSwallowedInTheRing) {
    FaultRing ring(2);
    bool after = false;
    guarded(&ring, "mainshow: area bar", [] { throw std::out_of_range("index 3"); });
    guarded(&ring, "mainshow: settings", [] {});
    guarded(&ring, "exit: tray", [] { throw std::runtime_error("tray gone"); });
    guarded(&ring, "exit: route.bat", [] { throw std::runtime_error("locked"); });
    guarded(nullptr, "no port", [] { throw 1; });
    after = true;
    EXPECT_TRUE(after);
    EXPECT_EQ(ring.total(), 3u);
    EXPECT_EQ(ring.entries(), (std::vector<Fault>{{"exit: tray", "tray gone"}, {"exit: route.bat", "locked"}}));
}

TEST(ReentryGuard, RefusesAnEntryWhileHeldAndEndsWithTheHoldHoweverItEnds) {
    ReentryGuard guard;
    int ran = 0;
    std::function<void(bool)> handler = [&](bool nested) {
        auto entry = guard.enter();
        if (!entry) return;
        ++ran;
        if (nested) handler(false);   // a second click during the wait
        throw std::runtime_error("failed");
    };
    EXPECT_THROW(handler(true), std::runtime_error);
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(guard.held());
    EXPECT_THROW(handler(false), std::runtime_error);
    EXPECT_EQ(ran, 2);
}

// The same hand-off on real threads: the work runs on a thread of the loop's,
// its result comes back to the window thread (the test's).
class ThreadLoopTest : public ::testing::Test {
protected:
    ThreadLoopTest() { loop.set_error_report(&errors); }
    FaultRing errors;
    ThreadEventLoop loop;
};

TEST_F(ThreadLoopTest, ResultsComeBackToTheWindowThread) {
    Worker w(loop, Worker::Mode::Replace);
    const auto window_thread = std::this_thread::get_id();
    std::thread::id work_thread, done_thread;
    int got = 0;
    w.start(
        [&] {
            work_thread = std::this_thread::get_id();
            return 42;
        },
        [&](int v) {
            done_thread = std::this_thread::get_id();
            got = v;
        });
    ASSERT_TRUE(loop.wait_until([&] { return !w.busy(); }, 5000));
    EXPECT_EQ(got, 42);
    EXPECT_EQ(done_thread, window_thread);
    EXPECT_NE(work_thread, window_thread);
    auto r = await_responsive(loop, [] { return std::string("reply"); });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "reply");
}

TEST_F(ThreadLoopTest, ReplaceDeliversOnlyTheNewestOfManyRuns) {
    Worker w(loop, Worker::Mode::Replace);
    std::vector<int> got;
    for (int i = 0; i < 20; ++i)
        w.start(
            [i] {
                std::this_thread::sleep_for(std::chrono::milliseconds(i % 3));
                return i;
            },
            [&](int v) { got.push_back(v); });
    ASSERT_TRUE(loop.wait_until([&] { return !w.busy(); }, 5000));
    EXPECT_EQ(got, (std::vector<int>{19}));
}

// A worker thread that throws is reported at its entry; the loop, its timers
// and the next run go on.
TEST_F(ThreadLoopTest, AThrowingRunIsReportedAndTheLoopLivesOn) {
    Worker w(loop, Worker::Mode::Exclusive);
    int ticks = 0;
    Timer& t = loop.timer("Timer2", 5, [&] { ++ticks; });
    t.enable();
    w.start([]() -> int { throw std::runtime_error("socket closed"); }, [](int) {});
    // The run's end comes back as it unwinds; the report follows at the
    // thread's entry.
    ASSERT_TRUE(loop.wait_until([&] { return !w.busy() && errors.total() == 1; }, 5000));
    EXPECT_EQ(errors.entries(), (std::vector<Fault>{{"worker thread", "socket closed"}}));
    int got = 0;
    ASSERT_TRUE(w.start([] { return 3; }, [&](int v) { got = v; }));
    ASSERT_TRUE(loop.wait_until([&] { return got == 3 && ticks > 0; }, 5000));
    loop.post([] { throw std::runtime_error("handler"); });
    loop.wait_responsive(10);
    EXPECT_EQ(errors.total(), 2u);
}

// The loop owns its runs: when it ends, a run still under way finishes
// without reaching it (its result is dropped) and its thread is joined.
TEST(ThreadEventLoop, ARunStillUnderWayWhenTheLoopEndsPostsNothing) {
    std::atomic<bool> release{false};
    std::atomic<bool> posted{false};
    std::atomic<bool> delivered{false};
    Poster poster;
    std::thread releaser;
    {
        ThreadEventLoop loop;
        poster = loop.poster();
        loop.run_worker([&, p = loop.poster()] {
            while (!release.load()) std::this_thread::yield();
            posted = p.post([&] { delivered = true; });
        });
        EXPECT_EQ(loop.workers_running(), 1);
        // The run ends while the loop is ending.
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            release = true;
        });
    }
    releaser.join();
    EXPECT_FALSE(posted.load());
    EXPECT_FALSE(delivered.load());
    EXPECT_FALSE(poster.post([] {}));
}

}  // namespace
}  // namespace qz
