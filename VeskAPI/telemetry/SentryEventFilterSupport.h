#pragma once
// Readers of an event's JSON that the filter's drop rules, hang classification and
// scrubbing share. Internal to the filter's sources.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace vesk::SentryEventFilter::detail {

inline QString trimmed(const QString& text) {
    return text.trimmed();
}

inline QJsonArray exceptionValues(const QJsonObject& event) {
    return event.value(QStringLiteral("exception")).toObject().value(QStringLiteral("values")).toArray();
}

inline QString textOf(const QJsonValue& value) {
    return value.isString() ? value.toString() : QString();
}

inline QJsonObject tagsOf(const QJsonObject& event) {
    return event.value(QStringLiteral("tags")).toObject();
}

} // namespace vesk::SentryEventFilter::detail
