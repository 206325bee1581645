#include "tests/support/FakeAnalyticsServer.h"

#include "platform/foundation/Instant.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <zlib.h>

namespace vesk::test {

QByteArray gzip(const QByteArray& data) {
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

std::optional<QByteArray> gunzip(const QByteArray& data) {
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        return std::nullopt;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    QByteArray out;
    char chunk[16384];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            inflateEnd(&stream);
            return std::nullopt;
        }
        out.append(chunk, qsizetype(sizeof chunk - stream.avail_out));
    }
    inflateEnd(&stream);
    return out;
}

FakeAnalyticsServer::FakeAnalyticsServer(QString apiKey) : m_apiKey(std::move(apiKey)) {
    m_server.on(QByteArrayLiteral("POST"), QStringLiteral("/batch/"),
                [this](const FakeHttpRequest& r) { return onBatch(r); });
    m_server.on(QByteArrayLiteral("POST"), QStringLiteral("/flags/"),
                [this](const FakeHttpRequest& r) { return onFlags(r); });
    m_server.on(QByteArrayLiteral("POST"), QStringLiteral("/flags"),
                [this](const FakeHttpRequest& r) { return onFlags(r); });
}

void FakeAnalyticsServer::setFlagsResponse(QJsonObject body, int status) {
    m_flagsBody = std::move(body);
    m_flagsStatus = status;
}

QStringList FakeAnalyticsServer::eventNames() const {
    QStringList names;
    for (const auto& e : m_events) {
        names.append(e.event);
    }
    return names;
}

QByteArray FakeAnalyticsServer::allRequestBytes() const {
    return m_server.allRequestBytes();
}

FakeHttpReply FakeAnalyticsServer::reject(const QString& why) {
    m_malformed.append(why);
    return FakeHttpReply::with(400, QByteArrayLiteral("{\"type\":\"validation_error\"}"));
}

FakeHttpReply FakeAnalyticsServer::onBatch(const FakeHttpRequest& request) {
    ++m_batches;
    if (m_batchStatus == 0) {
        ++m_failedBatches;
        return FakeHttpReply::closed();
    }
    if (m_batchStatus < 200 || m_batchStatus >= 300) {
        ++m_failedBatches;
        return FakeHttpReply::with(m_batchStatus);
    }
    // The service takes gzip bodies (the official clients compress by default); nothing else.
    QByteArray bytes = request.body;
    if (const auto encoding = request.header(QByteArrayLiteral("Content-Encoding"))) {
        if (encoding->trimmed().toLower() != "gzip") {
            return reject(QStringLiteral("content encoding"));
        }
        const auto inflated = gunzip(bytes);
        if (!inflated) {
            return reject(QStringLiteral("gzip body"));
        }
        bytes = *inflated;
    }
    if (!request.header(QByteArrayLiteral("Content-Type"))
             .value_or(QByteArray())
             .startsWith("application/json")) {
        return reject(QStringLiteral("content type"));
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return reject(QStringLiteral("body is no JSON object"));
    }
    const QJsonObject body = doc.object();
    if (body.value(QStringLiteral("api_key")).toString() != m_apiKey) {
        return reject(QStringLiteral("api_key"));
    }
    if (!Instant::fromIso8601(body.value(QStringLiteral("sent_at")).toString())) {
        return reject(QStringLiteral("sent_at"));
    }
    const QJsonValue batch = body.value(QStringLiteral("batch"));
    if (!batch.isArray() || batch.toArray().isEmpty()) {
        return reject(QStringLiteral("batch"));
    }
    QList<ReceivedAnalyticsEvent> received;
    for (const QJsonValue& value : batch.toArray()) {
        const QJsonObject e = value.toObject();
        ReceivedAnalyticsEvent event;
        event.event = e.value(QStringLiteral("event")).toString();
        event.distinctId = e.value(QStringLiteral("distinct_id")).toString();
        event.uuid = e.value(QStringLiteral("uuid")).toString();
        event.timestamp = e.value(QStringLiteral("timestamp")).toString();
        const QJsonValue properties = e.value(QStringLiteral("properties"));
        const QUuid uuid(event.uuid);
        if (event.event.isEmpty() || event.distinctId.isEmpty() || !properties.isObject() || uuid.isNull() ||
            event.uuid.size() != 36 || event.uuid.at(14) != u'7' ||
            !Instant::fromIso8601WithFraction(event.timestamp)) {
            return reject(QStringLiteral("event fields of ") + event.event);
        }
        event.properties = properties.toObject();
        received.append(event);
    }
    m_batchSizes.append(static_cast<int>(received.size()));
    if (m_maxBatchEvents > 0 && received.size() > m_maxBatchEvents) {
        ++m_failedBatches;
        return FakeHttpReply::with(413);
    }
    m_events.append(received);
    return FakeHttpReply::with(200, QByteArrayLiteral("{\"status\":1}"));
}

FakeHttpReply FakeAnalyticsServer::onFlags(const FakeHttpRequest& request) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return reject(QStringLiteral("flags body"));
    }
    const QJsonObject body = doc.object();
    const QString token =
        body.value(QStringLiteral("token")).toString(body.value(QStringLiteral("api_key")).toString());
    if (token != m_apiKey || body.value(QStringLiteral("distinct_id")).toString().isEmpty()) {
        return reject(QStringLiteral("flags token or distinct_id"));
    }
    m_flagsRequests.append(body);
    return FakeHttpReply::with(m_flagsStatus, QJsonDocument(m_flagsBody).toJson(QJsonDocument::Compact),
                               {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}});
}

} // namespace vesk::test
