/*
 * Checks the system clock against real time and the controllable clock that tests put in its
 * place. Clock::shared() is process-wide, so a test that replaces it has to bring the system clock
 * back before it ends, through ScopedSharedClock or setShared(nullptr).
 */
#include "platform/foundation/Clock.h"

#include "tests/support/ControllableClock.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace vesk;
using namespace std::chrono_literals;

TEST(ClockTests, SystemClockIsNearTheRealTime) {
    SystemClock clock;
    const double real = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    EXPECT_NEAR(clock.now().secondsSince1970(), real, 5.0);
    const auto first = clock.monotonicNow();
    const auto second = clock.monotonicNow();
    // Equality is allowed, since two readings in a row can fall within one tick of the clock.
    EXPECT_GE(second, first);
    EXPECT_GT(first, 0ns);
}

TEST(ClockTests, SharedClockCanBeReplacedAndRestored) {
    const auto original = Clock::shared();
    ASSERT_NE(dynamic_cast<SystemClock*>(original.get()), nullptr);
    {
        auto fake = std::make_shared<test::ControllableClock>(Instant(100.0), 5s);
        test::ScopedSharedClock installed(fake);
        EXPECT_EQ(Clock::shared().get(), fake.get());
        EXPECT_EQ(Clock::shared()->now(), Instant(100.0));
    }
    EXPECT_NE(dynamic_cast<SystemClock*>(Clock::shared().get()), nullptr);
    Clock::setShared(std::make_shared<test::ControllableClock>());
    // Passing null brings back a SystemClock in place of the fake.
    Clock::setShared(nullptr);
    EXPECT_NE(dynamic_cast<SystemClock*>(Clock::shared().get()), nullptr);
}

TEST(ClockTests, ControllableClockMovesWallAndMonotonicTogether) {
    test::ControllableClock clock(Instant(1000.0), 10s);
    // Both readings move by the same step: 1000 s becomes 1000.499 and 10 s becomes 10499 ms; the
    // next 0.001 s makes that 10500 ms.
    clock.advance(499ms);
    EXPECT_EQ(clock.now(), Instant(1000.499));
    EXPECT_EQ(clock.monotonicNow(), 10499ms);
    clock.advanceSeconds(0.001);
    EXPECT_EQ(clock.monotonicNow(), 10500ms);

    // Setting the wall clock (the user changed the time) leaves monotonic time alone.
    clock.setNow(Instant(50.0));
    EXPECT_EQ(clock.now(), Instant(50.0));
    EXPECT_EQ(clock.monotonicNow(), 10500ms);
    clock.setMonotonicNow(1s);
    EXPECT_EQ(clock.monotonicNow(), 1s);
}
