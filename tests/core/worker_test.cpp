// The hand-off from work off the window thread, and one-shot scheduling, on
// the virtual clock: no real threads, no sleeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/worker.hpp"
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
