#pragma once
// A figure of this process's /proc status ("VmRSS:", "VmHWM:"), in kilobytes; -1 when absent.

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cstring>

inline long procStatusKilobytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}
