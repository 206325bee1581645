// How the program starts: no GL driver in a process that has not opened the library window.
#include "VeskMac/app/AppEntry.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// The GL driver (Mesa's DRI drivers and the LLVM it compiles shaders with) costs tens of
// megabytes and a dozen threads; the program, shown and idle, must not have loaded it.
TEST(ProgramStartTest, X11ShowsItsFirstWindowWithoutTheGLDriver) {
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (qEnvironmentVariableIsEmpty("DISPLAY") || xdotool.isEmpty())
        GTEST_SKIP() << "needs an X server and xdotool (tools/with-test-services.sh)";
    test::TemporaryXdgHome home;
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QFile(runtime.path())
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // A loopback backend where nothing listens: nothing leaves the machine.
    environment.insert(QStringLiteral("VESK_LOCAL_DEPLOYMENT_URL"), QStringLiteral("http://127.0.0.1:9"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(VESK_MAC_EXECUTABLE), QStringList());
    ASSERT_TRUE(program.waitForStarted(10000));
    const auto stop = qScopeGuard([&] {
        program.terminate();
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished(5000);
        }
    });

    // Signed out, its first window is the sign-in window.
    QProcess search;
    search.start(xdotool,
                 {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--pid"), QString::number(program.processId())});
    const bool found = search.waitForFinished(30000) && search.exitCode() == 0;
    if (!found)
        search.kill();
    ASSERT_TRUE(found) << program.readAll().toStdString();

    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains("libQt6XcbQpa.so")) << "not the X11 platform";
    for (const char* driver : {"_dri.so", "libLLVM", "libGLX_mesa", "libgallium"})
        EXPECT_FALSE(mapped.contains(driver)) << driver;
}

} // namespace
} // namespace vesk
