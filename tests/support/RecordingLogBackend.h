#pragma once
// A log back end that keeps every entry for tests to read, and an installer that puts one
// in place for a scope and restores the previous back end after.

#include "platform/foundation/LogBackend.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

#include <array>
#include <memory>
#include <mutex>

namespace vesk::test {

struct LogEntry {
    QString subsystem;
    QString category;
    LogLevel level = LogLevel::info;
    QString message;
};

class RecordingLogBackend final : public LogBackend {
public:
    bool enabled(LogLevel level, const QString& category) const override;
    void write(const QString& subsystem, const QString& category, LogLevel level,
               const QString& message) override;

    // Every level is enabled until switched off here.
    void setEnabled(LogLevel level, bool enabled);

    QList<LogEntry> entries() const;
    QStringList messages() const;
    QStringList messages(LogLevel level) const;
    // The messages of one category, of one level when given.
    QStringList messages(QStringView category, std::optional<LogLevel> level = std::nullopt) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    QList<LogEntry> m_entries;
    std::array<bool, 3> m_enabled{true, true, true};
};

// Installs a fresh RecordingLogBackend for its lifetime.
class ScopedRecordingLog {
public:
    ScopedRecordingLog();
    ~ScopedRecordingLog();
    ScopedRecordingLog(const ScopedRecordingLog&) = delete;
    ScopedRecordingLog& operator=(const ScopedRecordingLog&) = delete;

    RecordingLogBackend& backend() { return *m_backend; }
    RecordingLogBackend* operator->() { return m_backend.get(); }

private:
    std::shared_ptr<RecordingLogBackend> m_backend;
    std::shared_ptr<LogBackend> m_previous;
};

} // namespace vesk::test
