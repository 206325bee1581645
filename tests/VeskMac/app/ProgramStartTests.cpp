// How the program starts: the web engine's sandbox by the user it runs as, and no GL driver in a
// process that has not opened the library window.
#include "VeskMac/app/AppEntry.h"
#include "tests/support/RecordingLogBackend.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace vesk {
namespace {

// Puts QTWEBENGINE_DISABLE_SANDBOX as a case needs it, and back as it was after.
class ScopedSandboxVariable {
public:
    explicit ScopedSandboxVariable(std::optional<QByteArray> value) {
        if (qEnvironmentVariableIsSet(kName))
            m_saved = qgetenv(kName);
        set(value);
    }
    ~ScopedSandboxVariable() { set(m_saved); }
    ScopedSandboxVariable(const ScopedSandboxVariable&) = delete;
    ScopedSandboxVariable& operator=(const ScopedSandboxVariable&) = delete;

    static std::optional<QByteArray> current() {
        return qEnvironmentVariableIsSet(kName) ? std::optional(qgetenv(kName)) : std::nullopt;
    }

private:
    static void set(const std::optional<QByteArray>& value) {
        if (value)
            qputenv(kName, *value);
        else
            qunsetenv(kName);
    }
    static constexpr const char* kName = "QTWEBENGINE_DISABLE_SANDBOX";
    std::optional<QByteArray> m_saved;
};

TEST(WebEngineSandboxTest, IsTurnedOffOnlyForRootAndOnlyWhereTheUserHasNotChosen) {
    struct Case {
        const char* name;
        unsigned user;
        std::optional<QByteArray> before;
        bool turnedOff;
        std::optional<QByteArray> after;
    };
    const Case cases[] = {
        {"root", 0, std::nullopt, true, QByteArray("1")},
        {"root, the user's own setting", 0, QByteArray("yes"), false, QByteArray("yes")},
        {"a user", 1000, std::nullopt, false, std::nullopt},
        {"the first user", 1, std::nullopt, false, std::nullopt},
        {"nobody", 65534, std::nullopt, false, std::nullopt},
        {"a user who turned it off", 1000, QByteArray("1"), false, QByteArray("1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSandboxVariable variable(c.before);
        test::ScopedRecordingLog log;
        EXPECT_EQ(AppEntry::webEngineNeedsNoSandbox(c.user), c.user == 0);
        EXPECT_EQ(AppEntry::prepareWebEngineSandbox(c.user), c.turnedOff);
        EXPECT_EQ(ScopedSandboxVariable::current(), c.after);
        const QStringList said = log->messages(u"MacLibrary");
        EXPECT_EQ(said.size(), c.turnedOff ? 1 : 0) << said.join(u'\n').toStdString();
        if (c.turnedOff) {
            EXPECT_EQ(said.value(0), QStringLiteral("Running as root: the library's web engine starts "
                                                    "without its sandbox."));
        }
    }
}

TEST(WebEngineSandboxTest, SaysSoOncePerProcess) {
    ScopedSandboxVariable variable(std::nullopt);
    test::ScopedRecordingLog log;
    EXPECT_TRUE(AppEntry::prepareWebEngineSandbox(0));
    EXPECT_FALSE(AppEntry::prepareWebEngineSandbox(0));
    EXPECT_EQ(log->messages(u"MacLibrary").size(), 1);
    EXPECT_EQ(ScopedSandboxVariable::current(), QByteArray("1"));
}

TEST(WebEngineQuietTest, TheEnginesOwnOutputStaysOutUnlessTheUserAsksForIt) {
    constexpr const char* flags = "QTWEBENGINE_CHROMIUM_FLAGS";
    const std::optional<QByteArray> saved =
        qEnvironmentVariableIsSet(flags) ? std::optional(qgetenv(flags)) : std::nullopt;
    const auto restore = qScopeGuard([&] {
        if (saved)
            qputenv(flags, *saved);
        else
            qunsetenv(flags);
        QLoggingCategory::setFilterRules(QString());
    });
    struct Case {
        const char* name;
        std::optional<QByteArray> before;
        QByteArray after;
    };
    const Case cases[] = {
        {"nothing asked for", std::nullopt, QByteArray("--log-level=3")},
        {"the user's own flags", QByteArray("--enable-logging --v=1"), QByteArray("--enable-logging --v=1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before)
            qputenv(flags, *c.before);
        else
            qunsetenv(flags);
        AppEntry::quietWebEngine();
        EXPECT_EQ(qgetenv(flags), c.after);
    }
    // The settings it prints at start are info lines; its warnings still show.
    const QLoggingCategory context("qt.webenginecontext");
    EXPECT_FALSE(context.isInfoEnabled());
    EXPECT_TRUE(context.isWarningEnabled());
}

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
