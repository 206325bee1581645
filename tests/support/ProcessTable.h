#pragma once
// The processes of the machine as /proc lists them now: for tests and benchmarks that look for
// the children a launched program leaves or starts.

#include <QByteArray>
#include <QList>

#include <optional>

namespace vesk::test {

struct ProcessEntry {
    qint64 pid = 0;
    qint64 parent = 0;
    // The short name the kernel keeps ("comm").
    QByteArray name;
    // 'R', 'S', 'T' (stopped), 'Z' (ended, not yet reaped by its parent) and so on.
    char state = 0;
};

QList<ProcessEntry> everyProcess();

// The process as /proc lists it now; nothing once it is gone (and reaped).
std::optional<ProcessEntry> processEntryOf(qint64 pid);

// The process and every process below it, the process first.
QList<qint64> processTreeOf(qint64 pid, const QList<ProcessEntry>& processes = everyProcess());

// The command line of a process, its arguments separated by NUL; empty once it is gone.
QByteArray commandLineOf(qint64 pid);

} // namespace vesk::test
