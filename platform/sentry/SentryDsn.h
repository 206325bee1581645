#pragma once
// "scheme://publicKey[:secret]@host[:port]/[path/]projectId" and what it gives: the envelope
// endpoint and the auth header. https only, except plain http to a loopback host.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace vesk {

struct SentryDsn {
    QString scheme;
    QString publicKey;
    QString host;
    int port = -1;
    // Path before the project id, without slashes at either end ("" for none).
    QString path;
    QString projectId;

    // None for an empty, unreadable or non-https (non-loopback) DSN.
    static std::optional<SentryDsn> parse(const QString& text);

    QUrl envelopeUrl() const;
    // "Sentry sentry_version=7, sentry_client=<client>, sentry_key=<public key>".
    QByteArray authHeader(const QString& client) const;
};

} // namespace vesk
