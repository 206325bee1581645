#pragma once
// Where RemmetLog's entries go. An entry keeps its subsystem, category, level and message
// verbatim ("%" is never a directive). The default back end writes to the systemd journal
// when it is there (fields MESSAGE, PRIORITY, SYSLOG_IDENTIFIER, VESK_SUBSYSTEM,
// VESK_CATEGORY), else one line per entry on stderr. Whether a level is enabled comes from
// the QLoggingCategory rules of "vesk.<category>" (QT_LOGGING_RULES, qtlogging.ini,
// QLoggingCategory::setFilterRules), e.g. "vesk.auth.info=false". Without a rule the journal
// takes info and error, the terminal only error ("vesk.*.info=true" shows the rest there).
//
// The process-wide back end can be replaced (tests install a recording one); every
// function here may be called from any thread.

#include <QString>

#include <memory>

namespace vesk {

enum class LogLevel { debug, info, error };

// "debug", "info", "error".
QString rawValue(LogLevel level);

class LogBackend {
public:
    virtual ~LogBackend();
    // Asked before any formatting of the message.
    virtual bool enabled(LogLevel level, const QString& category) const = 0;
    virtual void write(const QString& subsystem, const QString& category, LogLevel level,
                       const QString& message) = 0;
};

// Where entries go: the journal keeps every level but debug by default, the terminal errors.
enum class LogSink { journal, terminal };

// The QLoggingCategory answer for "vesk.<category>" at that level (debug → debug,
// info → info, error → critical), by the sink's default where no rule decides.
bool loggingCategoryEnabled(LogLevel level, const QString& category, LogSink sink);

// The journal, else stderr.
class SystemLogBackend final : public LogBackend {
public:
    enum class Destination { automatic, journal, stream };

    // automatic: the journal when built with libsystemd and its socket exists.
    // stream: lines on the file descriptor (stderr unless given).
    explicit SystemLogBackend(Destination destination = Destination::automatic, int streamFd = 2);

    bool enabled(LogLevel level, const QString& category) const override;
    void write(const QString& subsystem, const QString& category, LogLevel level,
               const QString& message) override;

    bool writesToJournal() const { return m_journal; }

    // The stderr line: "<subsystem> [<category>] <level>: <message>\n".
    static QByteArray streamLine(const QString& subsystem, const QString& category, LogLevel level,
                                 const QString& message);

private:
    bool m_journal = false;
    int m_fd = 2;
};

// The installed back end (the default SystemLogBackend until one is set). Never null.
std::shared_ptr<LogBackend> logBackend();
// Installs backend (null restores the default) and gives back the one installed before
// (null when that was the default).
std::shared_ptr<LogBackend> setLogBackend(std::shared_ptr<LogBackend> backend);

} // namespace vesk
