/*
 * Turns suggestion JSON into value structs and maps the match type to and from its wire text. A
 * suggestion is read in one flat pass, while the counters nest: the totals' decoder hands the
 * per-list and per-draft decoders to the reader's list call. Nothing is kept between calls.
 */
#include "VeskAPI/lists/SuggestedAdditions.h"

#include "VeskAPI/models/ModelJson.h"

namespace vesk {

using namespace Qt::StringLiterals;

namespace {
// Same order as the enumerators, deterministic then llm. Both conversions below use this one
// table, so a new case needs its text here in the matching position.
constexpr std::array<QStringView, 2> matchTypes{u"deterministic", u"llm"};
} // namespace

QString rawValue(VeskSuggestedAdditionMatchType value) {
    return rawFromTable(matchTypes, value);
}
template <>
std::optional<VeskSuggestedAdditionMatchType>
fromRawValue<VeskSuggestedAdditionMatchType>(const QString& raw) {
    return enumFromTable<VeskSuggestedAdditionMatchType>(matchTypes, raw);
}

VeskSuggestedAddition VeskSuggestedAddition::decode(const JsonObjectReader& r) {
    // The values fill the struct by position, not by name. Several neighbours are optional
    // strings, so swapping two of them would still compile and could, for example, store a draft
    // id as the list id.
    return VeskSuggestedAddition{
        r.required<QString>("id"),
        r.optional<QString>("remmetId"),
        r.optional<QString>("remmetTitle"),
        r.optional<QString>("listId"),
        r.optional<QString>("draftListId"),
        r.optional<QString>("targetTitle"),
        r.optional<QString>("contentKind"),
        r.optional("remmet", &RemmetItem::decode),
        r.required<double>("confidenceScore"),
        r.required("matchType",
                   models::strictEnum<VeskSuggestedAdditionMatchType>("VeskSuggestedAdditionMatchType"_L1)),
        r.required<QString>("reason"),
        r.optional("createdAt", &models::readLegacyTimestamp),
    };
}

ListSuggestionCount ListSuggestionCount::decode(const JsonObjectReader& r) {
    return ListSuggestionCount{r.required<QString>("listId"), r.required<qint64>("count")};
}

DraftSuggestionCount DraftSuggestionCount::decode(const JsonObjectReader& r) {
    return DraftSuggestionCount{r.required<QString>("draftListId"), r.required<qint64>("count")};
}

VeskSuggestionCounts VeskSuggestionCounts::decode(const JsonObjectReader& r) {
    return VeskSuggestionCounts{r.required<qint64>("pendingDraftCount"),
                                r.required<qint64>("pendingAdditionCount"),
                                r.list("listsWithPendingSuggestions", &ListSuggestionCount::decode),
                                r.list("draftsWithPendingSuggestions", &DraftSuggestionCount::decode)};
}

} // namespace vesk
