#pragma once
// A backend call that a reconnect or a change of sign-in cut off, recognised by the fixed
// texts the realtime client puts in its server error.

#include "platform/foundation/RawValue.h"

#include <QString>

#include <optional>

namespace vesk {

class Error;

enum class ConvexConnectionInterruption { actionInFlight, authenticationChanged };

QString rawValue(ConvexConnectionInterruption interruption);
template <>
std::optional<ConvexConnectionInterruption> fromRawValue<ConvexConnectionInterruption>(const QString& raw);

// Only a server error of the realtime client counts; the first text found wins.
std::optional<ConvexConnectionInterruption> convexConnectionInterruption(const Error& error);

} // namespace vesk
