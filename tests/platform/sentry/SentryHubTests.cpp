#include "platform/sentry/SentryHub.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/http/HttpTransport.h"
#include "platform/sentry/AppHangWatchdog.h"
#include "platform/sentry/SentryDsn.h"
#include "tests/support/FakeErrorReportServer.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/RecordingErrorReporter.h"
#include "tests/support/RunTask.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace vesk {
namespace {

TEST(SentryDsn, ParsesEndpointAndRefusesUnsafeOnes) {
    const auto dsn = SentryDsn::parse(
        QStringLiteral("https://0123456789abcdef0123456789abcdef@o1.ingest.example/prefix/4242"));
    ASSERT_TRUE(dsn.has_value());
    EXPECT_EQ(dsn->envelopeUrl().toString(),
              QStringLiteral("https://o1.ingest.example/prefix/api/4242/envelope/"));
    EXPECT_EQ(dsn->authHeader(QStringLiteral("c/1")),
              QByteArray(
                  "Sentry sentry_version=7, sentry_client=c/1, sentry_key=0123456789abcdef0123456789abcdef"));
    for (const char* bad :
         {"", "http://key@ingest.example/1", "https://ingest.example/1", "https://key@ingest.example/abc"}) {
        EXPECT_FALSE(SentryDsn::parse(QString::fromLatin1(bad)).has_value()) << bad;
    }
    EXPECT_TRUE(SentryDsn::parse(QStringLiteral("http://key@127.0.0.1:9/1")).has_value());
    EXPECT_TRUE(SentryDsn::parse(QStringLiteral("http://key@[::1]:9/1")).has_value());
    EXPECT_FALSE(SentryDsn::parse(QStringLiteral("http://key@localhost.example/1")).has_value());
}

class SentryHubTest : public ::testing::Test {
protected:
    SentryOptions options() const {
        SentryOptions o;
        o.dsn = server.dsn();
        o.releaseName = QStringLiteral("example.vesk@1.0+7");
        o.appHangTimeout = std::chrono::milliseconds(0);
        return o;
    }
    bool sent(SentryHub& hub) {
        return test::spinUntil([&] { return !hub.hasPendingSends(); }, std::chrono::seconds(5));
    }

    test::FakeErrorReportServer server;
};

TEST_F(SentryHubTest, SendsEnvelopesTheServiceAccepts) {
    SentryHub hub;
    hub.start(options());
    hub.configureScope(
        [](SentryScope& s) { s.setTag(QStringLiteral("convex_environment"), QStringLiteral("prod")); });
    hub.setUser(SentryUser{QStringLiteral("user-42"), QStringLiteral("a@example.test"), std::nullopt});
    hub.addBreadcrumb(QStringLiteral("auth.refresh"), QStringLiteral("Refreshing access token."),
                      SentryLevel::info, {{QStringLiteral("env"), QStringLiteral("prod")}});
    hub.captureMessage(QStringLiteral("Unexpected auth forced sign-out"), [](SentryScope& s) {
        s.setLevel(SentryLevel::error);
        s.setFingerprint({QStringLiteral("vesk"), QStringLiteral("auth_forced_sign_out")});
        s.setTag(QStringLiteral("issue_kind"), QStringLiteral("auth_forced_sign_out"));
    });
    hub.captureError(UrlError(-1011));
    ASSERT_TRUE(sent(hub));
    EXPECT_TRUE(server.malformed().isEmpty()) << server.malformed().join(u',').toStdString();
    ASSERT_EQ(server.events().size(), 2);
    const QJsonObject message = server.events().at(0);
    EXPECT_EQ(message.value(QStringLiteral("level")).toString(), QStringLiteral("error"));
    EXPECT_EQ(message.value(QStringLiteral("release")).toString(), QStringLiteral("example.vesk@1.0+7"));
    EXPECT_EQ(message.value(QStringLiteral("tags")).toObject().value(QStringLiteral("issue_kind")).toString(),
              QStringLiteral("auth_forced_sign_out"));
    EXPECT_EQ(message.value(QStringLiteral("tags"))
                  .toObject()
                  .value(QStringLiteral("convex_environment"))
                  .toString(),
              QStringLiteral("prod"));
    EXPECT_EQ(message.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(),
              QStringLiteral("user-42"));
    EXPECT_EQ(message.value(QStringLiteral("breadcrumbs"))
                  .toObject()
                  .value(QStringLiteral("values"))
                  .toArray()
                  .size(),
              1);
    const QJsonObject error = server.events().at(1);
    EXPECT_EQ(error.value(QStringLiteral("exception"))
                  .toObject()
                  .value(QStringLiteral("values"))
                  .toArray()
                  .at(0)
                  .toObject()
                  .value(QStringLiteral("type"))
                  .toString(),
              QStringLiteral("URLError"));
}

TEST_F(SentryHubTest, PerEventScopeDoesNotLeakAndBeforeSendCanDrop) {
    SentryOptions o = options();
    o.beforeSend = [](SentryEvent event) -> std::optional<SentryEvent> {
        if (event.error && event.error->isCancellation) {
            return std::nullopt;
        }
        return event;
    };
    SentryHub hub;
    hub.start(o);
    hub.captureMessage(QStringLiteral("one"),
                       [](SentryScope& s) { s.setTag(QStringLiteral("only"), QStringLiteral("here")); });
    hub.captureError(CancellationError());
    hub.captureMessage(QStringLiteral("two"));
    ASSERT_TRUE(sent(hub));
    ASSERT_EQ(server.events().size(), 2);
    EXPECT_TRUE(
        server.events().at(0).value(QStringLiteral("tags")).toObject().contains(QStringLiteral("only")));
    EXPECT_FALSE(
        server.events().at(1).value(QStringLiteral("tags")).toObject().contains(QStringLiteral("only")));
}

TEST_F(SentryHubTest, NothingIsSentBeforeStartOrWithAnEmptyDsn) {
    SentryHub notStarted;
    notStarted.captureMessage(QStringLiteral("early"));
    SentryHub off;
    SentryOptions o = options();
    o.dsn.clear();
    off.start(o);
    off.captureMessage(QStringLiteral("off"));
    QTest::qWait(5);
    EXPECT_TRUE(server.http().requests().isEmpty());
}

TEST_F(SentryHubTest, KeepsOnlyTheLastHundredBreadcrumbs) {
    SentryHub hub;
    hub.start(options());
    for (int i = 0; i < 120; ++i) {
        hub.addBreadcrumb(QStringLiteral("c"), QString::number(i), SentryLevel::info);
    }
    hub.captureMessage(QStringLiteral("m"));
    ASSERT_TRUE(sent(hub));
    ASSERT_EQ(server.events().size(), 1);
    const QJsonArray crumbs = server.events()
                                  .at(0)
                                  .value(QStringLiteral("breadcrumbs"))
                                  .toObject()
                                  .value(QStringLiteral("values"))
                                  .toArray();
    ASSERT_EQ(crumbs.size(), 100);
    EXPECT_EQ(crumbs.at(0).toObject().value(QStringLiteral("message")).toString(), QStringLiteral("20"));
}

// A hub that went leaves nothing process-wide behind that still holds it: not its failed-request
// observer (ASan reports the use after free otherwise), not a send it posted from another thread.
TEST_F(SentryHubTest, AHubThatWentIsNeverCalledAgain) {
    test::FakeHttpServer failing;
    failing.on("GET", QStringLiteral("/down"), test::FakeHttpReply::with(503));
    const auto fail = [&] {
        HttpRequest request("GET", failing.url(QStringLiteral("/down")));
        EXPECT_EQ(test::runTask(defaultHttpTransport().send(request)).statusCode, 503);
    };
    SentryOptions o = options();
    o.failedRequestTargets = {QStringLiteral("127.0.0.1")};
    auto kept = std::make_unique<SentryHub>();
    kept->start(o);
    {
        // Installed after the kept hub, gone first: removes only its own observer.
        SentryHub brief;
        brief.start(o);
    }
    // There is one observer for the process: the kept hub's was replaced, and is not restored.
    fail();
    ASSERT_TRUE(sent(*kept));
    EXPECT_EQ(server.events().size(), 0);

    SentryHub later;
    later.start(o);
    fail();
    ASSERT_TRUE(sent(later));
    ASSERT_EQ(server.events().size(), 1);

    {
        auto going = std::make_unique<SentryHub>();
        going->start(options());
        QThread* other = QThread::create([&] { going->captureMessage(QStringLiteral("posted")); });
        other->start();
        other->wait();
        delete other;
        going.reset();
    }
    kept.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(server.events().size(), 1);
    fail();
    ASSERT_TRUE(sent(later));
    EXPECT_EQ(server.events().size(), 2);
}

TEST(AppHangWatchdog, ReportsABlockedMainLoopAndNothingWhilePaused) {
    QList<std::chrono::milliseconds> hangs;
    AppHangWatchdog watchdog(std::chrono::milliseconds(20),
                             [&](const AppHang& h) { hangs.append(h.duration); });
    QTest::qWait(10);
    QThread::msleep(60); // the main loop hangs
    ASSERT_TRUE(test::spinUntil([&] { return !hangs.isEmpty(); }, std::chrono::milliseconds(2000)));
    EXPECT_GE(hangs.at(0).count(), 20);

    watchdog.setPaused(true);
    hangs.clear();
    QTest::qWait(10);
    QThread::msleep(60);
    QTest::qWait(30);
    EXPECT_TRUE(hangs.isEmpty());
}

TEST(RecordingErrorReporter, InstallsItselfAndKeepsTheScopeOfEachCapture) {
    {
        test::RecordingErrorReporter reporter;
        EXPECT_EQ(&SentryClient::shared(), &reporter);
        SentryClient::shared().setTag(QStringLiteral("g"), QStringLiteral("1"));
        SentryClient::shared().addBreadcrumb(QStringLiteral("auth.http"), QStringLiteral("m"),
                                             SentryLevel::warning);
        SentryClient::shared().captureError(std::make_exception_ptr(UrlError(-1001)),
                                            [](SentryScope& s) { s.setLevel(SentryLevel::warning); });
        ASSERT_EQ(reporter.captures().size(), 1);
        EXPECT_EQ(reporter.captures().at(0).scope.tags().value(QStringLiteral("g")), QStringLiteral("1"));
        EXPECT_EQ(reporter.captures().at(0).scope.level(), SentryLevel::warning);
        EXPECT_EQ(reporter.captures().at(0).error->urlErrorCode, -1001);
        EXPECT_FALSE(reporter.breadcrumbs(QStringLiteral("auth.http")).at(0).data.has_value());
    }
    EXPECT_EQ(&SentryClient::shared(), &SentryHub::instance());
}

// The newest installation alive wins, whichever ends first; the live hub is back once none is.
TEST(SentryClientInstallation, NewestLiveInstallationIsShared) {
    auto older = std::make_unique<test::RecordingErrorReporter>();
    auto newer = std::make_unique<test::RecordingErrorReporter>();
    SentryHub hub;
    {
        const SentryClient::Installation hubInstalled(hub);
        EXPECT_EQ(&SentryClient::shared(), &hub);
        {
            const SentryClient::Installation again(*older); // a client may be installed twice
            EXPECT_EQ(&SentryClient::shared(), older.get());
        }
        EXPECT_EQ(&SentryClient::shared(), &hub);
    }
    EXPECT_EQ(&SentryClient::shared(), newer.get());
    older.reset(); // not the newest: nothing changes
    EXPECT_EQ(&SentryClient::shared(), newer.get());
    newer.reset();
    EXPECT_EQ(&SentryClient::shared(), &SentryHub::instance());
}

} // namespace
} // namespace vesk
