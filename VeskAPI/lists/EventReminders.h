/*
 * Holds the reminders an event already has and, apart from them, the schedule for a new one. A
 * group owns its rows by value, and both structs list their members through fields(). A schedule
 * holds either an instant or a number of minutes in a variant; its constructors are private, so it
 * is made through the two named factories and read back through kind() and the optional getters.
 */
#pragma once
// The reminders of one event of a saved item, and the time a new one should fire.

#include "VeskAPI/models/ModelSupport.h"
#include "platform/foundation/Instant.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RawValue.h"

#include <QList>
#include <QString>

#include <optional>
#include <tuple>
#include <variant>

namespace vesk {

// The underscore is there because auto is a keyword; the text for this value is plain "auto".
enum class EventReminderSource { auto_, user };
enum class EventReminderScheduleMode { relativeOffset, absolute };

QString rawValue(EventReminderSource value);
QString rawValue(EventReminderScheduleMode value);
template <> std::optional<EventReminderSource> fromRawValue<EventReminderSource>(const QString& raw);
template <>
std::optional<EventReminderScheduleMode> fromRawValue<EventReminderScheduleMode>(const QString& raw);

// When a new reminder fires: at a point in time, or a number of minutes relative to the event
// (passed on as given).
class EventReminderSchedule {
public:
    // Follows the variant's order, not that of EventReminderScheduleMode, which starts with the
    // relative mode.
    enum class Kind { absolute, relativeOffset };

    static EventReminderSchedule absolute(Instant at) { return EventReminderSchedule(at); }
    static EventReminderSchedule relativeOffset(qint64 minutes) { return EventReminderSchedule(minutes); }

    // Index 0 is the Instant, the variant's first alternative. Reordering the variant would flip
    // this answer.
    Kind kind() const { return m_value.index() == 0 ? Kind::absolute : Kind::relativeOffset; }
    std::optional<Instant> absoluteTime() const {
        // Testing the kind first keeps std::get from throwing; a relative schedule gives none.
        return kind() == Kind::absolute ? std::optional(std::get<Instant>(m_value)) : std::nullopt;
    }
    std::optional<qint64> offsetMinutes() const {
        return kind() == Kind::relativeOffset ? std::optional(std::get<qint64>(m_value)) : std::nullopt;
    }

    friend bool operator==(const EventReminderSchedule& a, const EventReminderSchedule& b) {
        // Variants compare the alternative before the value, so an instant never equals an offset,
        // whatever numbers they hold.
        return a.m_value == b.m_value;
    }
    friend size_t qHash(const EventReminderSchedule& schedule, size_t seed = 0) {
        // Mixing the index in first separates an instant from an offset even where their own
        // hashes agree. The value is then hashed with seed 0 and combined with that result.
        seed = QtPrivate::QHashCombine{}(seed, size_t(schedule.m_value.index()));
        return std::visit([seed](auto v) { return QtPrivate::QHashCombine{}(seed, models::hashValue(v, 0)); },
                          schedule.m_value);
    }

private:
    explicit EventReminderSchedule(Instant at) : m_value(at) {}
    explicit EventReminderSchedule(qint64 minutes) : m_value(minutes) {}
    std::variant<Instant, qint64> m_value;
};

struct EventReminderRow {
    enum class Status { pending, processing };

    QString reminderId;
    EventReminderSource source = EventReminderSource::user;
    // Unlike EventReminderSchedule, a row doesn't force mode and offset to agree, so check each
    // before use.
    std::optional<EventReminderScheduleMode> scheduleMode;
    std::optional<qint64> offsetMinutes;
    std::optional<QString> label;
    Instant scheduledSendAt;
    Status status = Status::pending;

    const QString& id() const { return reminderId; }

    static EventReminderRow decode(const JsonObjectReader& r);
    // The tuple holds references, not copies, so it must not outlive the row. A member added to
    // the struct has to be added here too, or the tuple leaves it out.
    auto fields() const {
        return std::tie(reminderId, source, scheduleMode, offsetMinutes, label, scheduledSendAt, status);
    }
    VESK_MEMBERWISE_EQUALITY(EventReminderRow)
    VESK_MEMBERWISE_HASH(EventReminderRow)
};

QString rawValue(EventReminderRow::Status value);
template <>
std::optional<EventReminderRow::Status> fromRawValue<EventReminderRow::Status>(const QString& raw);

struct EventReminderGroup {
    QString eventId;
    std::optional<QString> title;
    // May be empty although dateStartIso is required, so code that needs the instant must handle
    // its absence.
    std::optional<Instant> eventStartAt;
    QString dateStartIso;
    std::optional<QString> dateEndIso;
    std::optional<bool> dateAllDay;
    std::optional<QString> dateTimezone;
    std::optional<QString> dateLabel;
    QList<EventReminderRow> reminders;
    // Read as its own number and not counted from the reminders list.
    qint64 pendingReminderCount = 0;
    bool autoSuppressed = false;
    qint64 slotCount = 0;
    qint64 slotLimit = 0;
    // Taken as sent, not computed from the slots: with 3 of 5 slots in use it can still be false.
    bool canCreateUserReminder = false;
    bool suppressingAutoFreesSlot = false;

    const QString& id() const { return eventId; }

    static EventReminderGroup decode(const JsonObjectReader& r);
    auto fields() const {
        return std::tie(eventId, title, eventStartAt, dateStartIso, dateEndIso, dateAllDay, dateTimezone,
                        dateLabel, reminders, pendingReminderCount, autoSuppressed, slotCount, slotLimit,
                        canCreateUserReminder, suppressingAutoFreesSlot);
    }
    VESK_MEMBERWISE_EQUALITY(EventReminderGroup)
    VESK_MEMBERWISE_HASH(EventReminderGroup)
};

} // namespace vesk
