#pragma once
// Every library page host that a test's page process ran: one that ends with an error (a
// sanitizer's report exits so) or by a signal the test did not send fails the test that started
// it, through failures() checked at its end.

#include "VeskMac/library/LibraryPageProcess.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace vesk::test {

class PageHostWatch {
public:
    explicit PageHostWatch(LibraryPageProcess& process) {
        QObject::connect(&process, &LibraryPageProcess::hostExited, m_context.get(),
                         [this](int exitCode, bool normalExit, bool asked) {
                             if (normalExit && exitCode == 0)
                                 return;
                             if (m_expectedEnds > 0) {
                                 --m_expectedEnds;
                                 return;
                             }
                             m_failures << (!normalExit ? QStringLiteral("a host was killed (asked to end: %1)")
                                                              .arg(asked ? QStringLiteral("yes") : QStringLiteral("no"))
                                                        : QStringLiteral("a host exited with status %1").arg(exitCode));
                         });
    }
    // The next host to end ends so by the test's doing (killed, stopped past its deadline, or
    // never started).
    void expectAbnormalEnd(int count = 1) { m_expectedEnds += count; }
    QString failures() const { return m_failures.join(QStringLiteral("; ")); }

private:
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
    QStringList m_failures;
    int m_expectedEnds = 0;
};

} // namespace vesk::test
