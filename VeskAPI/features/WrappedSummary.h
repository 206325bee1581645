/*
 * Models a yearly summary as nested structs that own their parts by value, from the response down
 * to single counts. Each record has a static decode and a defaulted equality, mostly supplied by a
 * macro that lives only inside this header. An std::optional member marks a part that may be
 * absent, which is a different value from one filled with zeros. The enums are paired with texts
 * by enumerator order, so reordering them here changes their texts unless the tables follow.
 */
#pragma once
// The year-in-review records: the preparation state, the reply to a request, and the summary
// with its nested statistics. Plain values, decoded only; numbers carried as sent.

#include "platform/foundation/RawValue.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

class JsonObjectReader;

enum class WrappedSummaryStatus { none, pending, processing, ready, ineligible, failed };
QString rawValue(WrappedSummaryStatus value);
// Declared here because an explicit specialisation must be visible before its first use; otherwise
// a caller could instantiate the primary template instead.
template <> std::optional<WrappedSummaryStatus> fromRawValue<WrappedSummaryStatus>(const QString& raw);

enum class WrappedBagTypeID {
    bottomlessVesk,
    carryOn,
    groceryRun,
    tastingMenu,
    shoppingBag,
    bookBag,
    clutch
};
QString rawValue(WrappedBagTypeID value);
template <> std::optional<WrappedBagTypeID> fromRawValue<WrappedBagTypeID>(const QString& raw);
namespace WrappedBagTypeIDs {
// Refers to one shared list in enumerator order, not a fresh copy for each call.
const QList<WrappedBagTypeID>& allCases();
}

enum class WrappedSourceType { provider, domain, ownImages };
QString rawValue(WrappedSourceType value);
template <> std::optional<WrappedSourceType> fromRawValue<WrappedSourceType>(const QString& raw);

struct WrappedRequestResponse {
    WrappedSummaryStatus status = WrappedSummaryStatus::none;
    static WrappedRequestResponse decode(const JsonObjectReader& reader);
    friend bool operator==(const WrappedRequestResponse&, const WrappedRequestResponse&) = default;
};

// Adds decode and equality to the struct that names itself as Type. The defaulted operator
// compares each member, so a new field joins the comparison by itself, provided its type has an
// equality too. No constructor is added, so the structs stay aggregates, which the braced return
// in LonelySource::decode relies on.
#define VESK_WRAPPED_RECORD(Type)                                                                            \
    static Type decode(const JsonObjectReader& reader);                                                      \
    friend bool operator==(const Type&, const Type&) = default;

// Nested records are declared before the ones that hold them, such as DayCount before City and
// City before Places; a member held by value needs the complete type, so keep that order.
struct WrappedSummary {
    struct KindCount {
        QString kind;
        qint64 count = 0;
        VESK_WRAPPED_RECORD(KindCount)
    };
    struct Groups {
        qint64 food = 0;
        // A plain count, unlike the member places of WrappedSummary, which is a whole Places
        // record.
        qint64 places = 0;
        qint64 shopping = 0;
        qint64 culture = 0;
        qint64 other = 0;
        VESK_WRAPPED_RECORD(Groups)
    };
    struct Source {
        WrappedSourceType type = WrappedSourceType::provider;
        QString key;
        std::optional<QString> label;
        qint64 count = 0;
        QString topKind;
        VESK_WRAPPED_RECORD(Source)
    };
    struct Sources {
        qint64 distinctCount = 0;
        QList<Source> top;
        VESK_WRAPPED_RECORD(Sources)
    };
    struct Creator {
        QString handle;
        qint64 count = 0;
        QString topKind;
        qint64 topKindCount = 0;
        VESK_WRAPPED_RECORD(Creator)
    };
    // Used for a city's top day; the clock has BusiestDay, which also carries the top kind.
    struct DayCount {
        QString dateKey;
        qint64 count = 0;
        VESK_WRAPPED_RECORD(DayCount)
    };
    struct City {
        QString city;
        std::optional<QString> country;
        qint64 count = 0;
        QString topKind;
        std::optional<DayCount> topDay;
        VESK_WRAPPED_RECORD(City)
    };
    struct FurthestApart {
        QString cityA;
        QString cityB;
        // Equality compares doubles exactly, here and for the times, so a last-digit difference
        // makes two records unequal.
        double kilometers = 0;
        VESK_WRAPPED_RECORD(FurthestApart)
    };
    struct Places {
        qint64 totalWithCity = 0;
        qint64 distinctCities = 0;
        QList<City> topCities;
        qint64 otherCityCount = 0;
        qint64 otherPlaceCount = 0;
        std::optional<FurthestApart> furthestApart;
        VESK_WRAPPED_RECORD(Places)
    };
    struct TitledVesk {
        QString title;
        double createdAt = 0;
        QString kind;
        VESK_WRAPPED_RECORD(TitledVesk)
    };
    struct BusiestDay {
        QString dateKey;
        qint64 count = 0;
        QString topKind;
        VESK_WRAPPED_RECORD(BusiestDay)
    };
    struct KindWeekday {
        QString kind;
        qint64 weekday = 0;
        qint64 count = 0;
        qint64 kindTotal = 0;
        VESK_WRAPPED_RECORD(KindWeekday)
    };
    struct MonthCount {
        qint64 month = 0;
        qint64 count = 0;
        VESK_WRAPPED_RECORD(MonthCount)
    };
    struct Clock {
        // The type sets no length, so a default record has an empty list while peakHour is already
        // 0.
        QList<qint64> hourCounts;
        qint64 peakHour = 0;
        qint64 peakHourCount = 0;
        BusiestDay busiestDay;
        std::optional<TitledVesk> firstVesk;
        std::optional<KindWeekday> topKindWeekday;
        std::optional<MonthCount> quietestMonth;
        VESK_WRAPPED_RECORD(Clock)
    };
    struct Repeated {
        QString title;
        qint64 count = 0;
        VESK_WRAPPED_RECORD(Repeated)
    };
    struct LonelySource {
        QString domain;
        VESK_WRAPPED_RECORD(LonelySource)
    };
    struct Bottom {
        // Each of these three may be absent on its own; looseCount is there regardless.
        std::optional<TitledVesk> oldestLoose;
        std::optional<Repeated> mostRepeated;
        std::optional<LonelySource> loneliestSource;
        qint64 looseCount = 0;
        VESK_WRAPPED_RECORD(Bottom)
    };

    qint64 version = 0;
    qint64 year = 0;
    QString timeZone;
    double periodStart = 0;
    double periodEnd = 0;
    double generatedAt = 0;
    qint64 totalVesks = 0;
    qint64 kindCount = 0;
    QList<KindCount> kinds;
    Groups groups;
    WrappedBagTypeID bagType = WrappedBagTypeID::bottomlessVesk;
    Sources sources;
    std::optional<Creator> topCreator;
    // An empty optional and a Places record full of zeros compare unequal.
    std::optional<Places> places;
    Clock clock;
    Bottom bottom;
    VESK_WRAPPED_RECORD(WrappedSummary)
};

struct WrappedSummaryResponse {
    WrappedSummaryStatus status = WrappedSummaryStatus::none;
    qint64 year = 0;
    // Empty means the reply gave no total, which differs from a total of 0.
    std::optional<qint64> totalVesks;
    std::optional<double> generatedAt;
    std::optional<WrappedSummary> summary;
    VESK_WRAPPED_RECORD(WrappedSummaryResponse)
};

#undef VESK_WRAPPED_RECORD

} // namespace vesk
