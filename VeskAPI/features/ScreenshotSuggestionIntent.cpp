#include "VeskAPI/features/ScreenshotSuggestionIntent.h"

#include "VeskAPI/resources/ResourceBundle.h"

#include <QLocale>

#include <array>

namespace vesk {

namespace {

using I = ScreenshotSuggestionIntent;

struct IntentRow {
    const char16_t* raw;
    const char* title;
    const char* subtitle;
    const char16_t* systemImage;
};

const std::array<IntentRow, 10> kIntents{{
    {u"shopping", QT_TRANSLATE_NOOP("VeskMac", "Shopping"),
     QT_TRANSLATE_NOOP("VeskMac", "Products, sales, wishlists"), u"bag.fill"},
    {u"restaurants", QT_TRANSLATE_NOOP("VeskMac", "Restaurants"),
     QT_TRANSLATE_NOOP("VeskMac", "Menus, reservations, spots to try"), u"fork.knife"},
    {u"recipes", QT_TRANSLATE_NOOP("VeskMac", "Recipes"),
     QT_TRANSLATE_NOOP("VeskMac", "Dishes, meal ideas, ingredients"), u"book.closed.fill"},
    {u"self_help", QT_TRANSLATE_NOOP("VeskMac", "Self Work"),
     QT_TRANSLATE_NOOP("VeskMac", "Habits, mindset, practical guidance"), u"heart.text.square.fill"},
    {u"media", QT_TRANSLATE_NOOP("VeskMac", "Media"),
     QT_TRANSLATE_NOOP("VeskMac", "Movies, shows, music, social posts"), u"play.rectangle.on.rectangle.fill"},
    {u"places", QT_TRANSLATE_NOOP("VeskMac", "Places"),
     QT_TRANSLATE_NOOP("VeskMac", "Museums, parks, hikes, bars"), u"mappin.and.ellipse"},
    {u"workouts", QT_TRANSLATE_NOOP("VeskMac", "Workouts"),
     QT_TRANSLATE_NOOP("VeskMac", "Routines, form, diet plans"), u"figure.strengthtraining.traditional"},
    {u"diy", QT_TRANSLATE_NOOP("VeskMac", "DIY"), QT_TRANSLATE_NOOP("VeskMac", "Projects, how-tos, supplies"),
     u"hammer.fill"},
    {u"upcomingEvents", QT_TRANSLATE_NOOP("VeskMac", "Events"),
     QT_TRANSLATE_NOOP("VeskMac", "Concerts, flights, festivals, parties"), u"calendar"},
    {u"articles", QT_TRANSLATE_NOOP("VeskMac", "Articles"),
     QT_TRANSLATE_NOOP("VeskMac", "News, blogs, guides, newsletters"), u"doc.text.fill"},
}};

struct IntentTables {
    QList<QStringList> contentKinds;
    QList<QList<ScreenshotIntentQuery>> queries;
    QList<QSet<QString>> vision;
};

QStringList strings(std::initializer_list<const char16_t*> items) {
    QStringList out;
    for (const char16_t* item : items)
        out.append(QString::fromUtf16(item));
    return out;
}

QList<ScreenshotIntentQuery> weighted(std::initializer_list<std::pair<const char16_t*, double>> items) {
    QList<ScreenshotIntentQuery> out;
    for (const auto& [term, weight] : items)
        out.append(ScreenshotIntentQuery{QStringList{QString::fromUtf16(term)}, weight});
    return out;
}

QSet<QString> labels(std::initializer_list<const char16_t*> items) {
    const QStringList list = strings(items);
    return QSet<QString>(list.begin(), list.end());
}

const IntentTables& tables() {
    static const IntentTables t = [] {
        IntentTables out;
        out.contentKinds = {
            strings({u"product", u"clothing", u"brand"}),
            strings({u"restaurant"}),
            strings({u"recipe"}),
            strings({u"self_help"}),
            strings({u"movie", u"book", u"tv_show", u"podcast", u"album", u"playlist", u"song", u"video_game",
                     u"band", u"message"}),
            strings({u"place"}),
            strings({u"workout"}),
            strings({u"diy_project", u"gardening", u"art"}),
            strings({u"event"}),
            strings({u"article", u"news_event"}),
        };
        QList<ScreenshotIntentQuery> diy = weighted({{u"diy", 0.45},
                                                     {u"how to", 0.35},
                                                     {u"materials", 0.35},
                                                     {u"supplies", 0.35},
                                                     {u"tools", 0.3},
                                                     {u"step 1", 0.3},
                                                     {u"tutorial", 0.3}});
        diy.append(ScreenshotIntentQuery{{QStringLiteral("before"), QStringLiteral("after")}, 0.25});
        out.queries = {
            weighted({{u"add to cart", 0.45},
                      {u"add to bag", 0.45},
                      {u"buy now", 0.4},
                      {u"in stock", 0.35},
                      {u"free shipping", 0.35},
                      {u"wishlist", 0.3},
                      {u"size chart", 0.3},
                      {u"price", 0.2},
                      {u"order now", 0.35}}),
            weighted({{u"restaurant", 0.45},
                      {u"menu", 0.4},
                      {u"reservation", 0.35},
                      {u"book a table", 0.35},
                      {u"opentable", 0.35},
                      {u"brunch", 0.25},
                      {u"dinner", 0.25},
                      {u"lunch", 0.25},
                      {u"cafe", 0.25}}),
            weighted({{u"recipe", 0.45},
                      {u"ingredients", 0.45},
                      {u"instructions", 0.35},
                      {u"prep time", 0.35},
                      {u"cook time", 0.35},
                      {u"tablespoon", 0.3},
                      {u"teaspoon", 0.3},
                      {u"servings", 0.3},
                      {u"preheat", 0.3}}),
            weighted({{u"self improvement", 0.45},
                      {u"mental health", 0.4},
                      {u"therapy", 0.35},
                      {u"habit", 0.35},
                      {u"mindfulness", 0.35},
                      {u"meditation", 0.3},
                      {u"journal", 0.3},
                      {u"boundaries", 0.3},
                      {u"anxiety", 0.25},
                      {u"relationship advice", 0.25}}),
            weighted({{u"movie", 0.4},
                      {u"film", 0.35},
                      {u"tv show", 0.35},
                      {u"book", 0.35},
                      {u"podcast", 0.35},
                      {u"album", 0.3},
                      {u"playlist", 0.3},
                      {u"watchlist", 0.3},
                      {u"reading list", 0.3},
                      {u"spotify", 0.25},
                      {u"netflix", 0.25},
                      {u"goodreads", 0.25},
                      {u"letterboxd", 0.25},
                      {u"instagram", 0.2},
                      {u"tiktok", 0.2},
                      {u"add comment", 0.25},
                      {u"original audio", 0.25},
                      {u"follow", 0.2}}),
            weighted({{u"directions", 0.4},
                      {u"address", 0.35},
                      {u"open now", 0.35},
                      {u"hours", 0.3},
                      {u"things to do", 0.35},
                      {u"museum", 0.3},
                      {u"park", 0.25},
                      {u"hotel", 0.25},
                      {u"map", 0.25}}),
            weighted({{u"workout", 0.45},
                      {u"exercise", 0.35},
                      {u"sets", 0.35},
                      {u"reps", 0.35},
                      {u"warm up", 0.3},
                      {u"cooldown", 0.3},
                      {u"strength", 0.3},
                      {u"mobility", 0.3},
                      {u"yoga", 0.25},
                      {u"pilates", 0.25}}),
            diy,
            weighted({{u"ticket", 0.45},
                      {u"rsvp", 0.4},
                      {u"eventbrite", 0.4},
                      {u"doors open", 0.35},
                      {u"starts at", 0.3},
                      {u"add to calendar", 0.3},
                      {u"payment due", 0.45},
                      {u"response required", 0.35},
                      {u"today", 0.2},
                      {u"tomorrow", 0.2},
                      {u"tonight", 0.2}}),
            weighted({{u"min read", 0.4},
                      {u"published", 0.35},
                      {u"subscribe", 0.3},
                      {u"read more", 0.35},
                      {u"continue reading", 0.35},
                      {u"newsletter", 0.3},
                      {u"article", 0.3},
                      {u"by ", 0.15}}),
        };
        const std::initializer_list<const char16_t*> furniture{u"chair", u"desk", u"sofa",      u"table",
                                                               u"bed",   u"lamp", u"bookshelf", u"bench"};
        QSet<QString> shopping = labels(furniture);
        shopping.unite(
            labels({u"pillow", u"vase", u"headphones", u"camera", u"laptop", u"computer_keyboard",
                    u"computer_monitor", u"television", u"backpack", u"suitcase", u"briefcase", u"handbag",
                    u"wallet", u"watch", u"jewelry", u"sunglasses", u"bottle", u"umbrella", u"candle"}));
        QSet<QString> diyLabels = labels(furniture);
        diyLabels.insert(QStringLiteral("vase"));
        out.vision = {
            shopping,
            labels({u"food", u"receipt"}),
            labels({u"food"}),
            labels({u"document", u"book", u"poster"}),
            labels({u"book", u"television", u"computer_monitor", u"laptop", u"poster", u"document"}),
            labels({u"map", u"beach", u"mountain", u"waterfall", u"castle", u"bridge", u"church", u"temple",
                    u"building"}),
            labels({u"bicycle", u"skateboard", u"snowboard"}),
            diyLabels,
            labels({u"ticket", u"poster"}),
            labels({u"newspaper", u"magazine", u"document", u"book"}),
        };
        return out;
    }();
    return t;
}

struct FirstListRow {
    const char16_t* id;
    const char* title;
    const char* description;
};

// Three proposals per intent, in declaration order of the intents.
const std::array<FirstListRow, 30> kFirstLists{{
    {u"shopping-wishlist", QT_TRANSLATE_NOOP("VeskMac", "Wishlist"),
     QT_TRANSLATE_NOOP("VeskMac", "Products and ideas you may want to buy later.")},
    {u"shopping-gift-ideas", QT_TRANSLATE_NOOP("VeskMac", "Gift Ideas"),
     QT_TRANSLATE_NOOP("VeskMac", "Things that could make good gifts for other people.")},
    {u"shopping-compare", QT_TRANSLATE_NOOP("VeskMac", "Products to Compare"),
     QT_TRANSLATE_NOOP("VeskMac", "Options you want to revisit before deciding.")},
    {u"restaurants-to-try", QT_TRANSLATE_NOOP("VeskMac", "Restaurants to Try"),
     QT_TRANSLATE_NOOP("VeskMac", "Places you want to remember for a future meal.")},
    {u"restaurants-date-night", QT_TRANSLATE_NOOP("VeskMac", "Date Night Spots"),
     QT_TRANSLATE_NOOP("VeskMac", "Restaurants and bars worth saving for later.")},
    {u"restaurants-brunch", QT_TRANSLATE_NOOP("VeskMac", "Brunch Ideas"),
     QT_TRANSLATE_NOOP("VeskMac", "Cafes and daytime spots you want to check out.")},
    {u"recipes-weeknight", QT_TRANSLATE_NOOP("VeskMac", "Weeknight Dinners"),
     QT_TRANSLATE_NOOP("VeskMac", "Recipes you want to make on busy nights.")},
    {u"recipes-healthy", QT_TRANSLATE_NOOP("VeskMac", "Healthy Recipes"),
     QT_TRANSLATE_NOOP("VeskMac", "Dishes that fit the way you want to eat.")},
    {u"recipes-desserts", QT_TRANSLATE_NOOP("VeskMac", "Desserts to Try"),
     QT_TRANSLATE_NOOP("VeskMac", "Sweet ideas worth saving for later.")},
    {u"self-help-habits", QT_TRANSLATE_NOOP("VeskMac", "Habits to Build"),
     QT_TRANSLATE_NOOP("VeskMac", "Ideas and routines you want to come back to.")},
    {u"self-help-journal", QT_TRANSLATE_NOOP("VeskMac", "Journal Prompts"),
     QT_TRANSLATE_NOOP("VeskMac", "Questions and exercises for reflection.")},
    {u"self-help-advice", QT_TRANSLATE_NOOP("VeskMac", "Advice to Remember"),
     QT_TRANSLATE_NOOP("VeskMac", "Guidance you want to keep handy.")},
    {u"media-watchlist", QT_TRANSLATE_NOOP("VeskMac", "Watchlist"),
     QT_TRANSLATE_NOOP("VeskMac", "Movies, shows, and videos you want to watch.")},
    {u"media-books", QT_TRANSLATE_NOOP("VeskMac", "Books to Read"),
     QT_TRANSLATE_NOOP("VeskMac", "Books and essays you want to revisit.")},
    {u"media-music", QT_TRANSLATE_NOOP("VeskMac", "Music to Check Out"),
     QT_TRANSLATE_NOOP("VeskMac", "Albums, playlists, and songs you want to save.")},
    {u"places-to-visit", QT_TRANSLATE_NOOP("VeskMac", "Places to Visit"),
     QT_TRANSLATE_NOOP("VeskMac", "Spots you want to remember for later.")},
    {u"places-weekend", QT_TRANSLATE_NOOP("VeskMac", "Weekend Ideas"),
     QT_TRANSLATE_NOOP("VeskMac", "Parks, museums, and outings you may want to try.")},
    {u"places-travel", QT_TRANSLATE_NOOP("VeskMac", "Trip Ideas"),
     QT_TRANSLATE_NOOP("VeskMac", "Places that could fit a future trip.")},
    {u"workouts-to-try", QT_TRANSLATE_NOOP("VeskMac", "Workouts to Try"),
     QT_TRANSLATE_NOOP("VeskMac", "Routines and exercises you want to test.")},
    {u"workouts-mobility", QT_TRANSLATE_NOOP("VeskMac", "Mobility Work"),
     QT_TRANSLATE_NOOP("VeskMac", "Stretches and recovery ideas to check off.")},
    {u"workouts-meal-plan", QT_TRANSLATE_NOOP("VeskMac", "Fitness Meals"),
     QT_TRANSLATE_NOOP("VeskMac", "Meal ideas that support your training.")},
    {u"diy-projects", QT_TRANSLATE_NOOP("VeskMac", "Projects to Make"),
     QT_TRANSLATE_NOOP("VeskMac", "DIY ideas and how-tos you want to try.")},
    {u"diy-supplies", QT_TRANSLATE_NOOP("VeskMac", "Supplies to Buy"),
     QT_TRANSLATE_NOOP("VeskMac", "Tools and materials to remember later.")},
    {u"diy-home", QT_TRANSLATE_NOOP("VeskMac", "Home Ideas"),
     QT_TRANSLATE_NOOP("VeskMac", "Decor, repairs, and improvements worth saving.")},
    {u"events-plans", QT_TRANSLATE_NOOP("VeskMac", "Upcoming Plans"),
     QT_TRANSLATE_NOOP("VeskMac", "Events, flights, and reservations you want to track.")},
    {u"events-concerts", QT_TRANSLATE_NOOP("VeskMac", "Concerts to See"),
     QT_TRANSLATE_NOOP("VeskMac", "Shows and festivals you may want to attend.")},
    {u"events-deadlines", QT_TRANSLATE_NOOP("VeskMac", "Dates to Remember"),
     QT_TRANSLATE_NOOP("VeskMac", "Important dates you want to check off.")},
    {u"articles-to-read", QT_TRANSLATE_NOOP("VeskMac", "Articles to Read"),
     QT_TRANSLATE_NOOP("VeskMac", "Stories and guides you want to come back to.")},
    {u"articles-research", QT_TRANSLATE_NOOP("VeskMac", "Research"),
     QT_TRANSLATE_NOOP("VeskMac", "Links and notes for topics you are learning about.")},
    {u"articles-news", QT_TRANSLATE_NOOP("VeskMac", "News to Follow"),
     QT_TRANSLATE_NOOP("VeskMac", "Updates and explainers you want to track.")},
}};

// Texts resolved once, in the locale of the first call.
const QList<FirstListSuggestion>& firstListTable() {
    static const QList<FirstListSuggestion> table = [] {
        QList<FirstListSuggestion> out;
        const ResourceBundle& bundle = ResourceBundle::main();
        for (const FirstListRow& row : kFirstLists)
            out.append({QString::fromUtf16(row.id), bundle.localizedString(row.title),
                        bundle.localizedString(row.description)});
        return out;
    }();
    return table;
}

} // namespace

QString rawValue(ScreenshotSuggestionIntent intent) {
    return QString::fromUtf16(kIntents[size_t(intent)].raw);
}

template <>
std::optional<ScreenshotSuggestionIntent> fromRawValue<ScreenshotSuggestionIntent>(const QString& raw) {
    for (size_t i = 0; i < kIntents.size(); ++i) {
        if (raw == QStringView(kIntents[i].raw))
            return ScreenshotSuggestionIntent(i);
    }
    return std::nullopt;
}

bool ScreenshotIntentQuery::matches(const QString& text) const {
    for (const QString& term : terms) {
        if (!text.contains(term))
            return false;
    }
    return true;
}

namespace ScreenshotSuggestionIntents {

const QList<ScreenshotSuggestionIntent>& allCases() {
    static const QList<ScreenshotSuggestionIntent> cases = [] {
        QList<ScreenshotSuggestionIntent> out;
        for (size_t i = 0; i < kIntents.size(); ++i)
            out.append(ScreenshotSuggestionIntent(i));
        return out;
    }();
    return cases;
}

QString title(I intent) {
    return ResourceBundle::main().localizedString(kIntents[size_t(intent)].title);
}

QString subtitle(I intent) {
    return ResourceBundle::main().localizedString(kIntents[size_t(intent)].subtitle);
}

QString systemImage(I intent) {
    return QString::fromUtf16(kIntents[size_t(intent)].systemImage);
}

QString analyticsValue(I intent) {
    return rawValue(intent);
}

const QStringList& contentKindIDs(I intent) {
    return tables().contentKinds[qsizetype(intent)];
}

QString primaryContentKindID(I intent) {
    const QStringList& kinds = contentKindIDs(intent);
    return kinds.isEmpty() ? QStringLiteral("other") : kinds.first();
}

// A value of its own per intent, which today is the first content kind of each.
QString displayAccentContentKindID(I intent) {
    return contentKindIDs(intent).first();
}

const QList<ScreenshotIntentQuery>& queries(I intent) {
    return tables().queries[qsizetype(intent)];
}

const QSet<QString>& visionCategoryIDs(I intent) {
    return tables().vision[qsizetype(intent)];
}

QString normalizedText(const QString& text) {
    // Decompose, drop the combining marks, fold case with the current locale's rules.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const auto category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
            category == QChar::Mark_SpacingCombining)
            continue;
        stripped.append(c);
    }
    const QLocale locale;
    return locale.toLower(stripped).normalized(QString::NormalizationForm_C);
}

double score(I intent, const QString& normalizedText, const std::optional<QString>& matchedVisionCategory) {
    double sum = 0;
    for (const ScreenshotIntentQuery& query : queries(intent)) {
        if (query.matches(normalizedText))
            sum += query.weight;
    }
    if (matchedVisionCategory && visionCategoryIDs(intent).contains(*matchedVisionCategory))
        sum += 0.35;
    return std::min(sum, 1.0);
}

QHash<I, double> scores(const QString& text, const std::optional<QString>& matchedVisionCategory) {
    const QString normalized = normalizedText(text);
    QHash<I, double> out;
    for (I intent : allCases())
        out.insert(intent, score(intent, normalized, matchedVisionCategory));
    return out;
}

QList<I> orderedIntents(const QStringList& rawValues) {
    QSet<I> chosen;
    for (const QString& raw : rawValues) {
        if (const auto intent = fromRawValue<I>(raw))
            chosen.insert(*intent);
    }
    QList<I> out;
    for (I intent : allCases()) {
        if (chosen.contains(intent))
            out.append(intent);
    }
    return out;
}

QStringList orderedIntentKeys(const QSet<I>& intents) {
    QStringList out;
    for (I intent : allCases()) {
        if (intents.contains(intent))
            out.append(rawValue(intent));
    }
    return out;
}

QStringList orderedContentKindIDs(const QSet<I>& intents) {
    QStringList out;
    for (I intent : allCases()) {
        if (!intents.contains(intent))
            continue;
        for (const QString& kind : contentKindIDs(intent)) {
            if (!out.contains(kind))
                out.append(kind);
        }
    }
    return out;
}

QList<FirstListSuggestion> firstListSuggestions(const QSet<I>& intents, qint64 limit) {
    const QList<FirstListSuggestion>& table = firstListTable();
    QList<FirstListSuggestion> out;
    for (qsizetype pass = 0; pass < 3; ++pass) {
        for (I intent : allCases()) {
            if (!intents.contains(intent))
                continue;
            out.append(table[qsizetype(intent) * 3 + pass]);
            if (out.size() == limit)
                return out;
        }
    }
    return out;
}

} // namespace ScreenshotSuggestionIntents

} // namespace vesk
