/*
 * Checks the conversion between dates and absolute seconds, then drives a FakeClock by hand.
 * Timers fire from inside advance(), so exact times can be compared without sleeping. The wall
 * clock can be shifted apart from the monotonic reading.
 */
#include "corvilo/clock.h"

#include <gtest/gtest.h>

#include <vector>

using namespace corvilo;
using namespace std::chrono_literals;

TEST(Clock, AbsoluteTimeHasThe2001Epoch)
{
    EXPECT_DOUBLE_EQ(toAbsoluteTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)), 0.0);
    EXPECT_DOUBLE_EQ(toAbsoluteTime(QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC)), 86400.0);
    EXPECT_EQ(fromAbsoluteTime(-86400.0), QDateTime(QDate(2000, 12, 31), QTime(0, 0), Qt::UTC));
}

TEST(Clock, FakeTimersFireInDueOrderAndRepeat)
{
    FakeClock clock;
    std::vector<std::string> fired;
    auto a = clock.createTimer();
    auto b = clock.createTimer();
    a->setCallback([&] { fired.push_back("a@" + std::to_string(clock.monotonic().count())); });
    b->setCallback([&] { fired.push_back("b@" + std::to_string(clock.monotonic().count())); });
    a->start(1000ms, true);
    b->start(1500ms, false);
    clock.advance(3100ms);
    // While a callback runs the clock reads that timer's due time, not the end of the step: one
    // advance of 3100 ms gives a at 1000, 2000 and 3000, with b at 1500 in between.
    EXPECT_EQ(fired, (std::vector<std::string>{"a@1000", "b@1500", "a@2000", "a@3000"}));
    EXPECT_TRUE(a->isActive());
    EXPECT_FALSE(b->isActive());
    a->stop();
    clock.advance(5s);
    EXPECT_EQ(fired.size(), 4u);
    EXPECT_EQ(clock.monotonic(), 8100ms);
}

TEST(Clock, TimerStoppedOrDestroyedInsideACallbackDoesNotFire)
{
    FakeClock clock;
    int count = 0;
    auto a = clock.createTimer();
    auto b = clock.createTimer();
    // Both timers are due at 10 ms. Destroying b here must cancel a firing that is already due;
    // otherwise count would reach 101.
    a->setCallback([&] { ++count; b.reset(); });
    b->setCallback([&] { count += 100; });
    a->start(10ms, false);
    b->start(10ms, false);
    clock.advance(20ms);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST(Clock, WallClockShiftLeavesMonotonicTime)
{
    FakeClock clock;
    const QDateTime before = clock.now();
    clock.shiftWallClock(-3600s);
    EXPECT_EQ(clock.monotonic(), 0ms);
    EXPECT_EQ(before.secsTo(clock.now()), -3600);
}
