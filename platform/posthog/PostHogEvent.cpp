#include "platform/posthog/PostHogEvent.h"

#include <QJsonValue>
#include <QRandomGenerator>
#include <QUuid>

#include <cmath>

namespace vesk {

QJsonObject PostHogEvent::toJson() const {
    return QJsonObject{
        {QStringLiteral("event"), event},
        {QStringLiteral("distinct_id"), distinctId},
        {QStringLiteral("properties"), QJsonObject::fromVariantMap(properties)},
        {QStringLiteral("timestamp"), timestamp.iso8601()},
        {QStringLiteral("uuid"), uuid},
    };
}

std::optional<PostHogEvent> PostHogEvent::fromJson(const QJsonObject& json) {
    const QJsonValue name = json.value(QStringLiteral("event"));
    const QJsonValue id = json.value(QStringLiteral("distinct_id"));
    const QJsonValue uuid = json.value(QStringLiteral("uuid"));
    const QJsonValue time = json.value(QStringLiteral("timestamp"));
    if (!name.isString() || !id.isString() || !uuid.isString() || !time.isString()) {
        return std::nullopt;
    }
    const auto instant = Instant::fromIso8601(time.toString());
    if (!instant) {
        return std::nullopt;
    }
    PostHogEvent event;
    event.event = name.toString();
    event.distinctId = id.toString();
    event.uuid = uuid.toString();
    event.timestamp = *instant;
    event.properties = json.value(QStringLiteral("properties")).toObject().toVariantMap();
    return event;
}

QString makeUuidV7(Instant now) {
    const auto millis = static_cast<quint64>(std::max(0.0, std::floor(now.milliseconds())));
    quint8 bytes[16];
    QRandomGenerator::system()->generate(bytes + 6, bytes + 16);
    for (int i = 0; i < 6; ++i) {
        bytes[i] = static_cast<quint8>(millis >> (8 * (5 - i)));
    }
    QRandomGenerator::system()->generate(bytes + 6, bytes + 8);
    bytes[6] = static_cast<quint8>((bytes[6] & 0x0F) | 0x70); // version 7
    bytes[8] = static_cast<quint8>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(bytes), 16))
        .toString(QUuid::WithoutBraces);
}

} // namespace vesk
