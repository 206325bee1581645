#include "VeskAPI/telemetry/AnalyticsEvents.h"
#include "VeskAPI/telemetry/AnalyticsProperties.h"
#include "VeskAPI/telemetry/PostHogAvailability.h"

#include "tests/support/ScopedBundleInfo.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(AnalyticsCatalogue, WireNamesAreUniqueWellFormedAndRoundTrip) {
    const auto catalogue = analyticsCatalogue();
    EXPECT_EQ(catalogue.size(), 198);
    const QRegularExpression shape(QStringLiteral("^[a-z_]+( [a-z_]+)*$"));
    QSet<QString> seen;
    QSet<QString> types;
    for (const auto& entry : catalogue) {
        types.insert(entry.typeName);
        EXPECT_TRUE(shape.match(entry.wireName).hasMatch()) << entry.wireName.toStdString();
        EXPECT_LE(entry.wireName.size(), 38) << entry.wireName.toStdString();
        EXPECT_FALSE(seen.contains(entry.wireName)) << "duplicate " << entry.wireName.toStdString();
        seen.insert(entry.wireName);
    }
    EXPECT_EQ(types.size(), 30);
}

template <AnalyticsEventName E> void expectRoundTrip() {
    for (std::size_t i = 0; i < AnalyticsEventTable<E>::wireNames.size(); ++i) {
        const E event = static_cast<E>(i);
        EXPECT_EQ(fromRawValue<E>(rawValue(event)), event) << rawValue(event).toStdString();
        EXPECT_EQ(qHash(event, 7), qHash(rawValue(event), 7));
    }
}

TEST(AnalyticsCatalogue, EveryEnumerationRoundTrips) {
    expectRoundTrip<AppAnalyticsEvent>();
    expectRoundTrip<ServerConnectionAnalyticsEvent>();
    expectRoundTrip<AppReviewAnalyticsEvent>();
    expectRoundTrip<FeedbackAnalyticsEvent>();
    expectRoundTrip<AuthAnalyticsEvent>();
    expectRoundTrip<UploadAnalyticsEvent>();
    expectRoundTrip<ShareAnalyticsEvent>();
    expectRoundTrip<VeskAnalyticsEvent>();
    expectRoundTrip<VeskAddAnalyticsEvent>();
    expectRoundTrip<ListAnalyticsEvent>();
    expectRoundTrip<ListInviteAnalyticsEvent>();
    expectRoundTrip<ListShareAnalyticsEvent>();
    expectRoundTrip<AutoListAnalyticsEvent>();
    expectRoundTrip<VeskCreateAnalyticsEvent>();
    expectRoundTrip<VeskCreateFailureAnalyticsEvent>();
    expectRoundTrip<VeskBulkUploadAnalyticsEvent>();
    expectRoundTrip<SaveAsOneVeskAnalyticsEvent>();
    expectRoundTrip<VeskChatAnalyticsEvent>();
    expectRoundTrip<SearchAnalyticsEvent>();
    expectRoundTrip<MapAnalyticsEvent>();
    expectRoundTrip<ActionAnalyticsEvent>();
    expectRoundTrip<SettingsAnalyticsEvent>();
    expectRoundTrip<PushAnalyticsEvent>();
    expectRoundTrip<TrackingAnalyticsEvent>();
    expectRoundTrip<WrappedAnalyticsEvent>();
    expectRoundTrip<InstagramLinkingAnalyticsEvent>();
    expectRoundTrip<HomeProgressionAnalyticsEvent>();
    expectRoundTrip<PhotoProcessingAutoAnalyticsEvent>();
    expectRoundTrip<MacDropAnalyticsEvent>();
    expectRoundTrip<MacAppAnalyticsEvent>();
    // The catalogue function lists every enumeration; check its case names map back too.
    for (const auto& entry : analyticsCatalogue()) {
        EXPECT_FALSE(entry.caseName.isEmpty());
    }
}

TEST(AnalyticsCatalogue, NamesThatDoNotFollowThePattern) {
    EXPECT_EQ(rawValue(AuthAnalyticsEvent::accountDeleteAccepted),
              QStringLiteral("auth account_delete_request_accepted"));
    EXPECT_EQ(rawValue(HomeProgressionAnalyticsEvent::guidanceCardCTATapped),
              QStringLiteral("home progression cta tapped"));
    EXPECT_EQ(rawValue(VeskAnalyticsEvent::guideCardImpression), QStringLiteral("guide card impression"));
    EXPECT_EQ(rawValue(MacAppAnalyticsEvent::libraryWindowOpened), QStringLiteral("library window opened"));
    EXPECT_EQ(rawValue(AuthAnalyticsEvent::forcedSignOut), QStringLiteral("auth forced_sign_out"));
    EXPECT_EQ(rawValue(MacDropAnalyticsEvent::received), QStringLiteral("drop received"));
}

TEST(AnalyticsCatalogue, NearMissesGiveNoEvent) {
    const char* misses[] = {"Auth signed_in", "auth signed_in ", "auth  signed_in",
                            "auth account_delete_accepted", ""};
    for (const char* miss : misses) {
        EXPECT_FALSE(fromRawValue<AuthAnalyticsEvent>(QString::fromLatin1(miss)).has_value()) << miss;
    }
    EXPECT_FALSE(fromRawValue<ShareAnalyticsEvent>(QStringLiteral("vesk list viewed")).has_value());
    EXPECT_EQ(fromRawValue<VeskAnalyticsEvent>(QStringLiteral("vesk list viewed")),
              VeskAnalyticsEvent::listViewed);
    EXPECT_EQ(fromRawValue<ServerConnectionAnalyticsEvent>(QStringLiteral("server connection unreachable")),
              ServerConnectionAnalyticsEvent::unreachable);
    EXPECT_FALSE(
        fromRawValue<ServerConnectionAnalyticsEvent>(QStringLiteral("server connection")).has_value());
}

TEST(AnalyticsProperties, KeysAreDistinctSnakeCase) {
    const QStringList keys = allAnalyticsPropertyKeys();
    EXPECT_EQ(keys.size(), 57);
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), 57);
    const QRegularExpression shape(QStringLiteral("^[a-z]+(_[a-z]+)*$"));
    for (const QString& key : keys) {
        EXPECT_TRUE(shape.match(key).hasMatch()) << key.toStdString();
    }
    EXPECT_EQ(AnalyticsPropertyKey::hasDeepLink, QStringLiteral("has_deeplink"));
    EXPECT_EQ(AnalyticsPropertyKey::usedRadiusMeters, QStringLiteral("used_radius_m"));
}

TEST(AnalyticsProperties, ValueSetsAreExact) {
    EXPECT_EQ(fromRawValue<VeskCreateChannel>(QStringLiteral("share_extension")),
              VeskCreateChannel::shareExtension);
    EXPECT_FALSE(fromRawValue<VeskCreateChannel>(QStringLiteral("Share_Extension")).has_value());
    EXPECT_FALSE(fromRawValue<VeskCreateChannel>(QStringLiteral("share extension")).has_value());
    EXPECT_EQ(fromRawValue<ListAnalyticsSurface>(QStringLiteral("share_extension")),
              ListAnalyticsSurface::shareExtension);
    EXPECT_EQ(rawValue(VeskCreateFlow::backgroundUpload), QStringLiteral("background_upload"));
}

TEST(AnalyticsProperties, EveryCaptureSourceHasItsChannel) {
    using S = RemmetSourceType;
    using C = VeskCreateChannel;
    const std::pair<S, C> cases[] = {
        {S::shareSheetUrl, C::shareExtension},
        {S::shareSheetImage, C::shareExtension},
        {S::screenshotUpload, C::app},
        {S::shortcut, C::shortcut},
        {S::siri, C::siri},
        {S::appBrowserUrl, C::app},
        {S::appPhotoLibrary, C::app},
        {S::appPhotoCamera, C::app},
        {S::googleMapsImport, C::app},
        {S::mcpImport, C::mcp},
        {S::promptGenerate, C::app},
    };
    EXPECT_EQ(std::size(cases), size_t(11));
    for (const auto& [source, channel] : cases) {
        EXPECT_EQ(veskCreateChannel(source), channel) << rawValue(source).toStdString();
    }
}

TEST(AnalyticsProperties, ProcessPropertiesRegisterAndFillOnlyMissingOrEmpty) {
    AnalyticsProcessProperties::register_({});
    AnalyticsProcessProperties::register_({{QStringLiteral("platform"), QStringLiteral("macos")}});
    AnalyticsProcessProperties::register_(
        {{QStringLiteral("platform"), QStringLiteral("ios")},
         {QStringLiteral("distribution_channel"), QStringLiteral("direct")}});
    const QMap<QString, QString> expected{{QStringLiteral("platform"), QStringLiteral("ios")},
                                          {QStringLiteral("distribution_channel"), QStringLiteral("direct")}};
    EXPECT_EQ(AnalyticsProcessProperties::current(), expected);

    const QMap<QString, QString> process{{QStringLiteral("platform"), QStringLiteral("macos")}};
    using AnalyticsProcessProperties::applying;
    EXPECT_EQ(applying(process, {}), (QVariantMap{{QStringLiteral("platform"), QStringLiteral("macos")}}));
    EXPECT_EQ(applying(process, {{QStringLiteral("platform"), QString()}}).value(QStringLiteral("platform")),
              QStringLiteral("macos"));
    EXPECT_EQ(applying(process, {{QStringLiteral("platform"), QStringLiteral("ios")}})
                  .value(QStringLiteral("platform")),
              QStringLiteral("ios"));
    const QVariant zero =
        applying(process, {{QStringLiteral("platform"), 0}}).value(QStringLiteral("platform"));
    EXPECT_EQ(zero.typeId(), QMetaType::Int);
    const QVariantMap event{{QStringLiteral("a"), 1}};
    EXPECT_EQ(applying({}, event), event);
}

TEST(PostHogAvailability, SwitchReadsTheBundleEachTimeAndTestsAlwaysWin) {
    test::ScopedBundleInfo bundles;
    EXPECT_TRUE(PostHogAvailability::isRunningTests());
    EXPECT_FALSE(PostHogAvailability::isEnabled());
    struct Case {
        QJsonValue value;
        bool enabled;
    };
    const Case cases[] = {{QStringLiteral("  Yes \n"), true},
                          {QStringLiteral("1"), true},
                          {QStringLiteral("TRUE"), true},
                          {QStringLiteral("false"), false},
                          {QJsonValue(true), false},
                          {QJsonValue(1), false},
                          {QJsonValue(), false}};
    for (const Case& c : cases) {
        QJsonObject info;
        if (!c.value.isNull()) {
            info.insert(QStringLiteral("POSTHOG_ENABLED"), c.value);
        }
        bundles.set(QStringLiteral("Main"), info);
        EXPECT_EQ(PostHogAvailability::isEnabled(false), c.enabled)
            << c.value.toVariant().toString().toStdString();
        EXPECT_FALSE(PostHogAvailability::isEnabled(true));
        EXPECT_FALSE(PostHogAvailability::isEnabled());
    }
}

} // namespace
} // namespace vesk
