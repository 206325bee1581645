/*
 * Builds the reminders of one saved item from the outside in: the response decoder hands list
 * entries to the group decoder, which hands its own to the row decoder. Event groups have a
 * separate decoder. None of these functions catches anything, so an exception from a single row
 * ends the whole decode.
 */
#include "VeskAPI/lists/ItemReminders.h"

#include "VeskAPI/lists/ListJson.h"
#include "VeskAPI/models/ModelJson.h"

namespace vesk {

using namespace Qt::StringLiterals;

namespace {
// The order must match VeskReminderRow::Status, since position is the only link between text and
// enumerator.
constexpr std::array<QStringView, 2> rowStatuses{u"pending", u"processing"};
} // namespace

QString rawValue(VeskReminderRow::Status value) {
    return rawFromTable(rowStatuses, value);
}
template <> std::optional<VeskReminderRow::Status> fromRawValue<VeskReminderRow::Status>(const QString& raw) {
    return enumFromTable<VeskReminderRow::Status>(rowStatuses, raw);
}

VeskReminderRow VeskReminderRow::decode(const JsonObjectReader& r) {
    return VeskReminderRow{r.required<QString>("reminderId"), r.required<QString>("reminderText"),
                           r.required("scheduledSendAt", &lists::readEpochMilliseconds),
                           r.required("status", models::strictEnum<Status>("VeskReminderRow.Status"_L1))};
}

VeskReminderGroup VeskReminderGroup::decode(const JsonObjectReader& r) {
    // The count is cut toward zero, so 2.9 is stored as 2.
    return VeskReminderGroup{r.required<QString>("reminderText"),
                             r.list("reminders", &VeskReminderRow::decode),
                             r.required("pendingReminderCount", &lists::readTruncatedInteger)};
}

RemmetRemindersResponse RemmetRemindersResponse::decode(const JsonObjectReader& r) {
    return RemmetRemindersResponse{r.required<QString>("remmetId"),
                                   r.list("topLevelReminderGroups", &VeskReminderGroup::decode),
                                   r.list("eventReminderGroups", &EventReminderGroup::decode)};
}

} // namespace vesk
