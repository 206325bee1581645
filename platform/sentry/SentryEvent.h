#pragma once
// One event on its way out. The payload is the event in the service's JSON form (what the
// before-send hook reads as the serialised event and what goes into the envelope); the
// attached error keeps what the payload cannot: the captured error's type, domain and code.

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vesk {

struct SentryAttachedError {
    QString typeName;
    // The error's description text (vesk::Error::description(), else what()).
    QString description;
    QString localizedDescription;
    QString domain;
    qint64 code = 0;
    // The error is the task-cancellation error.
    bool isCancellation = false;
    // Set when the error is a URL-loading error.
    std::optional<int> urlErrorCode;
};

struct SentryEvent {
    QJsonObject payload;
    std::optional<SentryAttachedError> error;

    QString eventId() const { return payload.value(QStringLiteral("event_id")).toString(); }
};

} // namespace vesk
