// The library page host before its web engine starts: the sandbox by the user it runs as, and
// the engine's own output kept out of the terminal unless the user asks for it.
#include "VeskMac/librarypage/LibraryPageEngine.h"
#include "tests/support/RecordingLogBackend.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QScopeGuard>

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
        EXPECT_EQ(LibraryPageEngine::needsNoSandbox(c.user), c.user == 0);
        EXPECT_EQ(LibraryPageEngine::prepareSandbox(c.user), c.turnedOff);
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
    EXPECT_TRUE(LibraryPageEngine::prepareSandbox(0));
    EXPECT_FALSE(LibraryPageEngine::prepareSandbox(0));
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
        LibraryPageEngine::quiet();
        EXPECT_EQ(qgetenv(flags), c.after);
    }
    // The settings it prints at start are info lines; its warnings still show.
    const QLoggingCategory context("qt.webenginecontext");
    EXPECT_FALSE(context.isInfoEnabled());
    EXPECT_TRUE(context.isWarningEnabled());
}

} // namespace
} // namespace vesk
