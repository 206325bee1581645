#include "platform/webauth/SchemeHandlerRegistration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

namespace vesk::SchemeHandlerRegistration {

namespace {

bool isPlain(const QString& text, const QString& pattern) {
    return QRegularExpression(pattern).match(text).hasMatch();
}

bool isUsable(const SchemeHandlerEntry& entry) {
    return isPlain(entry.desktopId, QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$")) &&
           isPlain(entry.scheme, QStringLiteral("^[a-z][a-z0-9+.-]{0,63}$")) &&
           QFileInfo(entry.executable).isAbsolute() && !entry.executable.contains(u'\n') &&
           !entry.applicationName.contains(u'\n');
}

// One argument of Exec, quoted as the desktop-entry format wants it.
QString quotedExecArgument(const QString& argument) {
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
            quoted += u'\\';
        }
        quoted += c;
    }
    quoted.replace(QStringLiteral("%"), QStringLiteral("%%"));
    // Inside a string value a backslash is itself escaped once more.
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    return u'"' + quoted + u'"';
}

QString mimeType(const SchemeHandlerEntry& entry) {
    return QStringLiteral("x-scheme-handler/") + entry.scheme;
}

bool writeFile(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(text.toUtf8());
    return file.commit();
}

} // namespace

QString desktopEntryText(const SchemeHandlerEntry& entry) {
    QStringList lines{
        QStringLiteral("[Desktop Entry]"),
        QStringLiteral("Type=Application"),
        QStringLiteral("Name=") + entry.applicationName,
        QStringLiteral("Exec=") + quotedExecArgument(entry.executable) + QStringLiteral(" %u"),
        QStringLiteral("NoDisplay=true"),
        QStringLiteral("Terminal=false"),
        QStringLiteral("MimeType=") + mimeType(entry) + u';',
    };
    return lines.join(u'\n') + u'\n';
}

QString updatedMimeApps(const QString& existing, const SchemeHandlerEntry& entry) {
    const QString key = mimeType(entry);
    const QString line = key + u'=' + entry.desktopId + QStringLiteral(".desktop;");
    QStringList lines = existing.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    qsizetype section = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).trimmed() == QLatin1String("[Default Applications]")) {
            section = i;
            break;
        }
    }
    if (section < 0) {
        lines.append(QStringLiteral("[Default Applications]"));
        lines.append(line);
        return lines.join(u'\n') + u'\n';
    }
    qsizetype end = section + 1;
    while (end < lines.size() && !lines.at(end).trimmed().startsWith(u'[')) {
        ++end;
    }
    for (qsizetype i = section + 1; i < end; ++i) {
        if (lines.at(i).trimmed().startsWith(key + u'=')) {
            lines[i] = line;
            return lines.join(u'\n') + u'\n';
        }
    }
    lines.insert(section + 1, line);
    return lines.join(u'\n') + u'\n';
}

QString desktopFilePath(const SchemeHandlerEntry& entry) {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/applications/") + entry.desktopId + QStringLiteral(".desktop");
}

QString mimeAppsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/mimeapps.list");
}

bool install(const SchemeHandlerEntry& entry) {
    if (!isUsable(entry)) {
        return false;
    }
    if (!writeFile(desktopFilePath(entry), desktopEntryText(entry))) {
        return false;
    }
    QString existing;
    QFile current(mimeAppsPath());
    if (current.open(QIODevice::ReadOnly)) {
        existing = QString::fromUtf8(current.readAll());
        current.close();
    }
    return writeFile(mimeAppsPath(), updatedMimeApps(existing, entry));
}

} // namespace vesk::SchemeHandlerRegistration
