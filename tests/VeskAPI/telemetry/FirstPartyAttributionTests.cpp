/*
 * Checks that a first app open is reported over HTTP once per environment and that the returned id
 * can be read back later. A scripted transport, installed as the default one, answers with a
 * status and body that a test can change between calls, and keeps the requests for inspection.
 * What has been recorded lives in the app group defaults under keys made from the environment id,
 * so the tests read and seed those keys directly.
 */
#include "VeskAPI/telemetry/FirstPartyAttributionService.h"

#include "VeskConstants/ConvexEnvironment.h"
#include "VeskConstants/VeskConstants.h"
#include "platform/foundation/async/SleepFor.h"
#include "platform/foundation/http/HttpTransport.h"
#include "tests/support/RecordingLogBackend.h"
#include "tests/support/RunTask.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vesk {
namespace {

namespace Attribution = FirstPartyAttributionService;

class ScriptedTransport final : public HttpTransport {
public:
    // The request is stored before the first suspension, so the count also includes sends that are
    // still waiting for their reply.
    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken) override {
        requests.append(request);
        // The pause makes a second call start while the first is still in flight. With an
        // immediate reply the first would be finished by then and no overlap would be tested.
        co_await sleepFor(std::chrono::milliseconds(2));
        co_return HttpResponse{status, {}, body};
    }
    QList<HttpRequest> requests;
    int status = 200;
    // The padding around the id is deliberate: it shows where trimming happens.
    QByteArray body = QByteArrayLiteral("{\"first_open_id\":\"  fo-1  \"}");
};

class AttributionTest : public ::testing::Test {
protected:
    void SetUp() override { setDefaultHttpTransport(transport); }
    void TearDown() override { setDefaultHttpTransport(nullptr); }

    // Each test needs defaults with nothing recorded, since a flag left by an earlier one would
    // suppress its request.
    test::TemporaryXdgHome home;
    test::ScopedRecordingLog log;
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
};

TEST_F(AttributionTest, SentOncePerEnvironmentEvenWhenCallsOverlap) {
    test::runTask([]() -> QCoro::Task<void> {
        // A QCoro task starts running when it is called, so both calls are under way before either
        // is awaited.
        auto first = Attribution::recordFirstOpenIfNeeded();
        auto second = Attribution::recordFirstOpenIfNeeded();
        co_await first;
        co_await second;
        // This call begins after the send has finished, so it must be stopped by what was
        // recorded, not by a request in flight.
        co_await Attribution::recordFirstOpenIfNeeded();
    });
    ASSERT_EQ(transport->requests.size(), 1);
    const HttpRequest& request = transport->requests.at(0);
    EXPECT_TRUE(request.url.path().endsWith(QStringLiteral("/attribution/app-open")));
    EXPECT_FALSE(request.url.hasQuery());
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.value(QStringLiteral("platform")).toString(), QStringLiteral("ios"));
    // HTTP header names ignore case, hence the lowering before the comparison.
    for (const auto& [name, value] : request.headers) {
        EXPECT_NE(name.toLower(), QByteArray("authorization"));
    }
    EXPECT_EQ(Attribution::currentFirstOpenId(), QStringLiteral("fo-1"));
    const QString env = VeskConstants::currentEnvironment().id;
    // The id is stored as received, "  fo-1  ", and only reading it through currentFirstOpenId
    // gives "fo-1".
    EXPECT_EQ(VeskConstants::appGroupDefaults().string(Attribution::firstOpenIdKey(env)),
              QStringLiteral("  fo-1  "));
    EXPECT_TRUE(
        log->messages(LogLevel::info).contains(QStringLiteral("Recorded first-party attribution app open.")));
}

TEST_F(AttributionTest, FailuresLeaveItUnrecordedForTheNextCall) {
    // A 500 reply leaves no log message at all, unlike the unusable body below.
    transport->status = 500;
    test::runTask(Attribution::recordFirstOpenIfNeeded());
    EXPECT_TRUE(log->messages().isEmpty());
    transport->status = 200;
    // A successful status without first_open_id counts as a failure: it is logged as an error and
    // nothing is recorded.
    transport->body = QByteArrayLiteral("{\"other\":1}");
    test::runTask(Attribution::recordFirstOpenIfNeeded());
    ASSERT_EQ(log->messages(LogLevel::error).size(), 1);
    EXPECT_TRUE(log->messages(LogLevel::error)
                    .at(0)
                    .startsWith(QStringLiteral("First-party attribution app-open failed: ")));
    EXPECT_FALSE(Attribution::currentFirstOpenId().has_value());
    transport->body = QByteArrayLiteral("{\"first_open_id\":\"fo-2\"}");
    test::runTask(Attribution::recordFirstOpenIfNeeded());
    // Three calls give three requests: the 500, the body without an id, and the one that succeeds.
    EXPECT_EQ(transport->requests.size(), 3);
    EXPECT_EQ(Attribution::currentFirstOpenId(), QStringLiteral("fo-2"));
}

TEST_F(AttributionTest, RecordedFlagAloneStopsTheRequestAndBlankIdsReadAsNothing) {
    const QString env = VeskConstants::currentEnvironment().id;
    // The flag is set together with an id of whitespace only, so the request is skipped even
    // though no usable id exists.
    VeskConstants::appGroupDefaults().setBool(Attribution::recordedKey(env), true);
    VeskConstants::appGroupDefaults().setString(Attribution::firstOpenIdKey(env), QStringLiteral(" \n "));
    test::runTask(Attribution::recordFirstOpenIfNeeded());
    EXPECT_TRUE(transport->requests.isEmpty());
    EXPECT_FALSE(Attribution::currentFirstOpenId().has_value());
}

} // namespace
} // namespace vesk
