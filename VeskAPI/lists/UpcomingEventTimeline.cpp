/*
 * Builds timeline rows, pages of rows and the item count from JSON. A page decodes its rows, and
 * each row in turn decodes its item and reminders through their own decoders.
 */
#include "VeskAPI/lists/UpcomingEventTimeline.h"

#include "VeskAPI/lists/ListJson.h"

namespace vesk {

UpcomingEventTimelineRow UpcomingEventTimelineRow::decode(const JsonObjectReader& r) {
    // Filled by position: the three leading ids are all strings, so a swapped pair would compile
    // unnoticed. The start time and the reminder count go through dedicated readers instead of the
    // plain typed read.
    return UpcomingEventTimelineRow{
        r.required<QString>("rowId"),
        r.required<QString>("eventId"),
        r.required<QString>("remmetId"),
        r.required("eventStartAt", &lists::readEpochMilliseconds),
        r.required<QString>("dateStartIso"),
        r.optional<QString>("dateEndIso"),
        r.optional<bool>("dateAllDay"),
        r.optional<QString>("dateTimezone"),
        r.optional<QString>("title"),
        r.required("remmet", &RemmetItem::decode),
        r.list("reminders", &EventReminderRow::decode),
        r.required("pendingReminderCount", &lists::readTruncatedInteger),
    };
}

UpcomingEventTimelineResponse UpcomingEventTimelineResponse::decode(const JsonObjectReader& r) {
    return UpcomingEventTimelineResponse{r.list("items", &UpcomingEventTimelineRow::decode),
                                         r.required<bool>("isDone"), r.optional<QString>("continueCursor")};
}

UpcomingRemmetCountResponse UpcomingRemmetCountResponse::decode(const JsonObjectReader& r) {
    return UpcomingRemmetCountResponse{r.required<qint64>("count")};
}

} // namespace vesk
