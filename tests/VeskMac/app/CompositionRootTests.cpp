#include "VeskMac/app/CompositionRoot.h"

#include "VeskAPI/telemetry/AnalyticsService.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace Qt::StringLiterals;

TEST(TrackFromLoopTest, TheEventReachesTheServiceOnlyOnceTheLoopRuns) {
    AnalyticsService service(test::switchedOffAnalytics());
    test::RecordingAnalytics analytics(service);
    const AnalyticsTrack track = trackFromLoop(service);

    track(u"mac review prompt requested"_s, {{u"reason"_s, u"vesk_count_milestone"_s}});
    // The caller goes on before anything is handed over.
    EXPECT_TRUE(analytics.events().isEmpty());
    ASSERT_TRUE(test::spinUntil([&] { return !analytics.events().isEmpty(); }));
    EXPECT_EQ(analytics.eventNames(), QStringList{u"mac review prompt requested"_s});
    EXPECT_EQ(analytics.events().first().properties, (QVariantMap{{u"reason"_s, u"vesk_count_milestone"_s}}));
}

} // namespace
} // namespace vesk
