/*
 * Writes, reads back and removes one desktop-entry file in the user's autostart folder. The object
 * keeps only the three values given at construction and goes to the disk on each call, so status()
 * sees what other programs changed meanwhile. registerEntry() saves what contents() builds, where
 * each argument passes through withoutLineBreaks() and then quoteExecArgument(). filePath() joins
 * the application id in unchecked, so the methods that touch the file test it with
 * isPlainFileName() first.
 */
#include "platform/desktop/AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace vesk {

namespace {

// Refusing a leading dot covers ".." as well as hidden files; with '/' barred too, the id cannot
// lead out of the autostart folder.
bool isPlainFileName(const QString& name) {
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/')) &&
           !name.contains(QChar(0));
}

// A line break inside a value would end its line, and the rest would be read as a line of its own.
QString withoutLineBreaks(QString text) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

} // namespace

QString LoginItemError::description() const {
    return QStringLiteral("LoginItemError(message: %1)").arg(quotedForDescription(m_message));
}

AutostartEntry::AutostartEntry(QString applicationId, QString displayName, QStringList command)
    : m_applicationId(std::move(applicationId)), m_displayName(std::move(displayName)),
      m_command(std::move(command)) {}

QString AutostartEntry::filePath() const {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/") + m_applicationId + QStringLiteral(".desktop");
}

AutostartEntry::Status AutostartEntry::status() const {
    if (!isPlainFileName(m_applicationId)) {
        return Status::notRegistered;
    }
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        return Status::notRegistered;
    }
    // Keys count only under [Desktop Entry]; the same key in another group is passed over. The
    // first disabling key decides, and a readable file without one counts as enabled, even when
    // empty.
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine(64 * 1024)).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup) {
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if ((key == QLatin1String("Hidden") && value == QLatin1String("true")) ||
            (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false"))) {
            return Status::disabledByUser;
        }
    }
    return Status::enabled;
}

// Two layers of escaping, in this order: a$b becomes "a\$b" with its quotes, then "a\\$b" once the
// backslashes are doubled for the file. 50% becomes 50%% and stays unquoted. An empty argument
// becomes "", so it keeps its place in the command.
QString AutostartEntry::quoteExecArgument(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString escaped;
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument) {
        if (reserved.contains(c)) {
            needsQuotes = true;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\')) {
            escaped += QLatin1Char('\\');
        }
        // A literal percent sign is doubled: single ones are field codes.
        if (c == QLatin1Char('%')) {
            escaped += QLatin1Char('%');
        }
        escaped += c;
    }
    QString quoted = needsQuotes ? QLatin1Char('"') + escaped + QLatin1Char('"') : escaped;
    // The Exec value is itself a string value, whose backslashes are escaped once more.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return quoted;
}

QByteArray AutostartEntry::contents() const {
    QStringList exec;
    for (const QString& argument : m_command) {
        exec.append(quoteExecArgument(withoutLineBreaks(argument)));
    }
    // Both values go in through one arg() call; with chained calls a "%2" inside the display name
    // would be replaced by the command.
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n"
                                  "X-GNOME-Autostart-enabled=true\nNoDisplay=true\n")
                       .arg(withoutLineBreaks(m_displayName), exec.join(QLatin1Char(' ')));
    return text.toUtf8();
}

void AutostartEntry::registerEntry() const {
    if (!isPlainFileName(m_applicationId) || m_command.isEmpty()) {
        throw LoginItemError(QStringLiteral("The login item could not be registered."));
    }
    const QString path = filePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        throw LoginItemError(QStringLiteral("The folder for login items could not be created."));
    }
    QSaveFile file(path);
    // QSaveFile writes to a temporary file that commit() renames into place, so a failure at any
    // of the three steps leaves an earlier entry as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(contents()) < 0 || !file.commit()) {
        throw LoginItemError(QStringLiteral("The login item could not be saved: %1").arg(file.errorString()));
    }
}

void AutostartEntry::unregisterEntry() const {
    // registerEntry() refuses such an id, so there is no entry of ours to remove.
    if (!isPlainFileName(m_applicationId)) {
        return;
    }
    QFile file(filePath());
    if (file.exists() && !file.remove()) {
        throw LoginItemError(
            QStringLiteral("The login item could not be removed: %1").arg(file.errorString()));
    }
}

} // namespace vesk
