/*
 * Stands in for a service's sink and keeps a copy of each call in lists guarded by one mutex.
 * Readers get copies too, so a test can go on looking at them while other threads record.
 * Construction with a service swaps the recorder in and destruction puts the previous sink back,
 * so several recorders on one service must end in reverse order.
 */
#include "tests/support/RecordingAnalytics.h"

namespace vesk::test {

// Only the enabled check is replaced; the other parts keep their defaults.
AnalyticsServiceParts switchedOffAnalytics() {
    AnalyticsServiceParts parts;
    parts.isEnabled = [] { return false; };
    return parts;
}

RecordingAnalytics::RecordingAnalytics(AnalyticsService& service) : m_service(&service) {
    m_previous = m_service->setSink(this);
}

// The service is held by plain pointer and must outlive the recorder. Without one there is nothing
// to restore.
RecordingAnalytics::~RecordingAnalytics() {
    if (m_service)
        m_service->setSink(m_previous);
}

// Goes through track(), so these events take the same lock and land in the same list as those from
// a service.
AnalyticsTrack RecordingAnalytics::sink() {
    return [this](const QString& eventName, const QVariantMap& properties) { track(eventName, properties); };
}

void RecordingAnalytics::track(const QString& eventName, const QVariantMap& properties) {
    const std::lock_guard lock(m_mutex);
    m_events.append({eventName, properties});
}

void RecordingAnalytics::identify(const QString& userId, const QVariantMap& traits) {
    const std::lock_guard lock(m_mutex);
    m_identifies.append({userId, traits});
}

void RecordingAnalytics::setPersonProperties(const QVariantMap& properties) {
    const std::lock_guard lock(m_mutex);
    m_personProperties.append(properties);
}

void RecordingAnalytics::reset() {
    const std::lock_guard lock(m_mutex);
    ++m_resets;
}

QList<RecordedAnalyticsEvent> RecordingAnalytics::events() const {
    const std::lock_guard lock(m_mutex);
    return m_events;
}

QList<RecordedAnalyticsEvent> RecordingAnalytics::events(const QString& name) const {
    const std::lock_guard lock(m_mutex);
    QList<RecordedAnalyticsEvent> result;
    for (const auto& event : m_events) {
        if (event.name == name) {
            result.append(event);
        }
    }
    return result;
}

QStringList RecordingAnalytics::eventNames() const {
    const std::lock_guard lock(m_mutex);
    QStringList names;
    for (const auto& event : m_events) {
        names.append(event.name);
    }
    return names;
}

QList<QPair<QString, QVariantMap>> RecordingAnalytics::identifies() const {
    const std::lock_guard lock(m_mutex);
    return m_identifies;
}

QList<QVariantMap> RecordingAnalytics::personProperties() const {
    const std::lock_guard lock(m_mutex);
    return m_personProperties;
}

int RecordingAnalytics::resetCount() const {
    const std::lock_guard lock(m_mutex);
    return m_resets;
}

// Empties the records under one lock; the recorder stays installed and goes on recording.
void RecordingAnalytics::clear() {
    const std::lock_guard lock(m_mutex);
    m_events.clear();
    m_identifies.clear();
    m_personProperties.clear();
    m_resets = 0;
}

} // namespace vesk::test
