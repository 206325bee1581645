#include "VeskConstants/RemmetLog.h"

#include "VeskConstantsBuildSettings.h"

#include "platform/foundation/LogBackend.h"

namespace vesk {
namespace {

// The enabled test comes first, so a disabled level costs no formatting. The message is
// handed on as one argument and never used as a format.
void writeEntry(LogLevel level, const QString& message, const QString& category) {
    const auto backend = logBackend();
    if (!backend->enabled(level, category))
        return;
    backend->write(RemmetLog::subsystem(), category, level, message);
}

} // namespace

QString RemmetLog::subsystem() {
    return QString::fromUtf8(build::logSubsystem);
}

void RemmetLog::debug(const QString& message, const QString& category) {
    writeEntry(LogLevel::debug, message, category);
}

void RemmetLog::info(const QString& message, const QString& category) {
    writeEntry(LogLevel::info, message, category);
}

void RemmetLog::error(const QString& message, const QString& category) {
    writeEntry(LogLevel::error, message, category);
}

void RemmetLog::debug(const QString& message, RemmetLogCategory category) {
    debug(message, rawValue(category));
}

void RemmetLog::info(const QString& message, RemmetLogCategory category) {
    info(message, rawValue(category));
}

void RemmetLog::error(const QString& message, RemmetLogCategory category) {
    error(message, rawValue(category));
}

} // namespace vesk
