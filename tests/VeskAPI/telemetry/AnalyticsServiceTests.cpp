/*
 * Runs the analytics service against a fake server and checks what reaches it: when setup happens,
 * which properties are added or removed, and when an identified session goes stale. The fixture
 * points a real PostHogClient at the fake server's host, so most assertions read events that went
 * over HTTP. The service asks for its switch through a lambda, which lets a test turn analytics on
 * or off midway. The last two tests need no server: one calls the static flag function, the other
 * listens to the shared service.
 */
#include "VeskAPI/telemetry/AnalyticsEvents.h"
#include "VeskAPI/telemetry/AnalyticsProperties.h"
#include "VeskAPI/telemetry/AnalyticsService.h"
#include "VeskAPI/telemetry/PostHogAvailability.h"
#include "platform/posthog/PostHogClient.h"
#include "tests/support/FakeAnalyticsServer.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/RunTask.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

class AnalyticsServiceTest : public ::testing::Test {
protected:
    // An empty queue alone would not show that the last request has ended, so the wait also needs
    // the client to be idle. Tests assert on the result before they read the server's events,
    // since the wait gives up after 5000 ms.
    bool delivered() {
        service.flush();
        return test::spinUntil([&] { return client->queuedCount() == 0 && !client->isSending(); },
                               std::chrono::milliseconds(5000));
    }

    test::TemporaryXdgHome home;
    test::FakeAnalyticsServer server;
    // Members are built in declaration order: the temporary home and the server have to exist
    // before the client, and all of them before the service that is handed them.
    std::shared_ptr<PostHogClient> client = std::make_shared<PostHogClient>();
    // Unset: the build's switch, as in production.
    std::optional<bool> enabled;
    // The lambda reads the switch at each call, so a later change of `enabled` reaches a service
    // that already exists.
    AnalyticsService service{
        {client, nullptr, [this] { return enabled.value_or(PostHogAvailability::isEnabled()); },
         server.host().isEmpty() ? QString() : QStringLiteral("phc_test_project_token"), server.host()}};
};

TEST_F(AnalyticsServiceTest, NothingIsSentUnderTestsOrWhileTheSwitchIsOff) {
    service.track(AuthAnalyticsEvent::signedIn, {});
    EXPECT_FALSE(service.isSetup()) << "the test process is never an analytics process";
    enabled = false;
    service.track(QStringLiteral("auth signed_in"));
    // The expected id is the client's current one, so a mismatch cannot be the cause of the
    // refusal; the switch is.
    EXPECT_FALSE(service.trackExpectingDistinctId(QStringLiteral("a"), {}, client->distinctId()));
    EXPECT_FALSE(service.prepareIdentifiedSession(QStringLiteral("u")).has_value());
    service.reset();
    service.flush();
    // Gives the event loop a moment, so that a request started by mistake would show up in the
    // server's list.
    QTest::qWait(5);
    EXPECT_FALSE(client->isConfigured());
    EXPECT_TRUE(server.http().requests().isEmpty());
}

TEST_F(AnalyticsServiceTest, TrackSetsUpAddsPlatformAndProcessProperties) {
    enabled = true;
    AnalyticsProcessProperties::register_(
        {{QStringLiteral("distribution_channel"), QStringLiteral("direct")}});
    // No setup call comes first, so track has to do it. The caller's "platform" loses to the
    // service's own "macos".
    service.track(MacDropAnalyticsEvent::received, {{QStringLiteral("platform"), QStringLiteral("caller")}});
    // The service is already set up, yet this call still changes the platform for later events;
    // the event tracked before it keeps "macos".
    service.setupIfNeeded(AnalyticsPlatform::ios);
    service.track(QStringLiteral("app launched"));
    ASSERT_TRUE(delivered());
    ASSERT_EQ(server.events().size(), 2);
    const QJsonObject first = server.events().at(0).properties;
    EXPECT_EQ(server.events().at(0).event, QStringLiteral("drop received"));
    EXPECT_EQ(first.value(QStringLiteral("platform")).toString(), QStringLiteral("macos"));
    EXPECT_EQ(first.value(QStringLiteral("distribution_channel")).toString(), QStringLiteral("direct"));
    EXPECT_EQ(first.value(QStringLiteral("build_configuration")).toString(), QStringLiteral("release"));
    EXPECT_EQ(server.events().at(1).properties.value(QStringLiteral("platform")).toString(),
              QStringLiteral("ios"));
}

TEST_F(AnalyticsServiceTest, IdentifyWithStaleScopesAndTraits) {
    enabled = true;
    // Preparing the same user twice leaves only the second scope valid, so identify refuses the
    // first one even though the user id matches.
    const auto old = service.prepareIdentifiedSession(QStringLiteral("user-1"));
    const auto current = service.prepareIdentifiedSession(QStringLiteral("user-1"));
    ASSERT_TRUE(old && current);
    // A null text and one made only of spaces both have to be left out of the traits, not sent as
    // empty values.
    const AnalyticsIdentity identity{QStringLiteral("user-1"), QString(), QStringLiteral("   "), false};
    EXPECT_FALSE(service.identify(identity, *old));
    EXPECT_TRUE(service.identify(identity, *current));
    EXPECT_EQ(client->distinctId(), QStringLiteral("user-1"));
    const QVariantMap traits = AnalyticsService::identityTraits(identity);
    EXPECT_FALSE(traits.contains(QStringLiteral("email")));
    EXPECT_FALSE(traits.contains(QStringLiteral("name")));
    // Reset changes the client's distinct id and also ends the newest scope, which identify
    // accepted a moment ago.
    service.reset();
    EXPECT_NE(client->distinctId(), QStringLiteral("user-1"));
    EXPECT_FALSE(service.identify(identity, *current));
}

TEST_F(AnalyticsServiceTest, NoCredentialLeavesInAnEvent) {
    enabled = true;
    // One secret sits at the top level and one inside a nested map, so the removal has to descend
    // into maps. The length 40 must survive although its key contains "token".
    service.track(QStringLiteral("auth refresh_failed"),
                  {{QStringLiteral("access_token"), QStringLiteral("SECRET-a")},
                   {QStringLiteral("nested"),
                    QVariantMap{{QStringLiteral("Authorization"), QStringLiteral("Bearer SECRET-b")}}},
                   {QStringLiteral("refresh_token_length"), 40}});
    ASSERT_TRUE(delivered());
    ASSERT_EQ(server.events().size(), 1);
    // Searches the raw request bytes, so a secret would be found in whatever field it ended up.
    EXPECT_FALSE(server.allRequestBytes().contains("SECRET"));
    EXPECT_EQ(server.events().at(0).properties.value(QStringLiteral("refresh_token_length")).toInt(), 40);
}

TEST(AnalyticsFlagProperties, RegisteredKeysStrippedLockedValuesAdded) {
    const QSet<QString> registered{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")};
    // "a" is registered and "b" is not: what the caller claims about "a" is removed, so [b, a]
    // becomes [b] and "$feature/a" goes.
    QVariantMap props{
        {QStringLiteral("$active_feature_flags"), QStringList{QStringLiteral("b"), QStringLiteral("a")}},
        {QStringLiteral("$feature/a"), true}};
    QVariantMap out =
        AnalyticsService::applyFeatureFlagProperties(QStringLiteral("e"), props, registered, {});
    EXPECT_FALSE(out.contains(QStringLiteral("$feature/a")));
    EXPECT_EQ(out.value(QStringLiteral("$active_feature_flags")).toStringList(),
              QStringList{QStringLiteral("b")});

    // A locked value of false is still reported as "$feature/c", but it does not make the flag
    // active, so no active list appears.
    out = AnalyticsService::applyFeatureFlagProperties(QStringLiteral("e"), {}, registered,
                                                       {{QStringLiteral("c"), false}});
    EXPECT_EQ(out.value(QStringLiteral("$feature/c")), QVariant(false));
    EXPECT_FALSE(out.contains(QStringLiteral("$active_feature_flags")));

    // No locked value is passed for "d" here, so its value "test" is taken from the event's own
    // response.
    out = AnalyticsService::applyFeatureFlagProperties(
        QStringLiteral("$feature_flag_called"),
        {{QStringLiteral("$feature_flag"), QStringLiteral("d")},
         {QStringLiteral("$feature_flag_response"), QStringLiteral("test")}},
        registered, {});
    EXPECT_EQ(out.value(QStringLiteral("$feature/d")).toString(), QStringLiteral("test"));
    EXPECT_EQ(out.value(QStringLiteral("$active_feature_flags")).toStringList(),
              QStringList{QStringLiteral("d")});
}

TEST(RecordingAnalytics, SeesEventsAsPassedWhileAnalyticsIsOff) {
    // Nothing switches analytics on here. The recorded properties equal the caller's single pair,
    // so they are seen before platform or process properties are added.
    test::RecordingAnalytics analytics{AnalyticsService::shared()};
    AnalyticsService::shared().track(AuthAnalyticsEvent::forcedSignOut,
                                     {{QStringLiteral("reason"), QStringLiteral("x")}});
    ASSERT_EQ(analytics.events().size(), 1);
    EXPECT_EQ(analytics.events().at(0).name, QStringLiteral("auth forced_sign_out"));
    EXPECT_EQ(analytics.events().at(0).properties,
              (QVariantMap{{QStringLiteral("reason"), QStringLiteral("x")}}));
}

} // namespace
} // namespace vesk
