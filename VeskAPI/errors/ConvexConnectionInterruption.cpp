#include "VeskAPI/errors/ConvexConnectionInterruption.h"

#include "platform/convex/ConvexClientError.h"

namespace vesk {

QString rawValue(ConvexConnectionInterruption interruption) {
    switch (interruption) {
    case ConvexConnectionInterruption::actionInFlight:
        return QStringLiteral("connection_lost_during_action");
    case ConvexConnectionInterruption::authenticationChanged:
        return QStringLiteral("auth_changed_during_request");
    }
    Q_UNREACHABLE();
    return {};
}

template <>
std::optional<ConvexConnectionInterruption> fromRawValue<ConvexConnectionInterruption>(const QString& raw) {
    for (auto value : {ConvexConnectionInterruption::actionInFlight,
                       ConvexConnectionInterruption::authenticationChanged}) {
        if (rawValue(value) == raw) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<ConvexConnectionInterruption> convexConnectionInterruption(const Error& error) {
    const auto* client = dynamic_cast<const ConvexClientError*>(&error);
    if (!client || client->kind() != ConvexClientError::Kind::serverError) {
        return std::nullopt;
    }
    if (client->text().contains(ConvexClientError::connectionLostDuringAction())) {
        return ConvexConnectionInterruption::actionInFlight;
    }
    if (client->text().contains(ConvexClientError::authenticationChanged())) {
        return ConvexConnectionInterruption::authenticationChanged;
    }
    return std::nullopt;
}

} // namespace vesk
