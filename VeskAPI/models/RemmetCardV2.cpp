/*
 * Turns JSON objects read through a JsonObjectReader into card values by aggregate initialisation.
 * A page decode hands the card or browse-item decoder to the reader as the element function, and
 * the card decode passes on the media, metadata and event decoders in the same way. Nothing is
 * shared between calls, and no text or time is converted here. Values are matched to members by
 * position, so an argument list and its struct in the header must change together.
 */
#include "VeskAPI/models/RemmetCardV2.h"

namespace vesk {

RemmetMediaRefV2 RemmetMediaRefV2::decode(const JsonObjectReader& r) {
    return RemmetMediaRefV2{r.required<QString>("mediaId"), r.required<QString>("url"),
                            r.optional<QString>("thumbnailUrl"), r.defaulted<bool>("isSource", false)};
}

RemmetDateTimeV2 RemmetDateTimeV2::decode(const JsonObjectReader& r) {
    return RemmetDateTimeV2{r.required<QString>("dateStartIso"), r.optional<QString>("dateEndIso"),
                            r.optional<bool>("dateAllDay"), r.optional<QString>("dateTimezone"),
                            r.optional<QString>("dateLabel")};
}

RemmetNextEventV2 RemmetNextEventV2::decode(const JsonObjectReader& r) {
    // dateTime is required inside the block, so a next event cannot consist of startAt alone.
    return RemmetNextEventV2{r.required("dateTime", &RemmetDateTimeV2::decode),
                             r.optional<double>("startAt")};
}

RemmetCardV2 RemmetCardV2::decode(const JsonObjectReader& r) {
    // Several neighbours share a type, such as savedAt and updatedAt: swapping two of them still
    // compiles and silently exchanges the values.
    return RemmetCardV2{r.required<QString>("id"),
                        r.required<QString>("kind"),
                        r.optional<QString>("title"),
                        r.optional<QString>("summary"),
                        r.optional("media", &RemmetMediaRefV2::decode),
                        r.optional<double>("sourceImageCount"),
                        r.required<bool>("isScreenshotSource"),
                        r.optional("cardMetadata", &EntityCardMetadata::decode),
                        r.optional("nextEvent", &RemmetNextEventV2::decode),
                        r.optional<QString>("processingStatus"),
                        r.optional<QString>("seedKind"),
                        r.required<double>("childCount"),
                        r.required<double>("savedAt"),
                        r.required<double>("updatedAt"),
                        r.optional<double>("deletedAt")};
}

ListRemmetsResponseV2 ListRemmetsResponseV2::decode(const JsonObjectReader& r) {
    // isDone and continueCursor are taken as sent and not checked against each other.
    return ListRemmetsResponseV2{r.list("items", &RemmetCardV2::decode), r.required<bool>("isDone"),
                                 r.optional<QString>("continueCursor")};
}

BrowseRemmetItemV2 BrowseRemmetItemV2::decode(const JsonObjectReader& r) {
    return BrowseRemmetItemV2{r.required("card", &RemmetCardV2::decode), r.optional<QString>("groupingKey")};
}

BrowseRemmetsResponseV2 BrowseRemmetsResponseV2::decode(const JsonObjectReader& r) {
    return BrowseRemmetsResponseV2{r.list("items", &BrowseRemmetItemV2::decode), r.required<bool>("isDone"),
                                   r.optional<QString>("continueCursor")};
}

GetRemmetCardsResponseV2 GetRemmetCardsResponseV2::decode(const JsonObjectReader& r) {
    return GetRemmetCardsResponseV2{r.list("items", &RemmetCardV2::decode)};
}

} // namespace vesk
