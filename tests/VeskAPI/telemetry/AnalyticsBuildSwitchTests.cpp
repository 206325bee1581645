// The build's analytics switch: written into the program's bundle information as text the
// switch reads, and, when on, what lets events through the real client to the service.

#include "VeskAPI/telemetry/AnalyticsService.h"
#include "VeskAPI/telemetry/PostHogAvailability.h"
#include "platform/foundation/BundleInfo.h"
#include "tests/support/FakeAnalyticsServer.h"
#include "tests/support/RunTask.h"
#include "tests/support/ScopedBundleInfo.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

struct SwitchCase {
    const char* bundle;
    const char* text;
    bool enabled;
};

// ConfiguredMain is this build's own Main bundle; the other two are the same template written
// with the setting on and off.
const SwitchCase switchCases[] = {
    {"MainAnalyticsON", "true", true},
    {"MainAnalyticsOFF", "false", false},
    {"ConfiguredMain", VESK_POSTHOG_ENABLED_SETTING ? "true" : "false", VESK_POSTHOG_ENABLED_SETTING},
};

TEST(AnalyticsBuildSwitch, TheBundleCarriesTheSettingAsTextTheSwitchReads) {
    test::ScopedBundleInfo bundles;
    for (const SwitchCase& c : switchCases) {
        const QJsonObject info = BundleInfo::named(QString::fromLatin1(c.bundle)).dictionary();
        ASSERT_FALSE(info.isEmpty()) << c.bundle << " is not embedded";
        const QJsonValue value = info.value(QStringLiteral("POSTHOG_ENABLED"));
        EXPECT_TRUE(value.isString()) << c.bundle;
        EXPECT_EQ(value.toString(), QString::fromLatin1(c.text)) << c.bundle;
        bundles.set(QStringLiteral("Main"), info);
        EXPECT_EQ(PostHogAvailability::isEnabled(false), c.enabled) << c.bundle;
        EXPECT_FALSE(PostHogAvailability::isEnabled()) << "never under tests";
    }
}

// The service as the program has it (its own client, the build's switch), with the one
// difference that the test harness does not count, and the fake service as key and host.
TEST(AnalyticsBuildSwitch, EventsReachTheServiceOnlyWhenTheBuildSwitchesItOn) {
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        test::TemporaryXdgHome home;
        test::FakeAnalyticsServer server;
        test::ScopedBundleInfo bundles(
            QStringLiteral("Main"),
            BundleInfo::named(on ? QStringLiteral("MainAnalyticsON") : QStringLiteral("MainAnalyticsOFF"))
                .dictionary());
        AnalyticsService service({nullptr, nullptr, [] { return PostHogAvailability::isEnabled(false); },
                                  QStringLiteral("phc_test_project_token"), server.host()});
        service.setupIfNeeded(AnalyticsPlatform::macos);
        service.track(QStringLiteral("app launched"),
                      {{QStringLiteral("surface"), QStringLiteral("launch")}});
        service.flush();
        if (on) {
            ASSERT_TRUE(
                test::spinUntil([&] { return !server.events().isEmpty(); }, std::chrono::seconds(10)));
            EXPECT_TRUE(server.malformed().isEmpty());
            EXPECT_EQ(server.events().at(0).event, QStringLiteral("app launched"));
            EXPECT_EQ(server.events().at(0).properties.value(QStringLiteral("platform")).toString(),
                      QStringLiteral("macos"));
        } else {
            EXPECT_FALSE(service.isSetup());
            QTest::qWait(5);
            EXPECT_TRUE(server.http().requests().isEmpty());
        }
    }
}

} // namespace
} // namespace vesk
