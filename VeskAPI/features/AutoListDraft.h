#pragma once
// Lists the backend drafts on its own from a user's saved items: the draft's status and the
// short form of one saved item inside a draft.

#include "platform/foundation/RawValue.h"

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

} // namespace vesk
