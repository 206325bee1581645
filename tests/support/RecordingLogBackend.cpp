/*
 * Stores each log entry in order under a mutex and filters only when messages are read back. The
 * scoped installer shares ownership of the back end with the logging code and swaps the previous
 * one back at its end, so nested scopes must end in reverse order.
 */
#include "tests/support/RecordingLogBackend.h"

namespace vesk::test {

bool RecordingLogBackend::enabled(LogLevel level, const QString&) const {
    std::lock_guard lock(m_mutex);
    // The level is the index into the array of flags; at() throws for a value outside it. The
    // category plays no part.
    return m_enabled.at(static_cast<size_t>(level));
}

// Does not look at the enabled flags: an entry written directly at a switched-off level is still
// kept.
void RecordingLogBackend::write(const QString& subsystem, const QString& category, LogLevel level,
                                const QString& message) {
    std::lock_guard lock(m_mutex);
    m_entries.append(LogEntry{subsystem, category, level, message});
}

void RecordingLogBackend::setEnabled(LogLevel level, bool enabled) {
    std::lock_guard lock(m_mutex);
    m_enabled.at(static_cast<size_t>(level)) = enabled;
}

QList<LogEntry> RecordingLogBackend::entries() const {
    std::lock_guard lock(m_mutex);
    return m_entries;
}

QStringList RecordingLogBackend::messages() const {
    std::lock_guard lock(m_mutex);
    QStringList out;
    for (const LogEntry& entry : m_entries)
        out.append(entry.message);
    return out;
}

QStringList RecordingLogBackend::messages(LogLevel level) const {
    std::lock_guard lock(m_mutex);
    QStringList out;
    for (const LogEntry& entry : m_entries) {
        if (entry.level == level)
            out.append(entry.message);
    }
    return out;
}

QStringList RecordingLogBackend::messages(QStringView category, std::optional<LogLevel> level) const {
    std::lock_guard lock(m_mutex);
    QStringList out;
    for (const LogEntry& entry : m_entries) {
        if (entry.category == category && (!level || entry.level == *level))
            out.append(entry.message);
    }
    return out;
}

// Levels switched off stay off.
void RecordingLogBackend::clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

// The back end must exist before it is installed, which the order of the member declarations
// ensures.
ScopedRecordingLog::ScopedRecordingLog()
    : m_backend(std::make_shared<RecordingLogBackend>()), m_previous(setLogBackend(m_backend)) {}

ScopedRecordingLog::~ScopedRecordingLog() {
    setLogBackend(m_previous);
}

} // namespace vesk::test
