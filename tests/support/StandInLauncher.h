#pragma once
// Stands in for the desktop's launcher (xdg-open, first on PATH) for its lifetime: every link the
// process hands to the desktop is written down here instead of reaching a browser or a mail
// program, and the launcher answers as told: an exit status per pattern of the link (shell
// patterns, "maps:*"), and one for any other.

#include "tests/support/RunTask.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <utility>

namespace vesk::test {

class StandInLauncher {
public:
    explicit StandInLauncher(const QList<std::pair<QString, int>>& answers = {}, int otherwise = 0)
        : m_savedPath(qgetenv("PATH")) {
        QByteArray script =
            "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(handedFile()) + "'\ncase \"$1\" in\n";
        for (const auto& [pattern, status] : answers)
            script += pattern.toUtf8() + ") exit " + QByteArray::number(status) + " ;;\n";
        script += "esac\nexit " + QByteArray::number(otherwise) + "\n";
        QFile launcher(m_bin.filePath(QStringLiteral("xdg-open")));
        if (launcher.open(QIODevice::WriteOnly) && launcher.write(script) == script.size()) {
            launcher.close();
            m_ready = launcher.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + m_savedPath);
    }
    ~StandInLauncher() { qputenv("PATH", m_savedPath); }
    StandInLauncher(const StandInLauncher&) = delete;
    StandInLauncher& operator=(const StandInLauncher&) = delete;

    bool isReady() const { return m_ready && m_bin.isValid(); }
    // The links handed to it so far, in order.
    QList<QUrl> handed() const {
        QFile file(handedFile());
        QList<QUrl> links;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
                links << QUrl(line);
        }
        return links;
    }
    // Whether that many have been handed to it within the time.
    bool waitForHanded(qsizetype count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        return spinUntil([&] { return handed().size() >= count; }, limit);
    }

private:
    QString handedFile() const { return m_bin.filePath(QStringLiteral("handed")); }

    QTemporaryDir m_bin;
    QByteArray m_savedPath;
    bool m_ready = false;
};

} // namespace vesk::test
