#pragma once
// The compact V2 card of a saved item, the blocks it shares with the detail record, and the
// three pages that carry cards. Decode-only; times are raw epoch milliseconds.

#include "VeskAPI/models/EntityCardMetadata.h"

#include "platform/foundation/Json.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

struct RemmetMediaRefV2 {
    QString mediaId;
    QString url;
    std::optional<QString> thumbnailUrl;
    bool isSource = false; // missing or null gives false
    static RemmetMediaRefV2 decode(const JsonObjectReader& r);
};

struct RemmetDateTimeV2 {
    QString dateStartIso;
    std::optional<QString> dateEndIso;
    std::optional<bool> dateAllDay;
    std::optional<QString> dateTimezone;
    std::optional<QString> dateLabel;
    static RemmetDateTimeV2 decode(const JsonObjectReader& r);
};

struct RemmetNextEventV2 {
    RemmetDateTimeV2 dateTime;
    std::optional<double> startAt;
    static RemmetNextEventV2 decode(const JsonObjectReader& r);
};

struct RemmetCardV2 {
    QString id;
    QString kind;
    std::optional<QString> title;
    std::optional<QString> summary;
    std::optional<RemmetMediaRefV2> media;
    std::optional<double> sourceImageCount;
    bool isScreenshotSource = false;
    std::optional<EntityCardMetadata> cardMetadata;
    std::optional<RemmetNextEventV2> nextEvent;
    std::optional<QString> processingStatus; // raw text, not normalised
    std::optional<QString> seedKind;         // raw text, not converted
    double childCount = 0;
    double savedAt = 0;
    double updatedAt = 0;
    std::optional<double> deletedAt;
    static RemmetCardV2 decode(const JsonObjectReader& r);
};

struct ListRemmetsResponseV2 {
    QList<RemmetCardV2> items;
    bool isDone = false;
    std::optional<QString> continueCursor;
    static ListRemmetsResponseV2 decode(const JsonObjectReader& r);
};

struct BrowseRemmetItemV2 {
    RemmetCardV2 card;
    std::optional<QString> groupingKey;
    static BrowseRemmetItemV2 decode(const JsonObjectReader& r);
};

struct BrowseRemmetsResponseV2 {
    QList<BrowseRemmetItemV2> items;
    bool isDone = false;
    std::optional<QString> continueCursor;
    static BrowseRemmetsResponseV2 decode(const JsonObjectReader& r);
};

struct GetRemmetCardsResponseV2 {
    QList<RemmetCardV2> items;
    static GetRemmetCardsResponseV2 decode(const JsonObjectReader& r);
};

} // namespace vesk
