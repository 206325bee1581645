/*
 * Turns JSON objects into the year-in-review records and maps their three enums to and from text.
 * Decoding runs from the outside in: the response reads the summary, the summary reads its
 * sections, and these hand the decoders of their parts to the reader, directly for one object or
 * through json::listOf for a list. Required reads fill plain members and optional reads fill
 * std::optional ones, so the two sides must change together. Counts are taken as sent and not
 * compared with each other.
 */
#include "VeskAPI/features/WrappedSummary.h"

#include "VeskAPI/models/ModelJson.h"
#include "platform/foundation/RawValue.h"

#include <array>

namespace vesk {

namespace {
// Same order as the enumerators of WrappedSummaryStatus: ready is enumerator 3 and its text sits
// at index 3. A new status needs the same position in both places.
constexpr std::array<QStringView, 6> kStatuses{u"none",  u"pending",    u"processing",
                                               u"ready", u"ineligible", u"failed"};
// These texts are in snake case, unlike the enumerators, so position alone links them: carryOn is
// enumerator 1 and "carry_on" is at index 1. A new bag type has to go into the enum, this table
// and allCases().
constexpr std::array<QStringView, 7> kBagTypes{u"bottomless_vesk", u"carry_on",     u"grocery_run",
                                               u"tasting_menu",    u"shopping_bag", u"book_bag",
                                               u"clutch"};
// Index 2, "own_images", belongs to ownImages; the order follows WrappedSourceType.
constexpr std::array<QStringView, 3> kSourceTypes{u"provider", u"domain", u"own_images"};

// Shared by the two records that carry a status, so both accept the same texts and pass the same
// type name.
auto statusReader() {
    return models::strictEnum<WrappedSummaryStatus>(QLatin1StringView("WrappedSummaryStatus"));
}
} // namespace

QString rawValue(WrappedSummaryStatus value) {
    return rawFromTable(kStatuses, value);
}
template <> std::optional<WrappedSummaryStatus> fromRawValue<WrappedSummaryStatus>(const QString& raw) {
    return enumFromTable<WrappedSummaryStatus>(kStatuses, raw);
}
QString rawValue(WrappedBagTypeID value) {
    return rawFromTable(kBagTypes, value);
}
template <> std::optional<WrappedBagTypeID> fromRawValue<WrappedBagTypeID>(const QString& raw) {
    return enumFromTable<WrappedBagTypeID>(kBagTypes, raw);
}
const QList<WrappedBagTypeID>& WrappedBagTypeIDs::allCases() {
    // Built once, on the first call, and kept for the rest of the program, so callers may hold on
    // to the returned reference. The list is written by hand in enumerator order; the compiler
    // won't notice a bag type left out.
    static const QList<WrappedBagTypeID> cases{
        WrappedBagTypeID::bottomlessVesk, WrappedBagTypeID::carryOn,     WrappedBagTypeID::groceryRun,
        WrappedBagTypeID::tastingMenu,    WrappedBagTypeID::shoppingBag, WrappedBagTypeID::bookBag,
        WrappedBagTypeID::clutch};
    return cases;
}
QString rawValue(WrappedSourceType value) {
    return rawFromTable(kSourceTypes, value);
}
template <> std::optional<WrappedSourceType> fromRawValue<WrappedSourceType>(const QString& raw) {
    return enumFromTable<WrappedSourceType>(kSourceTypes, raw);
}

WrappedRequestResponse WrappedRequestResponse::decode(const JsonObjectReader& r) {
    return WrappedRequestResponse{r.required("status", statusReader())};
}

using S = WrappedSummary;

S::KindCount S::KindCount::decode(const JsonObjectReader& r) {
    KindCount v;
    v.kind = r.required<QString>("kind");
    v.count = r.required<qint64>("count");
    return v;
}

// Each of the five groups is required, so an empty group is expected as 0 and not as a missing
// key.
S::Groups S::Groups::decode(const JsonObjectReader& r) {
    Groups v;
    v.food = r.required<qint64>("food");
    v.places = r.required<qint64>("places");
    v.shopping = r.required<qint64>("shopping");
    v.culture = r.required<qint64>("culture");
    v.other = r.required<qint64>("other");
    return v;
}

S::Source S::Source::decode(const JsonObjectReader& r) {
    Source v;
    v.type =
        r.required("type", models::strictEnum<WrappedSourceType>(QLatin1StringView("WrappedSourceType")));
    v.key = r.required<QString>("key");
    // An entry may come without a label; key is required, so it can still be identified.
    v.label = r.optional<QString>("label");
    v.count = r.required<qint64>("count");
    v.topKind = r.required<QString>("topKind");
    return v;
}

S::Sources S::Sources::decode(const JsonObjectReader& r) {
    Sources v;
    // Sent beside the list and kept apart from its length: a count of 12 with 5 entries in top
    // decodes as just that.
    v.distinctCount = r.required<qint64>("distinctCount");
    v.top = r.required("top", json::listOf(&Source::decode));
    return v;
}

S::Creator S::Creator::decode(const JsonObjectReader& r) {
    Creator v;
    v.handle = r.required<QString>("handle");
    v.count = r.required<qint64>("count");
    v.topKind = r.required<QString>("topKind");
    v.topKindCount = r.required<qint64>("topKindCount");
    return v;
}

S::DayCount S::DayCount::decode(const JsonObjectReader& r) {
    DayCount v;
    v.dateKey = r.required<QString>("dateKey");
    v.count = r.required<qint64>("count");
    return v;
}

S::City S::City::decode(const JsonObjectReader& r) {
    City v;
    v.city = r.required<QString>("city");
    v.country = r.optional<QString>("country");
    v.count = r.required<qint64>("count");
    v.topKind = r.required<QString>("topKind");
    // Passes the decoder of the nested record, which runs on the object under "topDay"; a city
    // without that key keeps an empty optional.
    v.topDay = r.optional("topDay", &DayCount::decode);
    return v;
}

S::FurthestApart S::FurthestApart::decode(const JsonObjectReader& r) {
    FurthestApart v;
    v.cityA = r.required<QString>("cityA");
    v.cityB = r.required<QString>("cityB");
    v.kilometers = r.required<double>("kilometers");
    return v;
}

S::Places S::Places::decode(const JsonObjectReader& r) {
    Places v;
    v.totalWithCity = r.required<qint64>("totalWithCity");
    v.distinctCities = r.required<qint64>("distinctCities");
    v.topCities = r.required("topCities", json::listOf(&City::decode));
    // The two remainders are read from the object, not worked out from distinctCities and the
    // length of topCities.
    v.otherCityCount = r.required<qint64>("otherCityCount");
    v.otherPlaceCount = r.required<qint64>("otherPlaceCount");
    v.furthestApart = r.optional("furthestApart", &FurthestApart::decode);
    return v;
}

// Serves two places, the first entry in Clock and the oldest loose one in Bottom, so a change to
// its keys affects both.
S::TitledVesk S::TitledVesk::decode(const JsonObjectReader& r) {
    TitledVesk v;
    v.title = r.required<QString>("title");
    v.createdAt = r.required<double>("createdAt");
    v.kind = r.required<QString>("kind");
    return v;
}

// Holds the two keys of DayCount plus a required topKind, so an object written for DayCount lacks
// a key here.
S::BusiestDay S::BusiestDay::decode(const JsonObjectReader& r) {
    BusiestDay v;
    v.dateKey = r.required<QString>("dateKey");
    v.count = r.required<qint64>("count");
    v.topKind = r.required<QString>("topKind");
    return v;
}

S::KindWeekday S::KindWeekday::decode(const JsonObjectReader& r) {
    KindWeekday v;
    v.kind = r.required<QString>("kind");
    v.weekday = r.required<qint64>("weekday");
    v.count = r.required<qint64>("count");
    v.kindTotal = r.required<qint64>("kindTotal");
    return v;
}

S::MonthCount S::MonthCount::decode(const JsonObjectReader& r) {
    MonthCount v;
    v.month = r.required<qint64>("month");
    v.count = r.required<qint64>("count");
    return v;
}

S::Clock S::Clock::decode(const JsonObjectReader& r) {
    Clock v;
    // Plain numbers need no decoder, hence the empty parentheses. The length isn't checked here,
    // nor is peakHour checked against it, so code that indexes the list with peakHour must test
    // the range first.
    v.hourCounts = r.required("hourCounts", json::listOf<qint64>());
    v.peakHour = r.required<qint64>("peakHour");
    v.peakHourCount = r.required<qint64>("peakHourCount");
    // The busiest day is required, while the three records after it may be missing.
    v.busiestDay = r.required("busiestDay", &BusiestDay::decode);
    v.firstVesk = r.optional("firstVesk", &TitledVesk::decode);
    v.topKindWeekday = r.optional("topKindWeekday", &KindWeekday::decode);
    v.quietestMonth = r.optional("quietestMonth", &MonthCount::decode);
    return v;
}

S::Repeated S::Repeated::decode(const JsonObjectReader& r) {
    Repeated v;
    v.title = r.required<QString>("title");
    v.count = r.required<qint64>("count");
    return v;
}

S::LonelySource S::LonelySource::decode(const JsonObjectReader& r) {
    return LonelySource{r.required<QString>("domain")};
}

S::Bottom S::Bottom::decode(const JsonObjectReader& r) {
    Bottom v;
    v.oldestLoose = r.optional("oldestLoose", &TitledVesk::decode);
    v.mostRepeated = r.optional("mostRepeated", &Repeated::decode);
    v.loneliestSource = r.optional("loneliestSource", &LonelySource::decode);
    // Required even when the three records above are absent, so a count of 0 is distinct from a
    // missing value.
    v.looseCount = r.required<qint64>("looseCount");
    return v;
}

WrappedSummary WrappedSummary::decode(const JsonObjectReader& r) {
    WrappedSummary v;
    // The version is stored like any other number; no read below depends on it.
    v.version = r.required<qint64>("version");
    v.year = r.required<qint64>("year");
    v.timeZone = r.required<QString>("timeZone");
    v.periodStart = r.required<double>("periodStart");
    v.periodEnd = r.required<double>("periodEnd");
    v.generatedAt = r.required<double>("generatedAt");
    v.totalVesks = r.required<qint64>("totalVesks");
    // A number of its own, next to the kinds list and not derived from its size.
    v.kindCount = r.required<qint64>("kindCount");
    v.kinds = r.required("kinds", json::listOf(&KindCount::decode));
    v.groups = r.required("groups", &Groups::decode);
    v.bagType =
        r.required("bagType", models::strictEnum<WrappedBagTypeID>(QLatin1StringView("WrappedBagTypeID")));
    v.sources = r.required("sources", &Sources::decode);
    // The creator and the places are the only sections a summary may lack; groups, sources, clock
    // and bottom are required.
    v.topCreator = r.optional("topCreator", &Creator::decode);
    v.places = r.optional("places", &Places::decode);
    v.clock = r.required("clock", &Clock::decode);
    v.bottom = r.required("bottom", &Bottom::decode);
    return v;
}

WrappedSummaryResponse WrappedSummaryResponse::decode(const JsonObjectReader& r) {
    WrappedSummaryResponse v;
    // Only status and year are required, so a reply about a summary still in preparation can
    // consist of these two. Nothing ties the status to the summary: "ready" without a summary
    // decodes too, so callers should test the optional itself before using it.
    v.status = r.required("status", statusReader());
    v.year = r.required<qint64>("year");
    v.totalVesks = r.optional<qint64>("totalVesks");
    v.generatedAt = r.optional<double>("generatedAt");
    v.summary = r.optional("summary", &WrappedSummary::decode);
    return v;
}

} // namespace vesk
