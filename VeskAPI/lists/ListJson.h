#pragma once
// Number readers the list, reminder and timeline records share.

#include "platform/foundation/Instant.h"
#include "platform/foundation/Json.h"

namespace vesk::lists {

// Epoch milliseconds as a point in time, the fraction of a millisecond kept.
inline Instant readEpochMilliseconds(const JsonValueReader& v) {
    return Instant::fromMilliseconds(v.toDouble());
}

// Any number cut toward zero. A value that does not fit 64 bits once cut is dataCorrupted,
// never a wrapped or undefined integer.
inline qint64 readTruncatedInteger(const JsonValueReader& v) {
    return v.toInt64Truncating();
}

} // namespace vesk::lists
