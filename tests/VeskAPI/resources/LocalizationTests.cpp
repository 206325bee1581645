#include "VeskAPI/features/ScreenshotSuggestionIntent.h"
#include "VeskAPI/models/HelpDemoVideo.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "VeskAPI/resources/VeskAPILocalization.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// Installs the German translation compiled from resources/translations for one test.
class GermanTranslation : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(installTranslations(QLocale(QStringLiteral("de_DE")))); }
    void TearDown() override { removeTranslations(); }
};

TEST(VeskAPIResourcesTest, EachBundleIsMadeOnceAndKept) {
    EXPECT_EQ(&VeskAPIResources::bundle(), &VeskAPIResources::bundle());
    EXPECT_EQ(&VeskAPILocalization::bundle(), &VeskAPILocalization::bundle());
    EXPECT_STREQ(VeskAPILocalization::bundle().localizationContext(), "VeskAPI");
}

TEST(VeskAPILocalizationTest, AKeyWithoutTranslationComesOutAsItsEnglishText) {
    removeTranslations();
    EXPECT_EQ(VeskAPILocalization::text("Invalid server response."),
              QStringLiteral("Invalid server response."));
    EXPECT_EQ(VeskAPILocalization::format("Server error (%lld).", 503),
              QStringLiteral("Server error (503)."));
}

TEST_F(GermanTranslation, TranslatedKeysComeFromTheCompiledCatalogue) {
    EXPECT_EQ(VeskAPILocalization::text("Invalid server response."),
              QStringLiteral("Ungültige Antwort des Servers."));
    // Substitution happens after the lookup.
    EXPECT_EQ(VeskAPILocalization::format("Server error (%lld).", 500),
              QStringLiteral("Serverfehler (500)."));
    // The library's errors go through the same lookup.
    EXPECT_EQ(RemmetClientError::httpError(502, std::nullopt).localizedDescription(),
              QStringLiteral("Serverfehler (502)."));
    EXPECT_EQ(helpVideoTitle(VeskSeedKind::helpShareFromTikTok),
              QStringLiteral("Ein TikTok-Video in Vesk teilen"));
}

TEST_F(GermanTranslation, AMissingKeyFallsBackToItsEnglishText) {
    EXPECT_EQ(VeskAPILocalization::text("No such sentence anywhere."),
              QStringLiteral("No such sentence anywhere."));
    EXPECT_EQ(helpVideoTitle(VeskSeedKind::helpShareFromFacebook),
              QStringLiteral("Share a Facebook Reel or post to Vesk"));
    // The application's texts live in their own context: a library key is not found there.
    EXPECT_EQ(ScreenshotSuggestionIntents::title(ScreenshotSuggestionIntent::shopping),
              QStringLiteral("Einkaufen"));
    EXPECT_EQ(ScreenshotSuggestionIntents::title(ScreenshotSuggestionIntent::recipes),
              QStringLiteral("Recipes"));
}

TEST_F(GermanTranslation, IntentTitlesAreLookedUpOnEveryRead) {
    EXPECT_EQ(ScreenshotSuggestionIntents::title(ScreenshotSuggestionIntent::shopping),
              QStringLiteral("Einkaufen"));
    removeTranslations();
    EXPECT_EQ(ScreenshotSuggestionIntents::title(ScreenshotSuggestionIntent::shopping),
              QStringLiteral("Shopping"));
}

} // namespace
} // namespace vesk
