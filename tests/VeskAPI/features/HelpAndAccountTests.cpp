/*
 * Checks small account and help records, mostly at the edges of what they accept. The duration
 * labels are tested around rounding and the limit of 64-bit integers, the JSON records around
 * absent, null and empty fields, and the stored preference around values of the wrong type. The
 * preference test uses a file in a temporary folder, so it does not touch real settings.
 */
#include "FeatureTestSupport.h"

#include "VeskAPI/features/UserProfile.h"
#include "VeskAPI/models/HelpDemoVideo.h"
#include "platform/foundation/Preferences.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vesk {
namespace {

using featuretest::decode;
using featuretest::fails;

// Keeps everything but the duration fixed, so a label can depend on nothing else.
HelpDemoVideo videoOf(double seconds) {
    return HelpDemoVideo{QStringLiteral("t"), *Url::parse(QStringLiteral("https://v.example/a.mp4")),
                         std::nullopt, std::nullopt, seconds};
}

TEST(HelpDemoVideoTest, DurationLabels) {
    // Seconds are rounded before they are split: 59.5 becomes 60 and shows as 1:00. There is no
    // hours part, so 3725 = 62 * 60 + 5 gives 62:05. 0.99 would round to 1 yet has no label, so
    // the lower limit applies to the unrounded value.
    const struct {
        double seconds;
        std::optional<QString> label;
    } cases[] = {
        {75, QStringLiteral("1:15")},
        {59.4, QStringLiteral("0:59")},
        {59.5, QStringLiteral("1:00")},
        {1, QStringLiteral("0:01")},
        {3725, QStringLiteral("62:05")},
        {0.99, std::nullopt},
        {0, std::nullopt},
        {-5, std::nullopt},
        {std::nan(""), std::nullopt},
        // Too large for whole seconds in 64 bits: no label rather than an overflow.
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {9.3e18, std::nullopt},
        {9223372036854775808.0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(videoOf(c.seconds).durationLabel(), c.label) << c.seconds;
    // The largest double below 2^63 still has one.
    EXPECT_TRUE(videoOf(9223372036854774784.0).durationLabel().has_value());
}

TEST(HelpDemoVideoTest, OptionalUrlsAreLeftOutWhenAbsentAndTheVideoUrlIsRequired) {
    // The unknown key "extra" is ignored and does not come back when the record is encoded.
    const auto video = decode<HelpDemoVideo>(R"({"title":"T","video_url":"https://v.example/a.mp4",
        "duration_seconds":12,"extra":1})");
    EXPECT_FALSE(video.posterUrl.has_value());
    EXPECT_FALSE(video.captionsUrl.has_value());
    JsonObjectWriter w;
    video.encode(w);
    EXPECT_EQ(w.toJson(),
              QByteArray(R"({"title":"T","video_url":"https://v.example/a.mp4","duration_seconds":12})"));
    EXPECT_TRUE(fails<HelpDemoVideo>(R"({"title":"T","duration_seconds":12})"));
}

TEST(VeskSeedKindTest, NormalizeMatchesTheRawValueExactly) {
    // A name that differs in case or has a trailing space is not repaired; it counts as unknown,
    // like a missing one.
    EXPECT_EQ(normalizeSeedKind(std::nullopt), std::nullopt);
    EXPECT_EQ(normalizeSeedKind(QStringLiteral("Help_Share_Sheet_Setup")), std::nullopt);
    EXPECT_EQ(normalizeSeedKind(QStringLiteral("help_share_sheet_setup ")), std::nullopt);
    EXPECT_EQ(normalizeSeedKind(QStringLiteral("help_share_from_tiktok")), VeskSeedKind::helpShareFromTikTok);
    EXPECT_EQ(helpVideoTitle(VeskSeedKind::helpShareSheetSetup),
              QStringLiteral("Set up Share to Vesk on iPhone"));
}

TEST(UserProfileTest, AnEmptyKindMapDecodesToAnEmptyMap) {
    const auto profile = decode<UserProfile>(
        R"({"remmet_count":3,"public_remmet_count":1,"remmet_count_by_kind":{},"remmet_count_by_provider":{"web":3}})");
    EXPECT_TRUE(profile.remmetCountByKind.isEmpty());
    EXPECT_EQ(profile.remmetCountByProvider.value(QStringLiteral("web")), 3);
}

TEST(SignupSharedSaveTest, TheSharerNameIsOptionalAndTheIdIsNot) {
    EXPECT_EQ(decode<SignupSharedSave>(R"({"veskId":"v1"})"),
              (SignupSharedSave{QStringLiteral("v1"), std::nullopt}));
    EXPECT_EQ(decode<SignupSharedSave>(R"({"veskId":"v1","sharerFirstName":null})").sharerFirstName,
              std::nullopt);
    EXPECT_EQ(decode<SignupSharedSave>(R"({"veskId":"v1","sharerFirstName":"Ada"})").sharerFirstName,
              QStringLiteral("Ada"));
    EXPECT_TRUE(fails<SignupSharedSave>(R"({"sharerFirstName":"Ada"})"));
}

TEST(LegacySourceImagePreferenceTest, OnlyAStoredBooleanCounts) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Preferences prefs = Preferences::atPath(dir.filePath(QStringLiteral("prefs.json")));
    const QString key = QString::fromLatin1(LegacySourceImagePreference::key);
    EXPECT_EQ(LegacySourceImagePreference::storedValue(prefs), std::nullopt);
    // Neither the text "true" nor the integer 1 is converted, so both read as if nothing were
    // stored.
    prefs.setString(key, QStringLiteral("true"));
    EXPECT_EQ(LegacySourceImagePreference::storedValue(prefs), std::nullopt);
    prefs.setInteger(key, 1);
    EXPECT_EQ(LegacySourceImagePreference::storedValue(prefs), std::nullopt);
    prefs.setBool(key, true);
    EXPECT_EQ(LegacySourceImagePreference::storedValue(prefs), true);
    LegacySourceImagePreference::clear(prefs);
    // clear removes the key itself, which is more than storing false.
    EXPECT_FALSE(prefs.contains(key));
}

// The first value is returned when it is set and differs from the second. When they agree, or the
// first is not set, there is nothing to upload.
TEST(LegacySourceImagePreferenceTest, ValueToUpload) {
    EXPECT_EQ(LegacySourceImagePreference::valueToUpload(true, false), true);
    EXPECT_EQ(LegacySourceImagePreference::valueToUpload(false, true), false);
    EXPECT_EQ(LegacySourceImagePreference::valueToUpload(true, true), std::nullopt);
    EXPECT_EQ(LegacySourceImagePreference::valueToUpload(std::nullopt, true), std::nullopt);
}

} // namespace
} // namespace vesk
