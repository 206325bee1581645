#pragma once
// Lists the backend drafts on its own from a user's saved items: the draft's status, the short
// form of one saved item inside a draft, a draft as the list of drafts shows it, and one draft
// with its items and pending suggestions. Dates above 1e11 are milliseconds, else seconds.

#include "VeskAPI/lists/ListRecords.h"
#include "VeskAPI/lists/SuggestedAdditions.h"
#include "platform/foundation/Instant.h"
#include "platform/foundation/RawValue.h"

#include <QHashFunctions>
#include <QList>

#include <QString>

#include <optional>

namespace vesk {

class JsonObjectReader;

enum class AutoListDraftStatus { pending, accepted, dismissed };
QString rawValue(AutoListDraftStatus value);
// Exact: "Pending" is no status.
template <> std::optional<AutoListDraftStatus> fromRawValue<AutoListDraftStatus>(const QString& raw);

struct AutoListDraftRemmet {
    QString id;
    QString title;
    QString contentKind;
    std::optional<QString> primaryImageURL; // key "primary_image_url"

    static AutoListDraftRemmet decode(const JsonObjectReader& reader);
    friend bool operator==(const AutoListDraftRemmet&, const AutoListDraftRemmet&) = default;
};

struct AutoListDraftSummary {
    QString id;
    QString title;
    std::optional<QString> description;
    AutoListDraftStatus status = AutoListDraftStatus::pending;
    double confidenceScore = 0;
    qint64 remmetCount = 0;
    QList<VeskListPreviewRemmet> previewRemmets; // absent or null: empty
    qint64 pendingSuggestionCount = 0;
    Instant createdAt;
    Instant updatedAt;

    static AutoListDraftSummary decode(const JsonObjectReader& reader);
    friend bool operator==(const AutoListDraftSummary&, const AutoListDraftSummary&) = default;
    // The id alone: summaries that differ elsewhere still hash alike.
    friend size_t qHash(const AutoListDraftSummary& s, size_t seed = 0) { return ::qHash(s.id, seed); }
};

struct AutoListDraftDetail {
    QString id;
    QString title;
    std::optional<QString> description;
    AutoListDraftStatus status = AutoListDraftStatus::pending;
    double confidenceScore = 0;
    QString signals;
    QList<AutoListDraftRemmet> remmets;              // absent or null: empty
    QList<VeskSuggestedAddition> pendingSuggestions; // absent or null: empty
    Instant createdAt;
    Instant updatedAt;

    static AutoListDraftDetail decode(const JsonObjectReader& reader);
    friend bool operator==(const AutoListDraftDetail&, const AutoListDraftDetail&) = default;
};

} // namespace vesk
