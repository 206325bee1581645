/*
 * Models reminders as plain values in a tree: a response holds groups, and a group holds its rows.
 * The decode functions fill the tree from JSON, and fields() offers the members of a record as one
 * tuple for work that treats them alike.
 */
#pragma once
// Everything pending for one saved item: its own reminders grouped by text, and the reminder
// groups of its events.

#include "VeskAPI/lists/EventReminders.h"
#include "VeskAPI/models/ModelSupport.h"
#include "platform/foundation/Instant.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RawValue.h"

#include <QList>
#include <QString>

#include <tuple>

namespace vesk {

struct VeskReminderRow {
    enum class Status { pending, processing };

    QString reminderId;
    QString reminderText;
    // Arrives as epoch milliseconds and is converted while decoding.
    Instant scheduledSendAt;
    Status status = Status::pending;

    const QString& id() const { return reminderId; }

    static VeskReminderRow decode(const JsonObjectReader& r);
    // The tuple holds references into this row and must not outlive it. A new member has to be
    // added here too, or the tuple will lack it.
    auto fields() const { return std::tie(reminderId, reminderText, scheduledSendAt, status); }
    VESK_MEMBERWISE_EQUALITY(VeskReminderRow)
    VESK_MEMBERWISE_HASH(VeskReminderRow)
};

QString rawValue(VeskReminderRow::Status value);
template <> std::optional<VeskReminderRow::Status> fromRawValue<VeskReminderRow::Status>(const QString& raw);

struct VeskReminderGroup {
    QString reminderText;
    QList<VeskReminderRow> reminders;
    // Read from its own key, not counted from reminders, so the two need not agree.
    qint64 pendingReminderCount = 0;

    // The text doubles as the identity: two groups with equal text have equal ids.
    const QString& id() const { return reminderText; }

    static VeskReminderGroup decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(reminderText, reminders, pendingReminderCount); }
    VESK_MEMBERWISE_EQUALITY(VeskReminderGroup)
    VESK_MEMBERWISE_HASH(VeskReminderGroup)
};

struct RemmetRemindersResponse {
    QString remmetId;
    QList<VeskReminderGroup> topLevelReminderGroups;
    QList<EventReminderGroup> eventReminderGroups;

    static RemmetRemindersResponse decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(remmetId, topLevelReminderGroups, eventReminderGroups); }
    VESK_MEMBERWISE_EQUALITY(RemmetRemindersResponse)
    VESK_MEMBERWISE_HASH(RemmetRemindersResponse)
};

} // namespace vesk
