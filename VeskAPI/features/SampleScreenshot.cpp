#include "VeskAPI/features/SampleScreenshot.h"

#include <QHashFunctions>

#include <array>

namespace vesk {

std::optional<QString> SampleScreenshot::bundleURL(const ResourceBundle& bundle) const {
    if (auto top = bundle.pathForResource(resourceName, resourceExtension))
        return top;
    return bundle.pathForResource(resourceName, resourceExtension, QStringLiteral("OnboardingSamples"));
}

namespace {

struct SampleRow {
    const char16_t* id;
    const char* displayName;
    const char16_t* resourceName;
};

const std::array<SampleRow, 8> kSamples{{
    {u"travel_philippines", QT_TRANSLATE_NOOP("VeskMac", "Travel in the Philippines"), u"travel-philippines"},
    {u"recipe_athlete_bowl", QT_TRANSLATE_NOOP("VeskMac", "Athlete bowl recipe"), u"recipe-athlete-bowl"},
    {u"recipe_tofu", QT_TRANSLATE_NOOP("VeskMac", "Tofu recipe"), u"recipe-tofu"},
    {u"travel_chongqing", QT_TRANSLATE_NOOP("VeskMac", "Travel in Chongqing"), u"travel-chongqing"},
    {u"fashion_bags", QT_TRANSLATE_NOOP("VeskMac", "Fashion bags"), u"fashion-bags"},
    {u"workout_crunch", QT_TRANSLATE_NOOP("VeskMac", "Crunch workout"), u"workout-crunch"},
    {u"travel_alhambra", QT_TRANSLATE_NOOP("VeskMac", "Travel at the Alhambra"), u"travel-alhambra"},
    {u"cocktail_ramen", QT_TRANSLATE_NOOP("VeskMac", "Cocktail and ramen"), u"cocktail-ramen"},
}};

RecentStarterVesk starter(const char16_t* id, const char16_t* title, const char16_t* url,
                          const char16_t* image) {
    // Constants of ours; each parses.
    return RecentStarterVesk{QString::fromUtf16(id), QString::fromUtf16(title),
                             *Url::parse(QString::fromUtf16(url)), QString::fromUtf16(image)};
}

} // namespace

namespace OnboardingSampleScreenshotCatalog {

const QList<SampleScreenshot>& all() {
    static const QList<SampleScreenshot> samples = [] {
        QList<SampleScreenshot> out;
        const ResourceBundle& bundle = ResourceBundle::main();
        for (const SampleRow& row : kSamples)
            out.append({QString::fromUtf16(row.id), bundle.localizedString(row.displayName),
                        QString::fromUtf16(row.resourceName), QStringLiteral("jpg"),
                        QStringLiteral("image/jpeg")});
        return out;
    }();
    return samples;
}

} // namespace OnboardingSampleScreenshotCatalog

// Real, long-lived public pages of the kind each title names, written without tracking
// parameters: the restaurant's own site, the park service's index page, the maker's shop, the
// magazine's article, the city's official visitor site and a recipe site's canonical page.
const RecentStarterVesk& RecentStarterVesk::elFarolito() {
    static const RecentStarterVesk s =
        starter(u"starter_el_farolito", u"El Farolito", u"https://elfarolitosf.com/", u"fork.knife");
    return s;
}

const RecentStarterVesk& RecentStarterVesk::glacier() {
    static const RecentStarterVesk s =
        starter(u"starter_glacier", u"Glacier National Park", u"https://www.nps.gov/glac/index.htm", u"map");
    return s;
}

const RecentStarterVesk& RecentStarterVesk::stanley() {
    static const RecentStarterVesk s =
        starter(u"starter_stanley", u"Stanley Quencher",
                u"https://www.stanley1913.com/products/adventure-quencher-travel-tumbler-40-oz", u"bag");
    return s;
}

const RecentStarterVesk& RecentStarterVesk::mitAI() {
    static const RecentStarterVesk s = starter(
        u"starter_mit_ai", u"What's next for AI",
        u"https://www.technologyreview.com/2025/01/08/1109188/whats-next-for-ai-in-2025/", u"newspaper");
    return s;
}

const RecentStarterVesk& RecentStarterVesk::sfEvents() {
    static const RecentStarterVesk s =
        starter(u"starter_sf_events", u"SF Events Calendar", u"https://www.sftravel.com/events", u"calendar");
    return s;
}

const RecentStarterVesk& RecentStarterVesk::cajunPasta() {
    static const RecentStarterVesk s =
        starter(u"starter_cajun_pasta", u"Cajun Chicken Pasta",
                u"https://www.budgetbytes.com/one-pot-creamy-cajun-chicken-pasta/", u"fork.knife");
    return s;
}

const QList<RecentStarterVesk>& RecentStarterVesk::emptyLibraryOrder() {
    static const QList<RecentStarterVesk> order{elFarolito(), glacier(), stanley(), mitAI(), sfEvents()};
    return order;
}

} // namespace vesk
