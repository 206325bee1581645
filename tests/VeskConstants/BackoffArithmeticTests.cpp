/*
 * Tests the arithmetic of a cooldown that doubles with each deferral: its length, whether it is
 * still running, and the next stored count. All three are pure functions checked against tables,
 * with times in seconds.
 */
#include "VeskConstants/BackoffArithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vesk {
namespace {

constexpr double kWeek = 604800;

// Counts of 1 or less give the base length, and later ones double it: count 4 gives 7 * 2^3 = 56
// days.
TEST(BackoffArithmetic, lengthDoublesFromTheSecondDeferral) {
    const struct {
        qint64 count;
        double days;
    } rows[] = {{-5, 7}, {0, 7}, {1, 7}, {2, 14}, {3, 28}, {4, 56}, {11, 7168}};
    for (const auto& row : rows)
        EXPECT_DOUBLE_EQ(backoff::cooldownInterval(row.count, kWeek), row.days * 86400) << row.count;
    // 604800 is about 2^19.2, so count 1005 gives about 2^1023.2, just inside the range of a
    // double; one more doubling overflows to infinity.
    EXPECT_TRUE(std::isfinite(backoff::cooldownInterval(1005, kWeek)));
    EXPECT_TRUE(std::isinf(backoff::cooldownInterval(1006, kWeek)));
    EXPECT_TRUE(std::isinf(backoff::cooldownInterval(std::numeric_limits<qint64>::max(), kWeek)));
}

// The end is exclusive. A zero, negative or NaN deferral time is never active, even with an
// infinite interval.
TEST(BackoffArithmetic, activeWhileElapsedIsBelowTheLength) {
    const double t = 1'700'000'000;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double deferredAt;
        double now;
        double interval;
        bool active;
    } rows[] = {
        {t, t + kWeek - 1, kWeek, true},
        {t, t + kWeek, kWeek, false},
        {t, t + 2 * kWeek - 1, 2 * kWeek, true},
        {t, t + 2 * kWeek, 2 * kWeek, false},
        {t, t + 4 * kWeek - 1, 4 * kWeek, true},
        {t, t + 4 * kWeek, 4 * kWeek, false},
        {t, t - 1000, kWeek, true}, // deferral in the future
        {t, t + 1e12, inf, true},   // from count 1006 on: for ever
        {0, t, inf, false},
        {-1, t, inf, false},
        {nan, t, kWeek, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(backoff::isActive(row.deferredAt, row.now, row.interval), row.active)
            << row.deferredAt << " " << row.now << " " << row.interval;
    }
}

// At the maximum the count stays put, since adding one would be signed overflow.
TEST(BackoffArithmetic, nextCountRestartsNegativesAndSaturates) {
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    const struct {
        qint64 stored;
        qint64 next;
    } rows[] = {{-5, 1}, {std::numeric_limits<qint64>::min(), 1}, {0, 1}, {1, 2}, {max - 1, max}, {max, max}};
    for (const auto& row : rows)
        EXPECT_EQ(backoff::nextDeferCount(row.stored), row.next) << row.stored;
}

} // namespace
} // namespace vesk
