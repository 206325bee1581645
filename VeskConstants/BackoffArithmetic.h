#pragma once
// The doubling cooldown's arithmetic, apart from where its state is stored.

#include <QtGlobal>

#include <cmath>
#include <limits>

namespace vesk::backoff {

// initial × 2^(count − 1), or the initial length for a count below 1. Not bounded: from
// count 1006 on (with 7 days) the length is infinite and the cooldown never ends.
inline double cooldownInterval(qint64 count, double initialCooldown) {
    if (count < 1)
        return initialCooldown;
    return initialCooldown * std::exp2(static_cast<double>(count - 1));
}

// Active while strictly less than the length has passed since the deferral; a deferral time
// that is not positive (or not a number) means no cooldown, and one in the future keeps it on.
inline bool isActive(double deferredAt, double now, double interval) {
    if (!(deferredAt > 0))
        return false;
    return now - deferredAt < interval;
}

// The stored count after one more deferral: negative counts restart at 0, and the count stays
// at the largest 64-bit value instead of overflowing (the shared file can hold anything).
inline qint64 nextDeferCount(qint64 stored) {
    const qint64 base = stored < 0 ? 0 : stored;
    return base == std::numeric_limits<qint64>::max() ? base : base + 1;
}

} // namespace vesk::backoff
