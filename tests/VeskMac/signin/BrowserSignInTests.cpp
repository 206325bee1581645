// The browser sign-in as the program runs it: the system browser (a recording launcher here),
// the platform's web-authentication session, and the callback arriving from a second launch
// of the real program over the single-instance channel.
#include "VeskMac/signin/CallbackHandoff.h"
#include "VeskMac/signin/MacAuthError.h"
#include "VeskMac/signin/SystemWebAuthenticationSession.h"
#include "VeskMac/signin/WebSignIn.h"
#include "platform/webauth/BrowserLauncher.h"
#include "platform/webauth/SingleInstanceChannel.h"
#include "platform/webauth/WebAuthenticationSession.h"
#include "tests/VeskMac/signin/SignInTestSupport.h"
#include "tests/platform/webauth/WebauthTestSupport.h"
#include "tests/support/RunTask.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace vesk {
namespace {

using test::runTask;
using test::spinUntil;

const Url kPage = *Url::parse(QStringLiteral("https://site.example/mac/sign-in?state=S"));

class SystemWebAuthenticationSessionTest : public ::testing::Test {
protected:
    SystemWebAuthenticationSession::SessionFactory
    factory(std::chrono::milliseconds timeout = WebAuthenticationSession::defaultTimeout) {
        return [this, timeout] {
            return std::make_unique<WebAuthenticationSession>(launcher, channel.get(), timeout);
        };
    }

    // Starts an attempt; the outcome lands in the returned pair.
    struct Outcome {
        std::optional<QString> url;
        std::exception_ptr error;
        bool done = false;
    };
    std::shared_ptr<Outcome> start(SystemWebAuthenticationSession& session) {
        auto outcome = std::make_shared<Outcome>();
        [](SystemWebAuthenticationSession& s, std::shared_ptr<Outcome> o) -> QCoro::Task<void> {
            try {
                o->url = co_await s.authenticate(kPage, QStringLiteral("vesk-mac-auth"), nullptr);
            } catch (...) {
                o->error = std::current_exception();
            }
            o->done = true;
        }(session, outcome);
        return outcome;
    }

    std::shared_ptr<RecordingBrowserLauncher> launcher = std::make_shared<RecordingBrowserLauncher>();
    std::unique_ptr<SingleInstanceChannel> channel;
};

std::optional<PublicErrorPlainCode> serverCodeOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const WebSignInError& e) {
        return e.serverCode();
    } catch (...) {
        return std::nullopt;
    }
}

TEST_F(SystemWebAuthenticationSessionTest, OutcomesBecomeTheSignInsErrors) {
    SystemWebAuthenticationSession session(factory(std::chrono::milliseconds(30)));

    // The browser cannot be opened.
    launcher->setFailing(true);
    auto failedStart = start(session);
    ASSERT_TRUE(spinUntil([&] { return failedStart->done; }));
    EXPECT_EQ(serverCodeOf(failedStart->error), PublicErrorPlainCode::authSignInUnavailable);
    EXPECT_TRUE(session.isIdle());
    launcher->setFailing(false);

    // Cancelled (the sign-in window closed).
    auto cancelled = start(session);
    EXPECT_FALSE(session.isIdle());
    session.cancel();
    ASSERT_TRUE(spinUntil([&] { return cancelled->done; }));
    EXPECT_TRUE(MacAuthError::isCancellation(cancelled->error));
    EXPECT_TRUE(session.isIdle());

    // Nobody answered in time.
    auto timedOut = start(session);
    ASSERT_TRUE(spinUntil([&] { return timedOut->done; }));
    EXPECT_EQ(serverCodeOf(timedOut->error), PublicErrorPlainCode::authSignInUnavailable);
    EXPECT_TRUE(session.isIdle());

    // Answered.
    auto answered = start(session);
    ASSERT_NE(session.runningSession(), nullptr);
    EXPECT_TRUE(
        session.runningSession()->handleCallback(QStringLiteral("vesk-mac-auth://callback?state=S&code=c")));
    ASSERT_TRUE(spinUntil([&] { return answered->done; }));
    EXPECT_EQ(answered->url, QStringLiteral("vesk-mac-auth://callback?state=S&code=c"));
    EXPECT_TRUE(session.isIdle());
    EXPECT_EQ(launcher->opened().size(), 3);
}

TEST_F(SystemWebAuthenticationSessionTest, GoingAwayDuringAnAttemptEndsItAsCancelled) {
    auto session = std::make_unique<SystemWebAuthenticationSession>(factory());
    auto outcome = start(*session);
    session.reset();
    ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
    EXPECT_TRUE(MacAuthError::isCancellation(outcome->error));
}

// The browser starts the program again with the callback URL; that second process hands it
// to this one over the channel, and the attempt that opened the page redeems its code.
TEST_F(SystemWebAuthenticationSessionTest, CallbackFromASecondLaunchOfTheProgramReachesTheRunningAttempt) {
    test::TemporaryRuntimeDir runtime;
    test::ScopedRecordingLog log;
    channel = std::make_unique<SingleInstanceChannel>(CallbackHandoff::channelName());
    ASSERT_EQ(test::runTask(channel->listen()), SingleInstanceChannel::ListenResult::listening);

    // An idle session elsewhere in the program takes nothing.
    WebAuthenticationSession idle(launcher, channel.get());

    QProcess secondLaunch;
    secondLaunch.setProgram(QStringLiteral(VESK_MAC_EXECUTABLE));
    secondLaunch.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launcher->onOpen = [&](const QUrl& page) {
        // What the site answers: a callback carrying this page's state.
        const Url opened = *Url::parse(QString::fromUtf8(page.toEncoded()));
        const auto state = WebSignIn::queryValue(QStringLiteral("state"), *opened.queryItems());
        secondLaunch.setArguments({QStringLiteral("vesk-mac-auth://callback?state=") + *state +
                                   QStringLiteral("&code=SECRET-one-time-code")});
        secondLaunch.start();
    };

    auto session = std::make_shared<SystemWebAuthenticationSession>(factory());
    QStringList redeemed;
    WebSignIn signIn{*Url::parse(QStringLiteral("https://site.example")), std::nullopt, std::nullopt, session,
                     [&](QString code, QString verifier) -> QCoro::Task<AuthResponse> {
                         redeemed << code << verifier;
                         co_return test::makeResponse();
                     }};
    const AuthResponse response =
        runTask(signIn.signIn(WebSignInProvider::apple, nullptr), std::chrono::seconds(20));
    EXPECT_EQ(response, test::makeResponse());
    ASSERT_EQ(redeemed.size(), 2);
    EXPECT_EQ(redeemed.at(0), QStringLiteral("SECRET-one-time-code"));
    // Waited for with the event loop turning: the second launch hears back from this process's
    // channel before it exits.
    ASSERT_TRUE(test::spinUntil([&] { return secondLaunch.state() == QProcess::NotRunning; },
                                std::chrono::seconds(20)));
    EXPECT_EQ(secondLaunch.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(secondLaunch.exitCode(), 0);
    EXPECT_TRUE(session->isIdle());
    // Neither the code nor the verifier nor the page (with its state) was logged.
    for (const auto& line : log->messages()) {
        EXPECT_FALSE(line.contains(QStringLiteral("SECRET")) || line.contains(redeemed.at(1)) ||
                     line.contains(QStringLiteral("state=")))
            << line.toStdString();
    }
}

// What the process writes to its standard error (the terminal) while it lives.
class CapturedStderr {
public:
    CapturedStderr() {
        if (m_file.open()) {
            std::fflush(stderr);
            m_saved = ::dup(2);
            ::dup2(m_file.handle(), 2);
        }
    }
    ~CapturedStderr() { restore(); }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    // Ends the capture.
    QString text() {
        restore();
        QFile written(m_file.fileName());
        return written.open(QIODevice::ReadOnly) ? QString::fromUtf8(written.readAll()) : QString();
    }

private:
    void restore() {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};

// A computer without a browser: nothing on the PATH opens a page, and no BROWSER is named.
class NoBrowser {
public:
    NoBrowser() {
        for (const char* name : {"PATH", "BROWSER", "DEFAULT_BROWSER"})
            m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv("PATH", QFile::encodeName(m_empty.path()));
        qunsetenv("BROWSER");
        qunsetenv("DEFAULT_BROWSER");
    }
    ~NoBrowser() {
        for (const Saved& saved : m_saved) {
            if (saved.set)
                qputenv(saved.name, saved.value);
            else
                qunsetenv(saved.name);
        }
    }

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool set;
    };
    QTemporaryDir m_empty;
    QList<Saved> m_saved;
};

// The desktop's launcher finds no browser: the sign-in waits on with the page's link for the
// window, and Qt's word that no browser came reaches the terminal without the page's query,
// which holds the attempt's state; the log has none of it either.
void expectNoBrowserKeepsThePageStateOffTheTerminal() {
    const NoBrowser none;
    test::ScopedRecordingLog log;
    // Before the session: the attempt it ends when it goes writes them.
    bool done = false;
    std::exception_ptr error;
    BrowserSignInStatus status;
    SystemWebAuthenticationSession session([] {
        return std::make_unique<WebAuthenticationSession>(std::make_shared<SystemBrowserLauncher>(), nullptr);
    });
    session.setStatus(&status);
    const Url page = *Url::parse(
        QStringLiteral("https://site.example/mac/sign-in?provider=apple&state=SECRET-STATE-4711"));
    auto terminal = std::make_unique<CapturedStderr>();
    [](SystemWebAuthenticationSession& s, Url url, bool& finished,
       std::exception_ptr& failure) -> QCoro::Task<void> {
        try {
            co_await s.authenticate(url, QStringLiteral("vesk-mac-auth"), nullptr);
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
    }(session, page, done, error);
    const bool waiting = spinUntil([&] { return status.phase() == BrowserSignInStatus::Phase::noBrowser; });
    const QString printed = terminal->text();
    terminal.reset();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(status.link(), page.toString());
    session.cancel();
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_TRUE(MacAuthError::isCancellation(error));

    EXPECT_FALSE(printed.contains(QStringLiteral("SECRET"))) << printed.toStdString();
    // Qt did say why, of the page without its query.
    EXPECT_TRUE(printed.contains(QStringLiteral("'https://site.example/mac/sign-in'")))
        << printed.toStdString();
    for (const auto& line : log->messages())
        EXPECT_FALSE(line.contains(QStringLiteral("SECRET"))) << line.toStdString();
}

TEST(NoBrowserSignInTest, WithoutABrowserThePageStateStaysOffTheTerminal) {
    expectNoBrowserKeepsThePageStateOffTheTerminal();
}

// The same on the X server, where Qt looks for a browser of the desktop's.
TEST(NoBrowserSignInTest, WithoutABrowserThePageStateStaysOffTheTerminalX11) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs a display: VESK_TEST_QPA_PLATFORM=xcb under Xvfb";
    expectNoBrowserKeepsThePageStateOffTheTerminal();
}

TEST_F(SystemWebAuthenticationSessionTest, SecondLaunchWithoutARunningProgramFails) {
    test::TemporaryRuntimeDir runtime;
    QProcess secondLaunch;
    secondLaunch.start(QStringLiteral(VESK_MAC_EXECUTABLE),
                       {QStringLiteral("vesk-mac-auth://callback?state=a&code=b")});
    ASSERT_TRUE(secondLaunch.waitForFinished(10000));
    EXPECT_EQ(secondLaunch.exitCode(), 1);
}

// The program's set-up makes it the user's handler of the callback scheme.
TEST(CallbackHandoffTest, ProgramInstallsItselfAsTheSchemeHandler) {
    test::TemporaryXdgHome home;
    QProcess setup;
    setup.start(QStringLiteral(VESK_MAC_EXECUTABLE), {QStringLiteral("--install-url-handler")});
    ASSERT_TRUE(setup.waitForFinished(10000));
    EXPECT_EQ(setup.exitCode(), 0);
    // Under an id of its own: the bundle identifier's entry is the visible launcher, and a user
    // entry of that id would hide it.
    EXPECT_FALSE(QFile::exists(home.data() + QStringLiteral("/applications/") +
                               CallbackHandoff::channelName() + QStringLiteral(".desktop")));
    QFile entry(home.data() + QStringLiteral("/applications/") + CallbackHandoff::handlerDesktopId() +
                QStringLiteral(".desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("MimeType=x-scheme-handler/vesk-mac-auth;\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"") +
                              QFileInfo(QStringLiteral(VESK_MAC_EXECUTABLE)).canonicalFilePath() +
                              QStringLiteral("\" %u")))
        << text.toStdString();
    QFile mimeApps(home.config() + QStringLiteral("/mimeapps.list"));
    ASSERT_TRUE(mimeApps.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(mimeApps.readAll())
                    .contains(QStringLiteral("x-scheme-handler/vesk-mac-auth=") +
                              CallbackHandoff::handlerDesktopId() + QStringLiteral(".desktop;")));
}

TEST(CallbackHandoffTest, OnlyCallbackArgumentsAreForwarded) {
    EXPECT_EQ(CallbackHandoff::callbackArgument(
                  {QStringLiteral("--x"), QStringLiteral("vesk-mac-auth://callback?a")}),
              QStringLiteral("vesk-mac-auth://callback?a"));
    EXPECT_EQ(CallbackHandoff::callbackArgument({QStringLiteral("VESK-MAC-AUTH://callback?a")}),
              std::nullopt);
    EXPECT_EQ(CallbackHandoff::callbackArgument({QStringLiteral("/home/u/file.png")}), std::nullopt);
}

} // namespace
} // namespace vesk
