#pragma once
// The upcoming-event timeline: one row per dated event ahead, with its item and its pending
// reminders, a page of rows, and the count of items with upcoming events.

#include "VeskAPI/lists/EventReminders.h"
#include "VeskAPI/models/ModelSupport.h"
#include "VeskAPI/models/RemmetItem.h"
#include "platform/foundation/Instant.h"
#include "platform/foundation/Json.h"

#include <QList>
#include <QString>

#include <optional>
#include <tuple>

namespace vesk {

struct UpcomingEventTimelineRow {
    QString rowId;
    QString eventId;
    QString remmetId;
    Instant eventStartAt;
    QString dateStartIso;
    std::optional<QString> dateEndIso;
    std::optional<bool> dateAllDay;
    std::optional<QString> dateTimezone;
    std::optional<QString> title;
    RemmetItem remmet; // compared and hashed by the item's own rule
    QList<EventReminderRow> reminders;
    qint64 pendingReminderCount = 0;

    const QString& id() const { return rowId; }

    static UpcomingEventTimelineRow decode(const JsonObjectReader& r);
    auto fields() const {
        return std::tie(rowId, eventId, remmetId, eventStartAt, dateStartIso, dateEndIso, dateAllDay,
                        dateTimezone, title, remmet, reminders, pendingReminderCount);
    }
    VESK_MEMBERWISE_EQUALITY(UpcomingEventTimelineRow)
    VESK_MEMBERWISE_HASH(UpcomingEventTimelineRow)
};

// Rows in the backend's order; never sorted here.
struct UpcomingEventTimelineResponse {
    QList<UpcomingEventTimelineRow> items;
    bool isDone = false;
    std::optional<QString> continueCursor;

    static UpcomingEventTimelineResponse decode(const JsonObjectReader& r);
};

struct UpcomingRemmetCountResponse {
    qint64 count = 0;

    static UpcomingRemmetCountResponse decode(const JsonObjectReader& r);
};

} // namespace vesk
