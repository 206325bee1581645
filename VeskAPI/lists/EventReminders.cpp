/*
 * Reads an event's reminders from JSON and maps the three reminder enums to and from text. A group
 * decodes its own fields and passes each entry of its list to the row decoder. Times go through
 * one shared reader for epoch milliseconds and whole numbers through one that truncates, so both
 * records treat them alike.
 */
#include "VeskAPI/lists/EventReminders.h"

#include "VeskAPI/lists/ListJson.h"
#include "VeskAPI/models/ModelJson.h"

namespace vesk {

using namespace Qt::StringLiterals;

namespace {
constexpr std::array<QStringView, 2> sources{u"auto", u"user"};
// The relative mode comes first, as in EventReminderScheduleMode. EventReminderSchedule::Kind has
// the opposite order, so a cast between the two enums would swap the meaning.
constexpr std::array<QStringView, 2> scheduleModes{u"relative_offset", u"absolute"};
constexpr std::array<QStringView, 2> rowStatuses{u"pending", u"processing"};
} // namespace

QString rawValue(EventReminderSource value) {
    return rawFromTable(sources, value);
}
QString rawValue(EventReminderScheduleMode value) {
    return rawFromTable(scheduleModes, value);
}
QString rawValue(EventReminderRow::Status value) {
    return rawFromTable(rowStatuses, value);
}
template <> std::optional<EventReminderSource> fromRawValue<EventReminderSource>(const QString& raw) {
    return enumFromTable<EventReminderSource>(sources, raw);
}
template <>
std::optional<EventReminderScheduleMode> fromRawValue<EventReminderScheduleMode>(const QString& raw) {
    return enumFromTable<EventReminderScheduleMode>(scheduleModes, raw);
}
template <>
std::optional<EventReminderRow::Status> fromRawValue<EventReminderRow::Status>(const QString& raw) {
    return enumFromTable<EventReminderRow::Status>(rowStatuses, raw);
}

EventReminderRow EventReminderRow::decode(const JsonObjectReader& r) {
    // Values fill the members by position, so this order must match the declaration in the struct.
    // Mode and offset are read separately, and either may be absent without the other.
    return EventReminderRow{
        r.required<QString>("reminderId"),
        r.required("source", models::strictEnum<EventReminderSource>("EventReminderSource"_L1)),
        r.optional("scheduleMode",
                   models::strictEnum<EventReminderScheduleMode>("EventReminderScheduleMode"_L1)),
        r.optional("offsetMinutes", &lists::readTruncatedInteger),
        r.optional<QString>("label"),
        r.required("scheduledSendAt", &lists::readEpochMilliseconds),
        r.required("status", models::strictEnum<Status>("EventReminderRow.Status"_L1)),
    };
}

EventReminderGroup EventReminderGroup::decode(const JsonObjectReader& r) {
    // Positional as well: slotCount and slotLimit are neighbours of one type, as are the last two
    // flags, so swapping a pair would compile and silently exchange the values.
    return EventReminderGroup{
        r.required<QString>("eventId"),
        r.optional<QString>("title"),
        r.optional("eventStartAt", &lists::readEpochMilliseconds),
        r.required<QString>("dateStartIso"),
        r.optional<QString>("dateEndIso"),
        r.optional<bool>("dateAllDay"),
        r.optional<QString>("dateTimezone"),
        r.optional<QString>("dateLabel"),
        r.list("reminders", &EventReminderRow::decode),
        r.required("pendingReminderCount", &lists::readTruncatedInteger),
        r.required<bool>("autoSuppressed"),
        r.required("slotCount", &lists::readTruncatedInteger),
        r.required("slotLimit", &lists::readTruncatedInteger),
        r.required<bool>("canCreateUserReminder"),
        r.required<bool>("suppressingAutoFreesSlot"),
    };
}

} // namespace vesk
