#pragma once
// The product-analytics service on 127.0.0.1 for tests: "POST /batch/" checked against the
// service's batch format (api_key, batch of events with event, distinct_id, properties,
// ISO timestamp and uuid, sent_at) and "POST /flags/" answering the configured flags in the
// v2 shape ("/flags" is served too). Batch bodies may be gzip-compressed, as the service
// accepts. Requests that break the format are answered 400 and counted as malformed.
// The batch status can be switched to simulate an outage (e.g. 503, or closed connections).

#include "tests/support/FakeHttpServer.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <optional>

namespace vesk::test {

struct ReceivedAnalyticsEvent {
    QString event;
    QString distinctId;
    QJsonObject properties;
    QString uuid;
    QString timestamp;
};

QByteArray gzip(const QByteArray& data);
// A gzip stream's content; none when it is no valid gzip.
std::optional<QByteArray> gunzip(const QByteArray& data);

class FakeAnalyticsServer {
public:
    explicit FakeAnalyticsServer(QString apiKey = QStringLiteral("phc_test_project_token"));

    FakeHttpServer& http() { return m_server; }
    QUrl host() const { return m_server.url(QStringLiteral("/")).adjusted(QUrl::StripTrailingSlash); }

    // Status of later batch answers; 0 closes the connection without an answer.
    void setBatchStatus(int status) { m_batchStatus = status; }
    // Batches of more events than this are answered 413 (too large); 0: no limit.
    void setMaxBatchEvents(int count) { m_maxBatchEvents = count; }
    // The answer of "/flags/" (the whole JSON body) and its status.
    void setFlagsResponse(QJsonObject body, int status = 200);

    QList<ReceivedAnalyticsEvent> events() const { return m_events; }
    QStringList eventNames() const;
    int batchCount() const { return m_batches; }
    // The number of events of every well-formed batch, in arrival order, whatever its answer.
    QList<int> batchSizes() const { return m_batchSizes; }
    // Batches answered with a failure status or closed.
    int failedBatchCount() const { return m_failedBatches; }
    QStringList malformed() const { return m_malformed; }
    QList<QJsonObject> flagsRequests() const { return m_flagsRequests; }
    // Every request body as received, to look for what must never leave.
    QByteArray allRequestBytes() const;

private:
    FakeHttpReply onBatch(const FakeHttpRequest& request);
    FakeHttpReply onFlags(const FakeHttpRequest& request);
    FakeHttpReply reject(const QString& why);

    QString m_apiKey;
    FakeHttpServer m_server;
    int m_batchStatus = 200;
    int m_maxBatchEvents = 0;
    QList<int> m_batchSizes;
    QJsonObject m_flagsBody;
    int m_flagsStatus = 200;
    QList<ReceivedAnalyticsEvent> m_events;
    int m_batches = 0;
    int m_failedBatches = 0;
    QStringList m_malformed;
    QList<QJsonObject> m_flagsRequests;
};

} // namespace vesk::test
