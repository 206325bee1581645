#pragma once
// Why saving a new item failed. "No reason" is an absent optional, distinct from
// temporaryFailure.

#include "platform/foundation/RawValue.h"

#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace vesk {

class JsonValueReader;

enum class VeskCreateFailureReason { signInRequired, offline, timedOut, unsupportedInput, temporaryFailure };

QString rawValue(VeskCreateFailureReason reason);
template <> std::optional<VeskCreateFailureReason> fromRawValue<VeskCreateFailureReason>(const QString& raw);

namespace VeskCreateFailureReasons {
// The one JSON text value; an unknown text fails with dataCorrupted.
VeskCreateFailureReason decode(const JsonValueReader& value);

// normalized unless it is temporaryFailure or absent, then original when there is one.
std::optional<VeskCreateFailureReason>
preferredPresentationReason(std::optional<VeskCreateFailureReason> normalizedReason,
                            std::optional<VeskCreateFailureReason> originalReason);
} // namespace VeskCreateFailureReasons

bool isGenericPresentationReason(VeskCreateFailureReason reason);
// Only the generic reason is worth an error report; the others are expected outcomes.
bool shouldCaptureInSentry(VeskCreateFailureReason reason);

} // namespace vesk
