#include "VeskConstants/PushPermissionPromptSource.h"
#include "VeskConstants/VeskSearchCategory.h"
#include "VeskConstants/VeskUserDefaultsKey.h"

#include <gtest/gtest.h>

#include <QSet>

namespace vesk {
namespace {

TEST(VeskUserDefaultsKey, catalogueHasFiftyFiveDistinctKeysThatRoundTrip) {
    const auto& cases = VeskUserDefaultsKeys::allCases();
    ASSERT_EQ(cases.size(), 55);
    QSet<QString> seen;
    for (int i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(static_cast<int>(cases[i]), i);
        const QString raw = rawValue(cases[i]);
        EXPECT_FALSE(seen.contains(raw)) << raw.toStdString();
        seen.insert(raw);
        EXPECT_EQ(fromRawValue<VeskUserDefaultsKey>(raw), cases[i]) << raw.toStdString();
    }
    EXPECT_EQ(rawValue(cases.first()), QStringLiteral("hasCompletedOnboarding"));
    EXPECT_EQ(rawValue(cases.last()), QStringLiteral("remmet_convex_environment"));
}

TEST(VeskUserDefaultsKey, irregularAndDerivedCaseNamesMapToTheirKeys) {
    const struct {
        VeskUserDefaultsKey key;
        const char* raw;
    } rows[] = {
        {VeskUserDefaultsKey::webSearchRecentQueries, "remmet.websearch.recent"},
        {VeskUserDefaultsKey::preferScreenshotDefaultImage, "remmet.display.preferScreenshotDefaultImage"},
        {VeskUserDefaultsKey::emptyListEmojiRecords, "lists.emptyEmojiRecords"},
        {VeskUserDefaultsKey::onboardingFirstVeskId, "onboarding.firstRemmetId"},
        {VeskUserDefaultsKey::reviewPromptAnswered, "reviewPrompt.veskCountMilestoneShown"},
        {VeskUserDefaultsKey::screenshotSuggestionRecords, "screenshotSuggestions.records"},
        {VeskUserDefaultsKey::screenshotSuggestionUserRecords, "screenshotSuggestions.userRecords"},
        {VeskUserDefaultsKey::screenshotSuggestionBackfillCompletedAt,
         "screenshotSuggestions.backfillCompletedAt"},
        {VeskUserDefaultsKey::screenshotSuggestionLastRefreshDate, "screenshotSuggestions.lastRefreshDate"},
        {VeskUserDefaultsKey::siriAnnouncementShown, "siri.announcementShown.v2"},
        {VeskUserDefaultsKey::convexEnvironment, "remmet_convex_environment"},
        {VeskUserDefaultsKey::onboardingShareSetupUserIds, "onboarding.shareSetupUserIds"},
        {VeskUserDefaultsKey::autoEventRemindersEnabled, "autoEventReminders.enabled"},
        {VeskUserDefaultsKey::saveToPhotos, "saveToPhotos"},
        {VeskUserDefaultsKey::pushPermissionPromptPendingSource, "pushPermissionPrompt.pendingSource"},
        {VeskUserDefaultsKey::pushPermissionPromptDeferredAt, "pushPermissionPrompt.deferredAt"},
        {VeskUserDefaultsKey::pushPermissionPromptDeferCount, "pushPermissionPrompt.deferCount"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(rawValue(row.key), QString::fromLatin1(row.raw));
}

TEST(VeskUserDefaultsKey, isVeskKeyAndConstructionMatchExactly) {
    const struct {
        const char* text;
        bool isKey;
    } rows[] = {
        {"saveToPhotos", true},
        {"remmet_convex_environment", true},
        {"siri.announcementShown.v2", true},
        {"SaveToPhotos", false},
        {"", false},
        {"saveToPhotos ", false},
        {"siri.announcementShown", false},
    };
    for (const auto& row : rows) {
        const QString text = QString::fromLatin1(row.text);
        EXPECT_EQ(VeskUserDefaultsKeys::isVeskKey(text), row.isKey) << row.text;
        EXPECT_EQ(fromRawValue<VeskUserDefaultsKey>(text).has_value(), row.isKey) << row.text;
    }
    EXPECT_EQ(fromRawValue<VeskUserDefaultsKey>(QStringLiteral("siri.announcementShown.v2")),
              VeskUserDefaultsKey::siriAnnouncementShown);
}

TEST(VeskSearchCategory, rawValuesAreExactAndOrdered) {
    const QStringList expected = {
        QStringLiteral("restaurant"), QStringLiteral("recipe"),  QStringLiteral("place"),
        QStringLiteral("product"),    QStringLiteral("movie"),   QStringLiteral("tv_show"),
        QStringLiteral("book"),       QStringLiteral("podcast"), QStringLiteral("article"),
        QStringLiteral("event"),      QStringLiteral("workout")};
    const auto& cases = VeskSearchCategories::allCases();
    ASSERT_EQ(cases.size(), expected.size());
    for (int i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(rawValue(cases[i]), expected[i]);
        EXPECT_EQ(fromRawValue<VeskSearchCategory>(expected[i]), cases[i]);
    }
    EXPECT_EQ(fromRawValue<VeskSearchCategory>(QStringLiteral("tv_show")), VeskSearchCategory::tvShow);
    for (const char* text : {"tvShow", "Recipe", "recipe ", ""})
        EXPECT_FALSE(fromRawValue<VeskSearchCategory>(QString::fromLatin1(text)).has_value()) << text;
}

TEST(PushPermissionPromptSource, rawValuesAreExactWithCase) {
    const struct {
        PushPermissionPromptSource source;
        const char* raw;
    } rows[] = {
        {PushPermissionPromptSource::onboardingFirstVesk, "onboarding_first_vesk"},
        {PushPermissionPromptSource::appCreate, "app_create"},
        {PushPermissionPromptSource::shareExtensionCreate, "share_extension_create"},
        {PushPermissionPromptSource::actionExtensionCreate, "action_extension_create"},
        {PushPermissionPromptSource::shortcutCreate, "shortcut_create"},
    };
    ASSERT_EQ(PushPermissionPromptSources::allCases().size(), 5);
    for (const auto& row : rows) {
        EXPECT_EQ(rawValue(row.source), QString::fromLatin1(row.raw));
        EXPECT_EQ(fromRawValue<PushPermissionPromptSource>(QString::fromLatin1(row.raw)), row.source);
    }
    for (const char* text : {"APP_CREATE", "App_create", "app_create ", ""})
        EXPECT_FALSE(fromRawValue<PushPermissionPromptSource>(QString::fromLatin1(text)).has_value()) << text;
}

} // namespace
} // namespace vesk
