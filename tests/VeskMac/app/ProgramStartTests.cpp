// How the program starts and ends: no GL driver in a process that has not opened the library
// window, and the signals that end a program quit it.
#include "VeskMac/app/AppEntry.h"
#include "tests/VeskMac/XInput.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

#include <signal.h>

namespace vesk {
namespace {

// The program launched as a user launches it, signed out, shown: its first window (the sign-in
// window) is on the X server. Ended by a kill when the test is done with it.
class LaunchedProgram {
public:
    LaunchedProgram() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            m_skipped = "needs an X server (tools/with-test-services.sh)";
            return;
        }
        EXPECT_TRUE(m_runtime.isValid());
        QFile(m_runtime.path())
            .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        // A loopback backend where nothing listens: nothing leaves the machine.
        environment.insert(QStringLiteral("VESK_LOCAL_DEPLOYMENT_URL"), QStringLiteral("http://127.0.0.1:9"));
#if defined(__SANITIZE_ADDRESS__)
        // Under the sanitizer a program that ends its loop leaves the coroutines still waiting
        // (the session's updates) unfreed, and its leak check would make that its status: its
        // memory errors are checked here, its leaks by the folders' tests, which run its units.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), environment.value(QStringLiteral("ASAN_OPTIONS")) +
                                                               QStringLiteral(":detect_leaks=0"));
#endif
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(VESK_MAC_EXECUTABLE), QStringList());
        if (!process.waitForStarted(10000))
            return;
        // Signed out, its first window is the sign-in window.
        m_shown = test::XInput().waitForAViewableWindowOf(process.processId(), std::chrono::seconds(30));
    }
    ~LaunchedProgram() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    LaunchedProgram(const LaunchedProgram&) = delete;
    LaunchedProgram& operator=(const LaunchedProgram&) = delete;

    const char* skipped() const {
        return m_skipped;
    }
    bool shown() const {
        return m_shown;
    }

    QProcess process;

private:
    test::TemporaryXdgHome m_home;
    QTemporaryDir m_runtime;
    const char* m_skipped = nullptr;
    bool m_shown = false;
};

// The GL driver (Mesa's DRI drivers and the LLVM it compiles shaders with) costs tens of
// megabytes and a dozen threads; the program, shown and idle, must not have loaded it.
TEST(ProgramStartTest, X11ShowsItsFirstWindowWithoutTheGLDriver) {
    LaunchedProgram program;
    if (program.skipped())
        GTEST_SKIP() << program.skipped();
    ASSERT_TRUE(program.shown()) << program.process.readAll().toStdString();

    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.process.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains("libQt6XcbQpa.so")) << "not the X11 platform";
    for (const char* driver : {"_dri.so", "libLLVM", "libGLX_mesa", "libgallium"})
        EXPECT_FALSE(mapped.contains(driver)) << driver;
}

// A log-out (SIGTERM, then SIGHUP), a closed terminal (SIGHUP) and Ctrl+C (SIGINT) quit the
// program as its Quit does: it ends by itself with status 0, not killed by the signal.
TEST(ProgramStartTest, X11EndsAsItQuitsAtTheSignalsThatEndAProgram) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        LaunchedProgram program;
        if (program.skipped())
            GTEST_SKIP() << program.skipped();
        ASSERT_TRUE(program.shown()) << program.process.readAll().toStdString();
        ASSERT_EQ(::kill(pid_t(program.process.processId()), signal), 0);
        ASSERT_TRUE(program.process.waitForFinished(30000)) << "still running";
        const QString said = QString::fromUtf8(program.process.readAll());
        EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << said.toStdString();
        EXPECT_EQ(program.process.exitCode(), 0) << said.toStdString();
    }
}

} // namespace
} // namespace vesk
