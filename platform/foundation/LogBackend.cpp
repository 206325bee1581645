#include "platform/foundation/LogBackend.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <mutex>
#include <string>
#include <unistd.h>
#include <unordered_map>

#if defined(VESK_HAVE_SYSTEMD)
#include <sys/uio.h>
#include <systemd/sd-journal.h>
#endif

namespace vesk {

QString rawValue(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return QStringLiteral("debug");
    case LogLevel::info:
        return QStringLiteral("info");
    case LogLevel::error:
        return QStringLiteral("error");
    }
    return {};
}

LogBackend::~LogBackend() = default;

namespace {

// QLoggingCategory keeps the name pointer, so each name lives beside its categories; the
// registry keeps pointers to the categories, so they are never destroyed. Two categories of one
// name, which the same rules turn on and off: the journal's keeps every entry but debug unless a
// rule says otherwise, the terminal's only errors, so a program run from a shell stays quiet
// while nothing is wrong.
struct NamedCategory {
    explicit NamedCategory(QByteArray n)
        : name(std::move(n)), journal(name.constData(), QtInfoMsg),
          terminal(name.constData(), QtCriticalMsg) {}
    QByteArray name;
    QLoggingCategory journal;
    QLoggingCategory terminal;
};

const NamedCategory& categoryFor(const QString& category) {
    static auto* const mutex = new std::mutex;
    static auto* const categories = new std::unordered_map<std::string, std::unique_ptr<NamedCategory>>;
    const QByteArray name = QByteArrayLiteral("vesk.") + category.toUtf8();
    std::lock_guard lock(*mutex);
    auto& slot = (*categories)[name.toStdString()];
    if (!slot)
        slot = std::make_unique<NamedCategory>(name);
    return *slot;
}

bool enabledIn(const QLoggingCategory& c, LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return c.isDebugEnabled();
    case LogLevel::info:
        return c.isInfoEnabled();
    case LogLevel::error:
        return c.isCriticalEnabled();
    }
    return false;
}

int priority(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return 7;
    case LogLevel::info:
        return 6;
    case LogLevel::error:
        return 3;
    }
    return 6;
}

void writeFully(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        left -= written;
    }
}

#if defined(VESK_HAVE_SYSTEMD)
QByteArray identifier() {
    if (QCoreApplication::instance() && !QCoreApplication::applicationName().isEmpty())
        return QCoreApplication::applicationName().toUtf8();
    return QByteArrayLiteral("vesk");
}

bool sendToJournal(const QString& subsystem, const QString& category, LogLevel level,
                   const QString& message) {
    // sd_journal_sendv takes each field as is: no format string ever sees the message.
    const QByteArray fields[] = {
        QByteArrayLiteral("MESSAGE=") + message.toUtf8(),
        QByteArrayLiteral("PRIORITY=") + QByteArray::number(priority(level)),
        QByteArrayLiteral("SYSLOG_IDENTIFIER=") + identifier(),
        QByteArrayLiteral("VESK_SUBSYSTEM=") + subsystem.toUtf8(),
        QByteArrayLiteral("VESK_CATEGORY=") + category.toUtf8(),
    };
    iovec vector[std::size(fields)];
    for (size_t i = 0; i < std::size(fields); ++i) {
        vector[i].iov_base = const_cast<char*>(fields[i].constData());
        vector[i].iov_len = static_cast<size_t>(fields[i].size());
    }
    return sd_journal_sendv(vector, static_cast<int>(std::size(fields))) >= 0;
}
#endif

std::mutex& backendMutex() {
    static auto* const mutex = new std::mutex;
    return *mutex;
}

// Never destroyed: entries may still be written while static objects go away.
std::shared_ptr<LogBackend>& installedBackend() {
    static auto* const backend = new std::shared_ptr<LogBackend>;
    return *backend;
}

std::shared_ptr<LogBackend> defaultBackend() {
    static auto* const backend = new std::shared_ptr<LogBackend>(std::make_shared<SystemLogBackend>());
    return *backend;
}

} // namespace

bool loggingCategoryEnabled(LogLevel level, const QString& category, LogSink sink) {
    const NamedCategory& named = categoryFor(category);
    return enabledIn(sink == LogSink::journal ? named.journal : named.terminal, level);
}

SystemLogBackend::SystemLogBackend(Destination destination, int streamFd) : m_fd(streamFd) {
#if defined(VESK_HAVE_SYSTEMD)
    switch (destination) {
    case Destination::automatic:
        m_journal = QFileInfo::exists(QStringLiteral("/run/systemd/journal/socket"));
        break;
    case Destination::journal:
        m_journal = true;
        break;
    case Destination::stream:
        m_journal = false;
        break;
    }
#else
    Q_UNUSED(destination);
#endif
}

bool SystemLogBackend::enabled(LogLevel level, const QString& category) const {
    return loggingCategoryEnabled(level, category, m_journal ? LogSink::journal : LogSink::terminal);
}

QByteArray SystemLogBackend::streamLine(const QString& subsystem, const QString& category, LogLevel level,
                                        const QString& message) {
    return subsystem.toUtf8() + " [" + category.toUtf8() + "] " + rawValue(level).toUtf8() + ": " +
           message.toUtf8() + '\n';
}

void SystemLogBackend::write(const QString& subsystem, const QString& category, LogLevel level,
                             const QString& message) {
#if defined(VESK_HAVE_SYSTEMD)
    if (m_journal) {
        if (sendToJournal(subsystem, category, level, message))
            return;
        // The journal went away: the terminal takes what passes its own threshold.
        if (!loggingCategoryEnabled(level, category, LogSink::terminal))
            return;
    }
#endif
    // One write per entry, so lines of concurrent writers do not interleave.
    writeFully(m_fd, streamLine(subsystem, category, level, message));
}

std::shared_ptr<LogBackend> logBackend() {
    {
        std::lock_guard lock(backendMutex());
        if (const auto& backend = installedBackend())
            return backend;
    }
    return defaultBackend();
}

std::shared_ptr<LogBackend> setLogBackend(std::shared_ptr<LogBackend> backend) {
    std::lock_guard lock(backendMutex());
    return std::exchange(installedBackend(), std::move(backend));
}

} // namespace vesk
