/*
 * Checks the simulated event loop against virtual time. run_for and wait_responsive move the
 * clock, and timers fire at whole multiples of their interval, counted from when they were armed.
 * Posted work runs on the thread that drains the loop. No real time passes, so every expected tick
 * count is exact.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/sim/virtual_event_loop.hpp"

namespace qz {
namespace {

// The timer is armed at 0 and enabled again at 600, yet the tick still lands at 1000, so enable on
// a running timer must not reset its phase.
TEST(VirtualEventLoop, EnablingAnEnabledTimerKeepsItsPhase) {
    VirtualEventLoop loop;
    int ticks = 0;
    Timer& t = loop.timer("t", 1000, [&] { ++ticks; });
    t.enable();
    loop.run_for(600);
    t.enable();
    loop.run_for(400);
    EXPECT_EQ(ticks, 1);
}

// set_interval at 600 rearms the timer from that moment, so its first tick is due at 1600 rather
// than 1000.
TEST(VirtualEventLoop, NewIntervalRestartsThePhase) {
    VirtualEventLoop loop;
    int ticks = 0;
    Timer& t = loop.timer("t", 1000, [&] { ++ticks; });
    t.enable();
    loop.run_for(600);
    t.set_interval(1000);
    loop.run_for(400);
    EXPECT_EQ(ticks, 0);
    loop.run_for(600);
    EXPECT_EQ(ticks, 1);
}

TEST(VirtualEventLoop, ResponsiveWaitDispatchesTimersAndPostedWork) {
    VirtualEventLoop loop;
    std::vector<std::string> order;
    Timer& t = loop.timer("t", 100, [&] { order.push_back("tick@" + std::to_string(loop.elapsed_ms())); });
    t.enable();
    loop.post([&] { order.push_back("posted"); });
    loop.wait_responsive(250);
    // Posted work runs before the first tick. Ticks at 100 and 200 fit inside 250 ms, and the one
    // at 300 does not.
    EXPECT_EQ(order, (std::vector<std::string>{"posted", "tick@100", "tick@200"}));
    EXPECT_EQ(loop.elapsed_ms(), 250);
}

TEST(VirtualEventLoop, ResponsiveWaitEndsEarlyWhenClosing) {
    VirtualEventLoop loop;
    Timer& t = loop.timer("t", 100, [&] { loop.set_closing(); });
    t.enable();
    loop.wait_responsive(14000);
    EXPECT_EQ(loop.elapsed_ms(), 100);
}

TEST(VirtualEventLoop, TickCountWrapsAt32Bits) {
    // 0xFFFFFF00 plus 0x200 is 0x100000100, and the count keeps only the low 32 bits, leaving
    // 0x100.
    VirtualEventLoop loop(0xFFFFFF00u);
    loop.run_for(0x200);
    EXPECT_EQ(loop.tick_count(), 0x100u);
}

TEST(VirtualEventLoop, WorkPostedFromAnotherThreadRunsOnTheLoop) {
    VirtualEventLoop loop;
    std::thread::id ran_on;
    std::thread worker([&] { loop.post([&] { ran_on = std::this_thread::get_id(); }); });
    worker.join();
    // The worker has already posted and joined, so only draining on this thread can set ran_on;
    // 1000 is the time limit for the predicate.
    EXPECT_TRUE(loop.run_posted_until([&] { return ran_on != std::thread::id(); }, 1000));
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace qz
