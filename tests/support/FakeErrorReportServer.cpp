/*
 * Plays an error-collecting service for tests: one POST route takes an envelope, checks its
 * credentials, walks its items and keeps the events. The constructor binds that route to
 * onEnvelope, which either uses up a scripted reply or parses the body. Refusals go through
 * reject, which notes a short reason and answers 400. Events reach the kept list only after the
 * last item has passed, so a refused envelope leaves none behind.
 */
#include "tests/support/FakeErrorReportServer.h"

#include <QJsonDocument>
#include <QUrlQuery>

namespace vesk::test {

FakeErrorReportServer::FakeErrorReportServer(QString publicKey, QString projectId)
    : m_publicKey(std::move(publicKey)), m_projectId(std::move(projectId)) {
    // The project id is part of the route, so a post for another project gets the HTTP server's
    // own 404 and is not listed as malformed.
    m_server.on(QByteArrayLiteral("POST"),
                QStringLiteral("/api/") + m_projectId + QStringLiteral("/envelope/"),
                [this](const FakeHttpRequest& r) { return onEnvelope(r); });
}

QString FakeErrorReportServer::dsn() const {
    return QStringLiteral("http://%1@127.0.0.1:%2/%3").arg(m_publicKey).arg(m_server.port()).arg(m_projectId);
}

QByteArray FakeErrorReportServer::allRequestBytes() const {
    return m_server.allRequestBytes();
}

FakeHttpReply FakeErrorReportServer::reject(const QString& why) {
    m_malformed.append(why);
    return FakeHttpReply::with(400, QByteArrayLiteral("{\"detail\":\"bad envelope\"}"));
}

FakeHttpReply FakeErrorReportServer::onEnvelope(const FakeHttpRequest& request) {
    // A scripted reply skips the credential check and the parsing, so its request adds neither an
    // event nor a malformed entry.
    if (!m_nextReplies.isEmpty()) {
        return m_nextReplies.takeFirst();
    }
    const QByteArray auth = request.header(QByteArrayLiteral("X-Sentry-Auth")).value_or(QByteArray());
    const QUrlQuery query(request.query);
    // The header form needs the scheme, the version and the key, in whatever order the fields
    // come; the query form needs the key alone.
    const bool headerAuth = auth.startsWith("Sentry ") && auth.contains("sentry_version=7") &&
                            auth.contains(QByteArray("sentry_key=" + m_publicKey.toUtf8()));
    const bool queryAuth = query.queryItemValue(QStringLiteral("sentry_key")) == m_publicKey;
    if (!headerAuth && !queryAuth) {
        return reject(QStringLiteral("auth"));
    }
    const QByteArray& body = request.body;
    qsizetype pos = body.indexOf('\n');
    if (pos < 0) {
        return reject(QStringLiteral("no header line"));
    }
    // A header line that is not a JSON object gives an empty id, which turns off the id comparison
    // further down.
    const QJsonObject header = QJsonDocument::fromJson(body.left(pos)).object();
    const QString eventId = header.value(QStringLiteral("event_id")).toString();
    ++pos;
    QList<QJsonObject> items;
    while (pos < body.size()) {
        const qsizetype end = body.indexOf('\n', pos);
        // A length of -1 takes the rest of the body, so the last line needs no newline.
        const QByteArray itemHeaderLine = body.mid(pos, end < 0 ? -1 : end - pos);
        if (itemHeaderLine.trimmed().isEmpty()) {
            break;
        }
        const QJsonObject itemHeader = QJsonDocument::fromJson(itemHeaderLine).object();
        if (itemHeader.value(QStringLiteral("type")).toString().isEmpty()) {
            return reject(QStringLiteral("item header"));
        }
        pos = end < 0 ? body.size() : end + 1;
        QByteArray payload;
        // A counted payload may itself contain newlines. With pos 40 and length 10 it is bytes 40
        // to 49; a newline at 50 is stepped over and the next item header starts at 51.
        if (itemHeader.contains(QStringLiteral("length"))) {
            const qsizetype length = itemHeader.value(QStringLiteral("length")).toInteger();
            if (length < 0 || pos + length > body.size()) {
                return reject(QStringLiteral("length"));
            }
            payload = body.mid(pos, length);
            pos += length;
            if (pos < body.size() && body.at(pos) == '\n') {
                ++pos;
            }
        } else {
            // Without a length the payload ends at the next newline, so it has to be a single
            // line.
            const qsizetype payloadEnd = body.indexOf('\n', pos);
            payload = body.mid(pos, payloadEnd < 0 ? -1 : payloadEnd - pos);
            pos = payloadEnd < 0 ? body.size() : payloadEnd + 1;
        }
        // Items of other types are stepped over without a look at their payload.
        if (itemHeader.value(QStringLiteral("type")).toString() == QLatin1String("event")) {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
            if (error.error != QJsonParseError::NoError || !doc.isObject()) {
                return reject(QStringLiteral("event payload"));
            }
            const QJsonObject event = doc.object();
            const QString id = event.value(QStringLiteral("event_id")).toString();
            // The event's id must equal the envelope's when that has one, and the timestamp must
            // be a JSON number; a date string is refused.
            if (id.size() != 32 || (!eventId.isEmpty() && id != eventId) ||
                !event.value(QStringLiteral("timestamp")).isDouble()) {
                return reject(QStringLiteral("event fields"));
            }
            items.append(event);
        }
    }
    m_events.append(items);
    return FakeHttpReply::with(200,
                               QByteArrayLiteral("{\"id\":\"") + eventId.toUtf8() + QByteArrayLiteral("\"}"));
}

} // namespace vesk::test
