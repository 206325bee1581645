#pragma once
// Every library page host that a test's page process ran: one that ends with an error (a
// sanitizer's report exits so) or by a signal the test did not send fails the test that started
// it, through failures() checked at its end.

#include "VeskMac/library/LibraryPageProcess.h"

#include <QGuiApplication>
#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>

#include <memory>

namespace vesk::test {

class PageHostWatch {
public:
    explicit PageHostWatch(LibraryPageProcess& process) {
        QObject::connect(
            &process, &LibraryPageProcess::hostExited, m_context.get(),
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

// The environment a test's page host runs in: the test's own, but under the sanitizer on X the host
// unwinds its allocations fast and checks no leaks. There it draws through the software GL
// driver, whose compiler registers its unwind tables under a lock that the slow unwinder (which
// the engine's leak suppression needs: the engine has no frame pointers) takes again, and the
// host waits on itself. Its leaks are checked by the tests that run it offscreen; the test's own
// process keeps its leak check.
inline QProcessEnvironment pageHostEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
#if defined(__SANITIZE_ADDRESS__)
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        environment.insert(
            QStringLiteral("ASAN_OPTIONS"),
            QStringLiteral("detect_leaks=0:fast_unwind_on_malloc=1:new_delete_type_mismatch=0"));
#endif
    return environment;
}

} // namespace vesk::test
