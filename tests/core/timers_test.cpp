// The main window's timers belong to one owner each: a claim gives the tick
// its handler, a second claim is refused, dropping a claim stops the timer.
#include <gtest/gtest.h>

#include "core/app.hpp"
#include "platform/sim/virtual_event_loop.hpp"

namespace qz {
namespace {

struct TimerClaims : ::testing::Test {
    VirtualEventLoop loop;
    MainTimers timers{loop};
    int first = 0, second = 0;
};

TEST_F(TimerClaims, TheOwnersHandlerRunsAtEachTick) {
    TimerClaim claim = timers.own(timers.rast12, [this] { ++first; });
    ASSERT_TRUE(claim);
    EXPECT_TRUE(timers.owned(timers.rast12));
    EXPECT_FALSE(timers.owned(timers.Timer2));
    timers.rast12.enable();
    loop.run_for(12000);
    EXPECT_EQ(first, 3);
}

// The owner turns its timer on and off and sets its interval through its
// claim; an empty claim drives nothing.
TEST_F(TimerClaims, TheOwnerDrivesItsTimerThroughItsClaim) {
    TimerClaim claim = timers.own(timers.onechangetime, [this] { ++first; });
    claim.enable();
    EXPECT_TRUE(timers.onechangetime.enabled());
    EXPECT_TRUE(claim.enabled());
    loop.run_for(15000);
    EXPECT_EQ(first, 1);
    claim.set_interval(12000);
    EXPECT_EQ(timers.onechangetime.interval(), 12000);
    EXPECT_EQ(claim.interval(), 12000);
    loop.run_for(12000);
    EXPECT_EQ(first, 2);
    claim.disable();
    EXPECT_FALSE(timers.onechangetime.enabled());
    loop.run_for(30000);
    EXPECT_EQ(first, 2);

    TimerClaim none;
    none.enable();
    none.set_interval(5);
    EXPECT_FALSE(none.enabled());
    EXPECT_EQ(none.interval(), 0);
}

// Another subsystem asks for a timer to start; only the owner's answer starts
// it, and a timer without an owner (or whose owner let go) stays off.
TEST_F(TimerClaims, AStartRequestRunsOnlyTheOwnersAnswer) {
    timers.request_start(timers.vercheck);
    EXPECT_FALSE(timers.vercheck.enabled());
    {
        TimerClaim claim = timers.own(timers.vercheck, [this] { ++first; });
        timers.request_start(timers.vercheck);
        EXPECT_FALSE(timers.vercheck.enabled());   // the owner takes no requests
        claim.on_start_request([&claim, this] {
            ++second;
            claim.enable();
        });
        timers.request_start(timers.vercheck);
        EXPECT_EQ(second, 1);
        EXPECT_TRUE(timers.vercheck.enabled());
        loop.run_for(15000);
        EXPECT_EQ(first, 1);
    }
    timers.request_start(timers.vercheck);
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(timers.vercheck.enabled());
}

TEST_F(TimerClaims, ASecondClaimIsRefusedAndTheFirstOwnerKeepsTheTimer) {
    TimerClaim claim = timers.own(timers.vercheck, [this] { ++first; });
    // Debug builds stop at the second claim; others refuse it.
    EXPECT_DEBUG_DEATH(
        {
            TimerClaim again = timers.own(timers.vercheck, [this] { ++second; });
            EXPECT_FALSE(again);
        },
        "claimed twice");
    timers.vercheck.enable();
    loop.run_for(15000);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST_F(TimerClaims, DroppingTheClaimStopsTheTimerAndFreesIt) {
    {
        TimerClaim claim = timers.own(timers.Timer1, [this] { ++first; });
        timers.Timer1.enable();
        loop.run_for(2000);
    }
    EXPECT_EQ(first, 1);
    EXPECT_FALSE(timers.Timer1.enabled());
    EXPECT_FALSE(timers.owned(timers.Timer1));
    timers.Timer1.enable();
    loop.run_for(2000);   // an unowned tick does nothing
    EXPECT_EQ(first, 1);
    TimerClaim next = timers.own(timers.Timer1, [this] { ++second; });
    EXPECT_TRUE(next);
    loop.run_for(2000);
    EXPECT_EQ(second, 1);
}

TEST_F(TimerClaims, AMovedClaimStillOwnsTheTimer) {
    TimerClaim a = timers.own(timers.dialupstatus, [this] { ++first; });
    TimerClaim b = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_TRUE(timers.owned(timers.dialupstatus));
    timers.dialupstatus.enable();
    loop.run_for(1000);
    EXPECT_EQ(first, 1);
}

TEST_F(TimerClaims, TimersAreFoundByTheirNames) {
    EXPECT_EQ(timers.find("autochangeline"), &timers.autochangeline);
    EXPECT_EQ(timers.name_of(timers.statuscheck2), "statuscheck2");
    EXPECT_EQ(timers.find("Timer3"), nullptr);
}

}  // namespace
}  // namespace qz
