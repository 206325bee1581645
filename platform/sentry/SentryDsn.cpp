#include "platform/sentry/SentryDsn.h"

#include "platform/foundation/Url.h"

namespace vesk {

namespace {
bool isDigits(const QString& text) {
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}
} // namespace

std::optional<SentryDsn> SentryDsn::parse(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.userName().isEmpty()) {
        return std::nullopt;
    }
    SentryDsn dsn;
    dsn.scheme = url.scheme().toLower();
    dsn.host = url.host();
    if (dsn.scheme != QLatin1String("https") &&
        !(dsn.scheme == QLatin1String("http") && url::isLoopbackHost(dsn.host))) {
        return std::nullopt;
    }
    dsn.publicKey = url.userName();
    dsn.port = url.port();
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    dsn.projectId = slash < 0 ? path : path.mid(slash + 1);
    if (!isDigits(dsn.projectId)) {
        return std::nullopt;
    }
    QString prefix = slash < 0 ? QString() : path.left(slash);
    while (prefix.startsWith(QLatin1Char('/'))) {
        prefix.remove(0, 1);
    }
    dsn.path = prefix;
    return dsn;
}

QUrl SentryDsn::envelopeUrl() const {
    QUrl url;
    url.setScheme(scheme);
    url.setHost(host);
    url.setPort(port);
    const QString prefix = path.isEmpty() ? QString() : QLatin1Char('/') + path;
    url.setPath(prefix + QStringLiteral("/api/") + projectId + QStringLiteral("/envelope/"));
    return url;
}

QByteArray SentryDsn::authHeader(const QString& client) const {
    return QByteArrayLiteral("Sentry sentry_version=7, sentry_client=") + client.toUtf8() +
           QByteArrayLiteral(", sentry_key=") + publicKey.toUtf8();
}

} // namespace vesk
