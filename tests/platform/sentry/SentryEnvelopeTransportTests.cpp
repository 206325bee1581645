/*
 * Checks what the envelope transport does when the server answers 429. The first report must stay
 * queued, sending must stop for the stated pause, and then the kept report and one added meanwhile
 * must both go out. The same steps run once for each of the two headers that can state the pause.
 */
#include "platform/sentry/SentryEnvelopeTransport.h"

#include "platform/foundation/http/HttpTransport.h"
#include "platform/sentry/SentryDsn.h"
#include "tests/support/FakeErrorReportServer.h"
#include "tests/support/RunTask.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

QByteArray envelopeFor(const QString& eventId) {
    const QJsonObject event{
        {QStringLiteral("event_id"), eventId},
        {QStringLiteral("timestamp"), 1'700'000'000.5},
        {QStringLiteral("message"), QString(QStringLiteral("report ") + eventId.left(1))}};
    return SentryEnvelopeTransport::makeEnvelope(event, QStringLiteral("vesk.native"),
                                                 QStringLiteral("1.0.0"));
}

// A rate-limit answer keeps the report, sends nothing while the pause lasts, then sends
// the kept report and what came in meanwhile.
TEST(SentryEnvelopeTransport, RateLimitPausesSendingAndKeepsTheReport) {
    struct Case {
        const char* name;
        HttpHeaders headers;
    };
    const QList<Case> cases{
        {"Retry-After", {{QByteArrayLiteral("Retry-After"), QByteArrayLiteral("1")}}},
        {"X-Sentry-Rate-Limits",
         {{QByteArrayLiteral("X-Sentry-Rate-Limits"), QByteArrayLiteral("1:error:organization")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeErrorReportServer server;
        // Only the first request gets this answer; later ones are accepted.
        server.answerNext(test::FakeHttpReply::with(429, {}, c.headers));
        const auto dsn = SentryDsn::parse(server.dsn());
        ASSERT_TRUE(dsn.has_value());
        SentryEnvelopeTransport transport(
            *dsn, std::shared_ptr<HttpTransport>(&defaultHttpTransport(), [](HttpTransport*) {}));
        QElapsedTimer sincePause;
        qint64 secondRequestAt = -1;
        QObject::connect(&server.http(), &test::FakeHttpServer::requestReceived, [&](int index) {
            // Requests are numbered from 0, so index 1 is the first one after the refusal. If it
            // never comes, secondRequestAt stays at -1 and the time check fails.
            if (index == 1) {
                secondRequestAt = sincePause.elapsed();
            }
        });
        QSignalSpy idle(&transport, &SentryEnvelopeTransport::idle);

        transport.enqueue(envelopeFor(QStringLiteral("a0000000000000000000000000000000")));
        ASSERT_TRUE(test::spinUntil([&] { return idle.count() >= 1; }, std::chrono::milliseconds(5000)));
        sincePause.start();
        EXPECT_EQ(transport.queuedCount(), 1) << "the rate-limited report is kept";
        transport.enqueue(envelopeFor(QStringLiteral("b0000000000000000000000000000000")));

        ASSERT_TRUE(test::spinUntil([&] { return server.events().size() == 2 && transport.isIdle(); },
                                    std::chrono::milliseconds(5000)));
        // The timer starts only once the test has noticed the idle signal, a little after the
        // pause began, so a full second can measure slightly under 1000 ms. The limit of 900
        // allows for that.
        EXPECT_GE(secondRequestAt, 900) << "nothing is sent during the one-second pause";
        EXPECT_EQ(server.events().at(0).value(QStringLiteral("event_id")).toString(),
                  QStringLiteral("a0000000000000000000000000000000"));
        // The refused report, the same report again and the second report make three requests.
        EXPECT_EQ(server.http().requests().size(), 3);
    }
}

} // namespace
} // namespace vesk
