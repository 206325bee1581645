#include "FeatureTestSupport.h"

#include "VeskAPI/features/OnboardingListSuggestion.h"
#include "VeskAPI/features/SampleScreenshot.h"
#include "VeskAPI/features/ScreenshotSuggestionIntent.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace vesk {
namespace {

using I = ScreenshotSuggestionIntent;
namespace SI = ScreenshotSuggestionIntents;
using featuretest::decode;
using featuretest::fails;

QHash<I, double> only(std::initializer_list<std::pair<I, double>> nonZero) {
    QHash<I, double> out;
    for (I intent : SI::allCases())
        out.insert(intent, 0.0);
    for (const auto& [intent, value] : nonZero)
        out.insert(intent, value);
    return out;
}

void expectScores(const QHash<I, double>& actual, const QHash<I, double>& expected, const QString& label) {
    ASSERT_EQ(actual.size(), 10) << label.toStdString();
    for (I intent : SI::allCases())
        EXPECT_NEAR(actual.value(intent, -1), expected.value(intent), 1e-9)
            << label.toStdString() << " " << rawValue(intent).toStdString();
}

TEST(ScreenshotIntentScoringTest, WorkedExamples) {
    const struct {
        QString text;
        std::optional<QString> category;
        QHash<I, double> expected;
    } cases[] = {
        {QStringLiteral("ADD TO CART · Free Shipping"), std::nullopt, only({{I::shopping, 0.8}})},
        {QStringLiteral("Recipe — Ingredients, Instructions, Prep time 10 min, Cook time 20 min"),
         std::nullopt, only({{I::recipes, 1.0}})},
        {QStringLiteral("Réservation"), std::nullopt, only({{I::restaurants, 0.35}})},
        {QStringLiteral("R\u00C9SERVATION"), std::nullopt, only({{I::restaurants, 0.35}})},
        {QString(), QStringLiteral("food"), only({{I::restaurants, 0.35}, {I::recipes, 0.35}})},
        {QString(), QStringLiteral("Food"), only({})},
        {QString(), QStringLiteral("spaceship"), only({})},
        {QString(), QString(), only({})},
        {QString(), std::nullopt, only({})},
        {QString(), QStringLiteral("poster"),
         only({{I::selfHelp, 0.35}, {I::media, 0.35}, {I::upcomingEvents, 0.35}})},
        {QStringLiteral("nearby restaurants"), std::nullopt,
         only({{I::articles, 0.15}, {I::restaurants, 0.45}})},
        {QStringLiteral("before"), std::nullopt, only({})},
        {QStringLiteral("after"), std::nullopt, only({})},
        {QStringLiteral("Before and after"), std::nullopt, only({{I::diy, 0.25}})},
        // Each query counts once however often it occurs.
        {QStringLiteral("menu menu menu"), std::nullopt, only({{I::restaurants, 0.4}})},
        {QStringLiteral("menu"), QStringLiteral("receipt"),
         only({{I::restaurants, 0.75}, {I::shopping, 0.0}})},
    };
    for (const auto& c : cases)
        expectScores(SI::scores(c.text, c.category), c.expected, c.text);
}

TEST(ScreenshotIntentScoringTest, ScoreTakesTheTextAsGivenAndMatchesIsAPlainSubstringTest) {
    // score() does not normalise: upper case does not match.
    EXPECT_EQ(SI::score(I::shopping, QStringLiteral("ADD TO CART"), std::nullopt), 0.0);
    EXPECT_NEAR(SI::score(I::shopping, QStringLiteral("add to cart"), std::nullopt), 0.45, 1e-12);
    EXPECT_TRUE((ScreenshotIntentQuery{{}, 0.1}.matches(QString())));
    EXPECT_TRUE((ScreenshotIntentQuery{{QStringLiteral("map")}, 0.1}.matches(QStringLiteral("roadmaps"))));
    EXPECT_FALSE((ScreenshotIntentQuery{{QStringLiteral("map")}, 0.1}.matches(QStringLiteral("MAP"))));
}

TEST(ScreenshotIntentTablesTest, ShapeOfTheCatalogue) {
    ASSERT_EQ(SI::allCases().size(), 10);
    const int queryCounts[] = {9, 9, 9, 10, 18, 9, 10, 8, 11, 8};
    QSet<QString> seenKinds;
    for (I intent : SI::allCases()) {
        EXPECT_EQ(SI::queries(intent).size(), queryCounts[int(intent)]) << rawValue(intent).toStdString();
        EXPECT_EQ(SI::displayAccentContentKindID(intent), SI::contentKindIDs(intent).first());
        EXPECT_EQ(SI::primaryContentKindID(intent), SI::contentKindIDs(intent).first());
        EXPECT_EQ(SI::analyticsValue(intent), rawValue(intent));
        for (const QString& kind : SI::contentKindIDs(intent)) {
            EXPECT_FALSE(seenKinds.contains(kind)) << "kind in two intents: " << kind.toStdString();
            seenKinds.insert(kind);
        }
    }
    EXPECT_EQ(SI::visionCategoryIDs(I::shopping).size(), 27);
    EXPECT_EQ(SI::title(I::selfHelp), QStringLiteral("Self Work"));
    EXPECT_EQ(SI::subtitle(I::upcomingEvents), QStringLiteral("Concerts, flights, festivals, parties"));
    EXPECT_EQ(SI::systemImage(I::workouts), QStringLiteral("figure.strengthtraining.traditional"));
    EXPECT_EQ(SI::queries(I::articles).last().terms, QStringList{QStringLiteral("by ")});
}

TEST(ScreenshotIntentOrderTest, CanonicalOrderOfAChoice) {
    EXPECT_EQ(
        SI::orderedIntents({QStringLiteral("media"), QStringLiteral("shopping"), QStringLiteral("media"),
                            QStringLiteral("Shopping"), QStringLiteral("self-help")}),
        (QList<I>{I::shopping, I::media}));
    EXPECT_EQ(SI::orderedIntentKeys({I::upcomingEvents, I::selfHelp}),
              (QStringList{QStringLiteral("self_help"), QStringLiteral("upcomingEvents")}));
    EXPECT_EQ(SI::orderedContentKindIDs({I::articles, I::shopping}),
              (QStringList{QStringLiteral("product"), QStringLiteral("clothing"), QStringLiteral("brand"),
                           QStringLiteral("article"), QStringLiteral("news_event")}));
    EXPECT_TRUE(SI::orderedIntentKeys({}).isEmpty());
    EXPECT_TRUE(SI::orderedContentKindIDs({}).isEmpty());
    EXPECT_EQ(fromRawValue<I>(QStringLiteral("upcoming_events")), std::nullopt);
    EXPECT_EQ(fromRawValue<I>(QStringLiteral("upcomingEvents")), I::upcomingEvents);
}

QStringList idsOf(const QList<FirstListSuggestion>& suggestions) {
    QStringList out;
    for (const auto& s : suggestions)
        out.append(s.id);
    return out;
}

TEST(FirstListSuggestionsTest, PassByPassOverTheChosenIntents) {
    const struct {
        QSet<I> intents;
        qint64 limit;
        QStringList ids;
    } cases[] = {
        {{I::recipes}, 3, {u"recipes-weeknight"_qs, u"recipes-healthy"_qs, u"recipes-desserts"_qs}},
        {{I::articles, I::shopping},
         3,
         {u"shopping-wishlist"_qs, u"articles-to-read"_qs, u"shopping-gift-ideas"_qs}},
        {{I::media, I::places, I::diy, I::shopping},
         3,
         {u"shopping-wishlist"_qs, u"media-watchlist"_qs, u"places-to-visit"_qs}},
        {{I::places, I::workouts}, 1, {u"places-to-visit"_qs}},
        {{I::workouts}, 5, {u"workouts-to-try"_qs, u"workouts-mobility"_qs, u"workouts-meal-plan"_qs}},
        {{I::shopping, I::recipes},
         0,
         {u"shopping-wishlist"_qs, u"recipes-weeknight"_qs, u"shopping-gift-ideas"_qs, u"recipes-healthy"_qs,
          u"shopping-compare"_qs, u"recipes-desserts"_qs}},
        {{I::diy}, -1, {u"diy-projects"_qs, u"diy-supplies"_qs, u"diy-home"_qs}},
        {{}, 3, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(idsOf(SI::firstListSuggestions(c.intents, c.limit)), c.ids) << c.limit;
    const auto first = SI::firstListSuggestions({I::upcomingEvents}, 1).first();
    EXPECT_EQ(first, (FirstListSuggestion{u"events-plans"_qs, u"Upcoming Plans"_qs,
                                          u"Events, flights, and reservations you want to track."_qs}));
}

TEST(OnboardingListSuggestionTest, DecodingRules) {
    const auto s =
        decode<OnboardingListSuggestion>(R"({"suggestion_id":"s1","title":"T","description_markdown":"**d**",
        "recommended_evidence_ids":["e1"],"recommended_remmet_ids":[],"confidence":0.5})");
    EXPECT_EQ(s.id(), u"s1"_qs);
    EXPECT_EQ(s.reason, std::nullopt);
    EXPECT_EQ(s.recommendedEvidenceIds, QStringList{u"e1"_qs});
    const char* base = R"({"suggestion_id":"s1","title":"T","description_markdown":"d",
        "recommended_evidence_ids":[],"recommended_remmet_ids":[],"confidence":1,"reason":"r"})";
    EXPECT_EQ(decode<OnboardingListSuggestion>(base).reason, u"r"_qs);
    EXPECT_TRUE(
        fails<OnboardingListSuggestion>(R"({"suggestion_id":"s1","title":"T","description_markdown":"d",
        "recommended_evidence_ids":[],"recommended_remmet_ids":[]})"));
    EXPECT_TRUE(
        fails<OnboardingListSuggestion>(R"({"suggestion_id":"s1","title":null,"description_markdown":"d",
        "recommended_evidence_ids":[],"recommended_remmet_ids":[],"confidence":1})"));
}

TEST(OnboardingListSuggestionEvidenceTest, EncodingAndDecoding) {
    JsonObjectWriter w;
    OnboardingListSuggestionEvidence{u"e1"_qs, std::nullopt, OnboardingListEvidenceSource::bulkScreenshot,
                                     u"x"_qs}
        .encode(w);
    EXPECT_EQ(w.toJson(),
              QByteArray(R"({"localEvidenceId":"e1","source":"bulk_screenshot","extractedText":"x"})"));
    const auto e = decode<OnboardingListSuggestionEvidence>(
        R"({"localEvidenceId":"e2","remmetId":"r","source":"first_vesk",
        "extractedText":"y"})");
    EXPECT_EQ(e.remmetId, u"r"_qs);
    EXPECT_EQ(e.source, OnboardingListEvidenceSource::firstVesk);
    EXPECT_TRUE(fails<OnboardingListSuggestionEvidence>(
        R"({"localEvidenceId":"e2","source":"first-vesk","extractedText":"y"})"));
}

// How much a picture holds: its distinct colours at 4 bits a channel, and the rows crossed by
// at least six sharp light-dark steps (lines of text, outlines). A gradient under a caption has
// about a hundred colours and a caption's few rows.
struct Detail {
    int colours = 0;
    int busyRows = 0;
};

Detail detailOf(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    QSet<int> colours;
    Detail detail;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int steps = 0;
        for (int x = 0; x < image.width(); ++x) {
            colours.insert(((qRed(line[x]) >> 4) << 8) | ((qGreen(line[x]) >> 4) << 4) |
                           (qBlue(line[x]) >> 4));
            if (x > 0 && std::abs(qGray(line[x]) - qGray(line[x - 1])) > 64)
                ++steps;
        }
        if (steps >= 6)
            ++detail.busyRows;
    }
    detail.colours = static_cast<int>(colours.size());
    return detail;
}

TEST(SampleScreenshotTest, CatalogueAndImages) {
    const auto& all = OnboardingSampleScreenshotCatalog::all();
    ASSERT_EQ(all.size(), 8);
    EXPECT_EQ(all.first().id, u"travel_philippines"_qs);
    EXPECT_EQ(all.last().resourceName, u"cocktail-ramen"_qs);
    EXPECT_EQ(&all, &OnboardingSampleScreenshotCatalog::all());
    QSet<QByteArray> contents;
    for (const SampleScreenshot& sample : all) {
        EXPECT_EQ(sample.resourceExtension, u"jpg"_qs);
        EXPECT_EQ(sample.contentType, u"image/jpeg"_qs);
        // The application's resources carry each image under "OnboardingSamples".
        const auto path = sample.bundleURL(ResourceBundle::main());
        ASSERT_TRUE(path.has_value()) << sample.id.toStdString();
        EXPECT_TRUE(path->endsWith(u"/OnboardingSamples/"_qs + sample.resourceName + u".jpg"_qs));
        const QImage image(*path, "JPEG");
        ASSERT_FALSE(image.isNull()) << sample.id.toStdString();
        EXPECT_EQ(image.size(), QSize(360, 640)) << sample.id.toStdString();
        // A screen as a user would capture it: pictures and lines of text, not a plain gradient.
        const Detail detail = detailOf(image);
        EXPECT_GE(detail.colours, 200) << sample.id.toStdString();
        EXPECT_GE(detail.busyRows, 80) << sample.id.toStdString();
        QFile file(*path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        contents.insert(file.readAll());
    }
    EXPECT_EQ(contents.size(), 8) << "each sample shows a screen of its own";
    SampleScreenshot other = all[2];
    other.contentType = u"image/png"_qs;
    EXPECT_NE(other, all[2]);
}

TEST(SampleScreenshotTest, BundleUrlLooksAtTheTopLevelFirstThenTheSubfolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ResourceBundle bundle(dir.path(), "VeskMac");
    const SampleScreenshot& tofu = OnboardingSampleScreenshotCatalog::all()[2];
    EXPECT_EQ(tofu.bundleURL(bundle), std::nullopt);
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"OnboardingSamples"_qs));
    const auto touch = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly);
    };
    ASSERT_TRUE(touch(dir.filePath(u"OnboardingSamples/recipe-tofu.jpg"_qs)));
    EXPECT_EQ(tofu.bundleURL(bundle), dir.filePath(u"OnboardingSamples/recipe-tofu.jpg"_qs));
    ASSERT_TRUE(touch(dir.filePath(u"recipe-tofu.jpg"_qs)));
    EXPECT_EQ(tofu.bundleURL(bundle), dir.filePath(u"recipe-tofu.jpg"_qs));
}

// Why a link is no real public page a new user could save: not https, a reserved, local or
// bare host, or a tracking parameter in its query. Empty when there is nothing against it.
QStringList linkProblems(const Url& url) {
    QStringList problems;
    if (url.scheme() != u"https")
        problems << u"not https"_qs;
    const QString host = url.host().value_or(QString()).toLower();
    static const QStringList reservedNames{u"example"_qs, u"example.com"_qs, u"example.net"_qs,
                                           u"example.org"_qs, u"localhost"_qs};
    static const QStringList reservedEndings{u".example"_qs,     u".test"_qs,       u".invalid"_qs,
                                             u".localhost"_qs,   u".local"_qs,      u".example.com"_qs,
                                             u".example.net"_qs, u".example.org"_qs};
    const bool reserved = reservedNames.contains(host) ||
                          std::any_of(reservedEndings.begin(), reservedEndings.end(),
                                      [&](const QString& ending) { return host.endsWith(ending); });
    if (host.isEmpty() || !host.contains(u'.') || reserved || !QHostAddress(host).isNull())
        problems << u"no public host"_qs;
    static const QStringList trackers{u"fbclid"_qs,  u"gclid"_qs, u"gbraid"_qs, u"wbraid"_qs, u"dclid"_qs,
                                      u"msclkid"_qs, u"yclid"_qs, u"igshid"_qs, u"mc_cid"_qs, u"mc_eid"_qs,
                                      u"_hsenc"_qs,  u"_hsmi"_qs, u"twclid"_qs, u"ttclid"_qs, u"srsltid"_qs};
    for (const UrlQueryItem& item : url.queryItems().value_or(QList<UrlQueryItem>())) {
        const QString name = item.name.toLower();
        if (name.startsWith(u"utm_") || trackers.contains(name))
            problems << u"tracking parameter "_qs + item.name;
    }
    return problems;
}

TEST(RecentStarterVeskTest, StartersAreRealPublicPagesOverHttpsWithoutTracking) {
    QStringList ids;
    for (const auto& s : RecentStarterVesk::emptyLibraryOrder())
        ids.append(s.id);
    EXPECT_EQ(ids, (QStringList{u"starter_el_farolito"_qs, u"starter_glacier"_qs, u"starter_stanley"_qs,
                                u"starter_mit_ai"_qs, u"starter_sf_events"_qs}));
    QStringList hosts;
    for (const RecentStarterVesk* s :
         {&RecentStarterVesk::elFarolito(), &RecentStarterVesk::glacier(), &RecentStarterVesk::stanley(),
          &RecentStarterVesk::mitAI(), &RecentStarterVesk::sfEvents(), &RecentStarterVesk::cajunPasta()}) {
        EXPECT_EQ(linkProblems(s->url), QStringList())
            << s->id.toStdString() << " " << s->url.toString().toStdString();
        hosts << s->url.host().value_or(QString());
    }
    // Each row names a different kind of page, so no two share a site.
    hosts.removeDuplicates();
    EXPECT_EQ(hosts.size(), 6);
    EXPECT_EQ(RecentStarterVesk::cajunPasta().id, u"starter_cajun_pasta"_qs);
    EXPECT_EQ(RecentStarterVesk::mitAI().title, u"What's next for AI"_qs);
}

TEST(RecentStarterVeskTest, TheLinkCheckRefusesStandInsAndTracking) {
    for (const char* bad :
         {"http://www.nps.gov/glac/index.htm", "https://el-farolito.example/", "https://www.example.com/page",
          "https://shop.test/tumbler", "https://localhost/x", "https://intranet/", "https://192.0.2.7/events",
          "https://www.budgetbytes.com/pasta/?utm_source=newsletter",
          "https://www.sftravel.com/events?fbclid=abc", "https://www.stanley1913.com/p?GCLID=1"}) {
        EXPECT_FALSE(linkProblems(*Url::parse(QString::fromUtf8(bad))).isEmpty()) << bad;
    }
}

} // namespace
} // namespace vesk
