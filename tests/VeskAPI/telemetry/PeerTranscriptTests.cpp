// Replays what the services' official clients sent (recorded by tools/ci/telemetry-peers.sh)
// against our fake servers: whatever the real services take, the fakes must take too.
// Skipped unless VESK_PEER_TRANSCRIPTS names the folder holding the transcripts.

#include "platform/foundation/http/NetworkHttpTransport.h"
#include "tests/support/FakeAnalyticsServer.h"
#include "tests/support/FakeErrorReportServer.h"
#include "tests/support/RunTask.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// Reads one JSON object per line. A file that cannot be opened gives an empty list, which the
// tests take as a reason to skip. A line that does not parse becomes an empty object and still
// counts as a record.
QList<QJsonObject> transcript(const QString& name) {
    QList<QJsonObject> records;
    QFile file(qEnvironmentVariable("VESK_PEER_TRANSCRIPTS") + QLatin1Char('/') + name);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.trimmed().isEmpty()) {
                records.append(QJsonDocument::fromJson(line).object());
            }
        }
    }
    return records;
}

// Sends one recorded request to a fake server and blocks until the reply arrives. The recorded url
// is joined to the base as plain text, so it should hold just the path and query, such as
// "/a?b=1". The body is passed separately because each service's transcript stores it differently.
HttpResponse replay(const QUrl& base, const QJsonObject& record, const QByteArray& body) {
    HttpRequest request(record.value(QStringLiteral("method")).toString().toUtf8(),
                        QUrl(base.toString() + record.value(QStringLiteral("url")).toString()));
    const QJsonObject headers = record.value(QStringLiteral("headers")).toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        // These two belong to the original connection: the host is now the fake server, and the
        // body may have another length after being written out again. The comparison is
        // case-sensitive, so the transcript must hold header names in lower case.
        if (it.key() != QLatin1String("content-length") && it.key() != QLatin1String("host")) {
            request.setHeader(it.key().toUtf8(), it.value().toString().toUtf8());
        }
    }
    request.body = body;
    NetworkHttpTransport transport;
    return test::runTask(transport.send(request));
}

TEST(PeerTranscripts, TheFakeAnalyticsServerTakesWhatTheOfficialClientsSend) {
    const auto records = transcript(QStringLiteral("posthog.jsonl"));
    if (records.isEmpty()) {
        GTEST_SKIP() << "no transcripts (VESK_PEER_TRANSCRIPTS)";
    }
    test::FakeAnalyticsServer server;
    for (const QJsonObject& r : records) {
        // The transcript keeps this body as parsed JSON, so it is serialized again and its bytes
        // may differ from those first sent.
        QByteArray body =
            QJsonDocument(r.value(QStringLiteral("body")).toObject()).toJson(QJsonDocument::Compact);
        if (r.value(QStringLiteral("headers"))
                .toObject()
                .value(QStringLiteral("content-encoding"))
                .toString() == QLatin1String("gzip")) {
            // The content-encoding header is replayed too, so the body must really be gzip or the
            // header would contradict it.
            body = test::gzip(body);
        }
        const HttpResponse response = replay(server.host(), r, body);
        // A refused record does not end the loop, so one run shows every request the fake rejects.
        EXPECT_TRUE(response.isSuccess())
            << r.value(QStringLiteral("url")).toString().toStdString() << " " << response.statusCode;
    }
    EXPECT_TRUE(server.malformed().isEmpty()) << server.malformed().join(QStringLiteral("; ")).toStdString();
    // Without this, a fake that answered with success but extracted no events would pass.
    EXPECT_FALSE(server.events().isEmpty());
}

TEST(PeerTranscripts, TheFakeErrorReportServerTakesWhatTheOfficialClientSends) {
    const auto records = transcript(QStringLiteral("sentry.jsonl"));
    if (records.isEmpty()) {
        GTEST_SKIP() << "no transcripts (VESK_PEER_TRANSCRIPTS)";
    }
    test::FakeErrorReportServer server;
    for (const QJsonObject& r : records) {
        // This body was kept as raw text and is sent as it stands, with no JSON round trip or
        // compression.
        const HttpResponse response =
            replay(server.http().url(QStringLiteral("/")).adjusted(QUrl::StripTrailingSlash), r,
                   r.value(QStringLiteral("raw")).toString().toUtf8());
        EXPECT_TRUE(response.isSuccess()) << response.statusCode;
    }
    EXPECT_TRUE(server.malformed().isEmpty()) << server.malformed().join(QStringLiteral("; ")).toStdString();
    EXPECT_FALSE(server.events().isEmpty());
}

} // namespace
} // namespace vesk
