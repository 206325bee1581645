#pragma once
// One captured event as it goes into a batch.

#include "platform/foundation/Instant.h"

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace vesk {

struct PostHogEvent {
    QString event;
    QString distinctId;
    QVariantMap properties;
    // UUIDv7 text; the service drops a second event with the same one.
    QString uuid;
    Instant timestamp;

    QJsonObject toJson() const;
    static std::optional<PostHogEvent> fromJson(const QJsonObject& json);
};

// A new UUIDv7 (time-ordered) in its 8-4-4-4-12 text form.
QString makeUuidV7(Instant now);

} // namespace vesk
