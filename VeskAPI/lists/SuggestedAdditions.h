/*
 * Plain value types filled from JSON by their static decode functions and compared member by
 * member. A suggestion names its target through two optional ids, and the kind of target is worked
 * out from them on request rather than stored. The counters pair overall totals with one entry per
 * list or draft.
 */
#pragma once
// Where the backend suggests a saved item belongs (a list or a draft list), and the counters of
// pending suggestions.

#include "VeskAPI/models/ModelSupport.h"
#include "VeskAPI/models/RemmetItem.h"
#include "platform/foundation/Instant.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RawValue.h"

#include <QList>
#include <QString>

#include <optional>
#include <tuple>

namespace vesk {

enum class VeskSuggestedAdditionMatchType { deterministic, llm };

QString rawValue(VeskSuggestedAdditionMatchType value);
template <>
std::optional<VeskSuggestedAdditionMatchType>
fromRawValue<VeskSuggestedAdditionMatchType>(const QString& raw);

struct VeskSuggestedAddition {
    // Derived from the ids and not read from the JSON, so it cannot disagree with them.
    enum class TargetKind { list, draft };

    QString id;
    std::optional<QString> remmetID;
    std::optional<QString> remmetTitle;
    // Can be absent even when targetKind() answers list, since that answer only means there is no
    // draft id. Check it before use.
    std::optional<QString> listID;
    std::optional<QString> draftListID;
    std::optional<QString> targetTitle;
    std::optional<QString> contentKind;
    std::optional<RemmetItem> remmet; // compared by the item's own rule
    double confidenceScore = 0;
    VeskSuggestedAdditionMatchType matchType = VeskSuggestedAdditionMatchType::deterministic;
    QString reason;
    std::optional<Instant> createdAt;

    // A draft id wins, also when a list id is present too.
    TargetKind targetKind() const { return draftListID ? TargetKind::draft : TargetKind::list; }

    static VeskSuggestedAddition decode(const JsonObjectReader& r);
    // The tuple holds references to the members, so it must not outlive the object. A new member
    // has to be added here as well to be part of it.
    auto fields() const {
        return std::tie(id, remmetID, remmetTitle, listID, draftListID, targetTitle, contentKind, remmet,
                        confidenceScore, matchType, reason, createdAt);
    }
    VESK_MEMBERWISE_EQUALITY(VeskSuggestedAddition)
};

struct ListSuggestionCount {
    QString listID;
    qint64 count = 0;

    // Hands out a reference to the member, valid only as long as this entry lives.
    const QString& id() const { return listID; }

    static ListSuggestionCount decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(listID, count); }
    VESK_MEMBERWISE_EQUALITY(ListSuggestionCount)
};

struct DraftSuggestionCount {
    QString draftListID;
    qint64 count = 0;

    const QString& id() const { return draftListID; }

    static DraftSuggestionCount decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(draftListID, count); }
    VESK_MEMBERWISE_EQUALITY(DraftSuggestionCount)
};

struct VeskSuggestionCounts {
    // Read from its own key, not summed from the lists below; nothing here checks that the totals
    // and the entries agree.
    qint64 pendingDraftCount = 0;
    qint64 pendingAdditionCount = 0;
    QList<ListSuggestionCount> listsWithPendingSuggestions;
    QList<DraftSuggestionCount> draftsWithPendingSuggestions;

    static VeskSuggestionCounts decode(const JsonObjectReader& r);
    auto fields() const {
        return std::tie(pendingDraftCount, pendingAdditionCount, listsWithPendingSuggestions,
                        draftsWithPendingSuggestions);
    }
    VESK_MEMBERWISE_EQUALITY(VeskSuggestionCounts)
};

} // namespace vesk
