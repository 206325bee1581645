/*
 * Maps failure reasons to and from their stored strings and ranks them, with temporaryFailure as
 * the vague answer that gives way to another known reason. The parser compares against rawValue,
 * and decode hands that parser to the JSON layer, so the strings are written down in one place.
 */
#include "VeskAPI/errors/VeskCreateFailureReason.h"

#include "platform/foundation/Json.h"

namespace vesk {

QString rawValue(VeskCreateFailureReason reason) {
    switch (reason) {
    case VeskCreateFailureReason::signInRequired:
        return QStringLiteral("sign_in_required");
    case VeskCreateFailureReason::offline:
        return QStringLiteral("offline");
    case VeskCreateFailureReason::timedOut:
        return QStringLiteral("timed_out");
    case VeskCreateFailureReason::unsupportedInput:
        return QStringLiteral("unsupported_input");
    case VeskCreateFailureReason::temporaryFailure:
        return QStringLiteral("temporary_failure");
    }
    Q_UNREACHABLE();
    return {};
}

template <> std::optional<VeskCreateFailureReason> fromRawValue<VeskCreateFailureReason>(const QString& raw) {
    // A reason added to the enum must be added here too, or its own rawValue would parse to
    // nullopt.
    for (auto reason : {VeskCreateFailureReason::signInRequired, VeskCreateFailureReason::offline,
                        VeskCreateFailureReason::timedOut, VeskCreateFailureReason::unsupportedInput,
                        VeskCreateFailureReason::temporaryFailure}) {
        if (rawValue(reason) == raw) {
            return reason;
        }
    }
    return std::nullopt;
}

VeskCreateFailureReason VeskCreateFailureReasons::decode(const JsonValueReader& value) {
    return json::enumeration(&fromRawValue<VeskCreateFailureReason>,
                             QLatin1StringView("VeskCreateFailureReason"))(value);
}

std::optional<VeskCreateFailureReason>
VeskCreateFailureReasons::preferredPresentationReason(std::optional<VeskCreateFailureReason> normalizedReason,
                                                      std::optional<VeskCreateFailureReason> originalReason) {
    // With original offline, a normalized temporaryFailure gives offline, but timedOut stays
    // timedOut. Without an original, temporaryFailure stays as it is, and two absent values give
    // nullopt.
    if (normalizedReason && *normalizedReason != VeskCreateFailureReason::temporaryFailure) {
        return normalizedReason;
    }
    if (originalReason) {
        return originalReason;
    }
    return normalizedReason;
}

// Also steers shouldCaptureInSentry, but not preferredPresentationReason, which tests for
// temporaryFailure itself.
bool isGenericPresentationReason(VeskCreateFailureReason reason) {
    return reason == VeskCreateFailureReason::temporaryFailure;
}

bool shouldCaptureInSentry(VeskCreateFailureReason reason) {
    return isGenericPresentationReason(reason);
}

} // namespace vesk
