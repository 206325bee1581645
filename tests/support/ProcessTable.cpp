/*
 * Reads /proc afresh on each call and turns what it finds into entries, names and parent links.
 * The full list is built one process at a time, so one that ends meanwhile is simply left out. The
 * tree walk reads nothing itself and depends only on the list it is handed.
 */
#include "tests/support/ProcessTable.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace vesk::test {

std::optional<ProcessEntry> processEntryOf(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "pid (name) state ppid ...": the name may hold spaces, the fields after it do not.
    const QByteArray text = stat.readAll();
    const qsizetype open = text.indexOf('(');
    // The name may itself hold parentheses, so it ends at the last one: "7 (a) b) S 1" gives name
    // "a) b", state S, parent 1.
    const qsizetype close = text.lastIndexOf(')');
    const QList<QByteArray> rest = text.mid(close + 2).split(' ');
    if (open < 0 || close < open || rest.size() < 2 || rest[0].size() != 1)
        return std::nullopt;
    return ProcessEntry{pid, rest[1].toLongLong(), text.mid(open + 1, close - open - 1), rest[0].at(0)};
}

QList<ProcessEntry> everyProcess() {
    QList<ProcessEntry> processes;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 id = entry.toLongLong(&number);
        if (!number)
            continue;
        if (const auto process = processEntryOf(id))
            processes.append(*process);
    }
    return processes;
}

QList<qint64> processTreeOf(qint64 pid, const QList<ProcessEntry>& processes) {
    QList<qint64> tree{pid};
    // The list grows while it is walked, hence the index: 8 under 5 and 9 under 8 gives 5, 8, 9.
    for (qsizetype i = 0; i < tree.size(); ++i) {
        for (const ProcessEntry& process : processes) {
            if (process.parent == tree[i] && !tree.contains(process.pid))
                tree << process.pid;
        }
    }
    return tree;
}

QByteArray commandLineOf(qint64 pid) {
    QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return command.open(QIODevice::ReadOnly) ? command.readAll() : QByteArray();
}

} // namespace vesk::test
