#pragma once
// The error-reporting service on 127.0.0.1 for tests: "POST /api/<project>/envelope/" with
// the auth in the X-Sentry-Auth header or the query, an envelope of a header line, then item
// headers (honouring "length") and payloads. Events are kept; anything malformed is answered
// 400 and listed.

#include "tests/support/FakeHttpServer.h"

#include <QJsonObject>
#include <QStringList>

namespace vesk::test {

class FakeErrorReportServer {
public:
    FakeErrorReportServer(QString publicKey = QStringLiteral("0123456789abcdef0123456789abcdef"),
                          QString projectId = QStringLiteral("4242"));

    FakeHttpServer& http() { return m_server; }
    // "http://<key>@127.0.0.1:<port>/<project>".
    QString dsn() const;

    // The next envelopes are answered with these, in turn, before any is read (e.g. a 429).
    void answerNext(FakeHttpReply reply) { m_nextReplies.append(std::move(reply)); }

    QList<QJsonObject> events() const { return m_events; }
    QStringList malformed() const { return m_malformed; }
    QByteArray allRequestBytes() const;

private:
    FakeHttpReply onEnvelope(const FakeHttpRequest& request);
    FakeHttpReply reject(const QString& why);

    QString m_publicKey;
    QString m_projectId;
    FakeHttpServer m_server;
    QList<QJsonObject> m_events;
    QStringList m_malformed;
    QList<FakeHttpReply> m_nextReplies;
};

} // namespace vesk::test
