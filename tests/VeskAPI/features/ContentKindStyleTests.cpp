#include "VeskAPI/features/ContentKindStyle.h"
#include "VeskAPI/features/ScreenshotSuggestionIntent.h"
#include "VeskAPI/models/EntityKind.h"
#include "VeskConstants/VeskSearchCategory.h"

#include <QFile>

#include <gtest/gtest.h>

#include <limits>

namespace vesk {
namespace {

TEST(ContentKindStyleTest, TheTableCoversEveryKindOfTheDataModelAndEverySearchCategory) {
    for (int i = 0; i < entityKindCount; ++i) {
        const QString raw = rawValue(EntityKind(i));
        EXPECT_TRUE(ContentKindStyle::orderIndex(raw).has_value()) << raw.toStdString();
    }
    for (VeskSearchCategory category : VeskSearchCategories::allCases()) {
        const QString raw = rawValue(category);
        EXPECT_TRUE(ContentKindStyle::orderIndex(raw).has_value()) << raw.toStdString();
    }
    // And every kind an intent stores.
    for (ScreenshotSuggestionIntent intent : ScreenshotSuggestionIntents::allCases()) {
        for (const QString& kind : ScreenshotSuggestionIntents::contentKindIDs(intent))
            EXPECT_TRUE(ContentKindStyle::orderIndex(kind).has_value()) << kind.toStdString();
    }
}

TEST(ContentKindStyleTest, EveryIconNameHasOurOwnDrawing) {
    QStringList names{QStringLiteral("sparkles")};
    for (const QString& kind : ContentKindStyle::orderedKinds())
        names.append(ContentKindStyle::iconName(kind));
    for (ScreenshotSuggestionIntent intent : ScreenshotSuggestionIntents::allCases())
        names.append(ScreenshotSuggestionIntents::systemImage(intent));
    for (const QString& name : names) {
        const auto path = ContentKindStyle::iconResourcePath(name);
        ASSERT_TRUE(path.has_value()) << name.toStdString();
        QFile file(*path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().startsWith("<svg")) << name.toStdString();
    }
    EXPECT_FALSE(ContentKindStyle::iconResourcePath(QStringLiteral("../icons/sparkles")).has_value());
}

TEST(ContentKindStyleTest, RowsOfTheTable) {
    const struct {
        const char* raw;
        const char* display;
        const char* header;
        const char* icon;
        PaletteColor accent;
        const char* emoji;
        int order;
    } rows[] = {
        {"restaurant", "Restaurant", "Restaurants", "fork.knife", PaletteColor::orange, "\U0001F37D\uFE0F",
         0},
        {"person", "Person", "People", "person.fill", PaletteColor::cyan, "\U0001F9D1", 3},
        {"clothing", "Clothing", "Clothing", "tshirt", PaletteColor::pink, "\U0001F455", 6},
        {"gardening", "Gardening", "Gardening", "leaf", PaletteColor::green, "\U0001F331", 8},
        {"self_help", "Self Improvement", "Self Improvement", "heart.text.square", PaletteColor::purple,
         "\U0001F49A", 13},
        {"art", "Art", "Art", "paintpalette", PaletteColor::blue, "\U0001F3A8", 14},
        {"news_event", "News Event", "News Events", "newspaper", PaletteColor::red, "\U0001F4F0", 16},
        {"recipe", "Recipe", "Recipes", "book", PaletteColor::mint, "\U0001F958", 17},
        {"book", "Book", "Books", "book", PaletteColor::yellow, "\U0001F4DA", 18},
        {"tv_show", "TV Show", "TV Shows", "tv", PaletteColor::pink, "\U0001F4FA", 21},
        {"song", "Song", "Songs", "music.note", PaletteColor::blue, "\U0001F3B5", 24},
        {"other", "Other", "Other", "sparkles", PaletteColor::gray, "\u2728", 27},
    };
    for (const auto& r : rows) {
        const QString raw = QString::fromUtf8(r.raw);
        EXPECT_EQ(ContentKindStyle::displayName(raw), QString::fromUtf8(r.display)) << r.raw;
        EXPECT_EQ(ContentKindStyle::headerName(raw), QString::fromUtf8(r.header)) << r.raw;
        EXPECT_EQ(ContentKindStyle::iconName(raw), QString::fromUtf8(r.icon)) << r.raw;
        EXPECT_EQ(ContentKindStyle::accentColor(raw), r.accent) << r.raw;
        EXPECT_EQ(ContentKindStyle::nearbyEmoji(raw), QString::fromUtf8(r.emoji)) << r.raw;
        EXPECT_EQ(ContentKindStyle::orderIndex(raw), r.order) << r.raw;
    }
    EXPECT_EQ(ContentKindStyle::orderedKinds().size(), 28);
    EXPECT_EQ(ContentKindStyle::fallbackKind(), QStringLiteral("other"));
}

TEST(ContentKindStyleTest, LookupsAreExactAndUnknownKindsFallBack) {
    for (const char* raw : {"Restaurant", "restaurant ", "", "cafe"}) {
        const QString kind = QString::fromUtf8(raw);
        EXPECT_EQ(ContentKindStyle::displayName(kind), kind);
        EXPECT_EQ(ContentKindStyle::headerName(kind), kind);
        EXPECT_EQ(ContentKindStyle::iconName(kind), QStringLiteral("sparkles"));
        EXPECT_EQ(ContentKindStyle::accentColor(kind), PaletteColor::gray);
        EXPECT_FALSE(ContentKindStyle::orderIndex(kind).has_value());
    }
    EXPECT_EQ(ContentKindStyle::nearbyEmoji(QStringLiteral("cafe")), QStringLiteral("\u2615"));
    EXPECT_EQ(ContentKindStyle::nearbyEmoji(QStringLiteral("bakery")), QStringLiteral("\u2728"));
    EXPECT_EQ(ContentKindStyle::accentColor(QStringLiteral("receipt")), PaletteColor::gray);
    EXPECT_FALSE(ContentKindStyle::orderIndex(QStringLiteral("Other")).has_value());
}

TEST(ContentKindStyleTest, TintsDeriveFromTheAccent) {
    const ContentKindStyle style(QStringLiteral("recipe"));
    EXPECT_EQ(style.kind, QStringLiteral("recipe"));
    const QColor accent = paletteColor(PaletteColor::mint);
    EXPECT_EQ(style.text(), accent);
    EXPECT_NEAR(style.background().alphaF(), 0.25, 0.01);
    EXPECT_EQ(style.background().rgb(), accent.rgb());
    EXPECT_NEAR(style.selectedBackground().alphaF(), 0.3, 0.01);
    // 85 % of the 0.8-opaque accent and 15 % black: darker, and a little more opaque.
    const QColor border = style.border();
    EXPECT_NEAR(border.alphaF(), 0.8 * 0.85 + 0.15, 0.01);
    EXPECT_LT(border.lightnessF(), accent.lightnessF());
    EXPECT_NE(paletteColor(PaletteColor::mint, Appearance::dark), accent);
    // Mixing nothing keeps the colour.
    const QColor same = mixedInOklab(accent, QColor(Qt::black), 0.0);
    EXPECT_NEAR(same.redF(), accent.redF(), 0.01);
    EXPECT_NEAR(same.greenF(), accent.greenF(), 0.01);
}

TEST(ContentKindTagTest, Normalisation) {
    EXPECT_EQ(ContentKindTag(QStringLiteral(" Recipe\n")).rawValue(), QStringLiteral("recipe"));
    EXPECT_EQ(ContentKindTag(QStringLiteral(" \t ")).rawValue(), QStringLiteral("other"));
    EXPECT_EQ(ContentKindTag(QStringLiteral("\u2003TV_SHOW\u2028")).rawValue(), QStringLiteral("tv_show"));
    EXPECT_EQ(ContentKindTag::normalize(QStringLiteral("   ")), std::nullopt);
    EXPECT_EQ(ContentKindTag::from(std::nullopt), std::nullopt);
    EXPECT_EQ(ContentKindTag::from(QStringLiteral(" Book ")), ContentKindTag(QStringLiteral("book")));
    EXPECT_EQ(ContentKindTag(QStringLiteral("tv_show")).displayName(), QStringLiteral("TV Show"));
    EXPECT_EQ(ContentKindTag(QStringLiteral("person")).headerDisplayName(), QStringLiteral("People"));
}

TEST(ContentKindTagTest, Matching) {
    const ContentKindTag recipe(QStringLiteral("recipe"));
    EXPECT_FALSE(recipe.matches(std::nullopt));
    EXPECT_FALSE(recipe.matches(QStringLiteral("  ")));
    EXPECT_TRUE(recipe.matches(QStringLiteral(" RECIPE ")));
    EXPECT_TRUE(ContentKindTag::matches(std::nullopt, {}));
    EXPECT_FALSE(ContentKindTag::matches(std::nullopt, {recipe}));
    EXPECT_TRUE(ContentKindTag::matches(QStringLiteral("  RECIPE  "), {recipe}));
    EXPECT_FALSE(ContentKindTag::matches(QStringLiteral("book"), {recipe}));
}

TEST(ContentKindTagTest, SortOrderPutsTheTableFirst) {
    const auto cafe = ContentKindTag::sortOrder(ContentKindTag(QStringLiteral("cafe")));
    EXPECT_EQ(cafe.first, std::numeric_limits<qint64>::max());
    EXPECT_EQ(cafe.second, QStringLiteral("cafe"));
    EXPECT_EQ(ContentKindTag::sortOrder(ContentKindTag(QStringLiteral("other"))),
              (std::pair<qint64, QString>{27, QStringLiteral("Other")}));
    const auto& tags = ContentKindTag::allTags();
    ASSERT_EQ(tags.size(), 28);
    EXPECT_EQ(tags.first().rawValue(), QStringLiteral("restaurant"));
    EXPECT_EQ(tags.last().rawValue(), QStringLiteral("other"));
    EXPECT_EQ(&tags, &ContentKindTag::allTags());
}

} // namespace
} // namespace vesk
