#include "platform/webauth/WebAuthenticationSession.h"

#include "platform/webauth/BrowserLauncher.h"
#include "tests/support/CapturedWarnings.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::runTask;
using test::spinUntil;

const QUrl kPage(QStringLiteral("https://site.example/mac/sign-in?state=s"));
const QString kScheme = QStringLiteral("vesk-mac-auth");

struct Run {
    std::shared_ptr<std::optional<QString>> url = std::make_shared<std::optional<QString>>();
    std::shared_ptr<std::optional<int>> error = std::make_shared<std::optional<int>>();
    bool done() const { return url->has_value() || error->has_value(); }
};

Run start(WebAuthenticationSession& session, QUrl page = kPage) {
    Run run;
    [](WebAuthenticationSession& s, QUrl p, Run r) -> QCoro::Task<void> {
        try {
            *r.url = co_await s.start(p, kScheme);
        } catch (const WebAuthenticationSessionError& e) {
            *r.error = e.errorCode();
        }
    }(session, std::move(page), run);
    return run;
}

class WebAuthenticationSessionTest : public ::testing::Test {
protected:
    std::shared_ptr<RecordingBrowserLauncher> launcher = std::make_shared<RecordingBrowserLauncher>();
};

TEST_F(WebAuthenticationSessionTest, OpensThePageAndReturnsTheCallbackOfItsScheme) {
    WebAuthenticationSession session(launcher, nullptr);
    EXPECT_FALSE(session.handleCallback(QStringLiteral("vesk-mac-auth://callback?early")));
    auto run = start(session);
    ASSERT_EQ(launcher->opened(), QList<QUrl>{kPage});
    EXPECT_TRUE(session.isRunning());
    // Other schemes, and the scheme in other letter case, are not for this attempt.
    EXPECT_FALSE(session.handleCallback(QStringLiteral("VESK-MAC-AUTH://callback?x")));
    EXPECT_FALSE(session.handleCallback(QStringLiteral("vesk-mac-authx://callback?x")));
    EXPECT_FALSE(session.handleCallback(QStringLiteral("file:///etc/passwd")));
    EXPECT_TRUE(session.handleCallback(QStringLiteral("vesk-mac-auth://callback?state=s&code=c")));
    EXPECT_FALSE(session.handleCallback(QStringLiteral("vesk-mac-auth://callback?second")));
    ASSERT_TRUE(spinUntil([&] { return run.done(); }));
    EXPECT_EQ(*run.url, QStringLiteral("vesk-mac-auth://callback?state=s&code=c"));
    EXPECT_FALSE(session.isRunning());
}

TEST_F(WebAuthenticationSessionTest, AnswerDuringTheOpeningIsKept) {
    WebAuthenticationSession session(launcher, nullptr);
    launcher->onOpen = [&](const QUrl&) {
        session.handleCallback(QStringLiteral("vesk-mac-auth://callback?state=s&fast"));
    };
    auto run = start(session);
    ASSERT_TRUE(spinUntil([&] { return run.done(); }));
    EXPECT_EQ(*run.url, QStringLiteral("vesk-mac-auth://callback?state=s&fast"));
}

TEST_F(WebAuthenticationSessionTest, EndsOnCancelTimeOutAndFailedStart) {
    {
        WebAuthenticationSession session(launcher, nullptr);
        auto run = start(session);
        session.cancel();
        ASSERT_TRUE(spinUntil([&] { return run.done(); }));
        EXPECT_EQ(*run.error, WebAuthenticationSessionError::canceledLogin);
        EXPECT_FALSE(session.isRunning());
        EXPECT_FALSE(session.handleCallback(QStringLiteral("vesk-mac-auth://callback?late")));
    }
    {
        WebAuthenticationSession session(launcher, nullptr, std::chrono::milliseconds(20));
        auto run = start(session);
        ASSERT_TRUE(spinUntil([&] { return run.done(); }));
        EXPECT_EQ(*run.error, WebAuthenticationSessionError::timedOut);
        // Reusable afterwards.
        auto again = start(session);
        EXPECT_TRUE(session.handleCallback(QStringLiteral("vesk-mac-auth://callback?state=s&again")));
        ASSERT_TRUE(spinUntil([&] { return again.done(); }));
        EXPECT_EQ(*again.url, QStringLiteral("vesk-mac-auth://callback?state=s&again"));
    }
    {
        WebAuthenticationSession session(launcher, nullptr);
        launcher->setFailing(true);
        auto run = start(session);
        ASSERT_TRUE(spinUntil([&] { return run.done(); }));
        EXPECT_EQ(*run.error, WebAuthenticationSessionError::startFailed);
        EXPECT_FALSE(session.isRunning());
        launcher->setFailing(false);
        // Only web pages go to the browser.
        auto local = start(session, QUrl(QStringLiteral("file:///etc/passwd")));
        ASSERT_TRUE(spinUntil([&] { return local.done(); }));
        EXPECT_EQ(*local.error, WebAuthenticationSessionError::startFailed);
    }
    {
        WebAuthenticationSession session(launcher, nullptr);
        auto first = start(session);
        auto second = start(session);
        ASSERT_TRUE(spinUntil([&] { return second.done(); }));
        EXPECT_EQ(*second.error, WebAuthenticationSessionError::alreadyRunning);
        EXPECT_TRUE(session.isRunning());
        session.cancel();
        ASSERT_TRUE(spinUntil([&] { return first.done(); }));
    }
}

// With no browser to take the page, the attempt can still wait: the user opens the page
// by hand and the callback arrives as from any browser.
TEST_F(WebAuthenticationSessionTest, WaitsWithoutABrowserWhenToldTo) {
    WebAuthenticationSession session(launcher, nullptr);
    session.setWaitsWithoutBrowser(true);
    QList<bool> waits;
    QObject::connect(&session, &WebAuthenticationSession::waiting, &session,
                     [&](bool opened) { waits << opened; });

    launcher->setFailing(true);
    auto byHand = start(session);
    EXPECT_TRUE(session.isRunning());
    EXPECT_EQ(waits, QList<bool>{false});
    EXPECT_TRUE(session.handleCallback(QStringLiteral("vesk-mac-auth://callback?state=s&code=c")));
    ASSERT_TRUE(spinUntil([&] { return byHand.done(); }));
    EXPECT_EQ(*byHand.url, QStringLiteral("vesk-mac-auth://callback?state=s&code=c"));

    // A page nobody should open by hand still fails at once.
    auto local = start(session, QUrl(QStringLiteral("file:///etc/passwd")));
    ASSERT_TRUE(spinUntil([&] { return local.done(); }));
    EXPECT_EQ(*local.error, WebAuthenticationSessionError::startFailed);
    EXPECT_EQ(waits.size(), 1);

    launcher->setFailing(false);
    auto opened = start(session);
    EXPECT_EQ(waits, (QList<bool>{false, true}));
    session.cancel();
    ASSERT_TRUE(spinUntil([&] { return opened.done(); }));
    EXPECT_EQ(*opened.error, WebAuthenticationSessionError::canceledLogin);
}

// Any program may start ours with a callback URL; only the one that echoes the page's state
// is the answer, and the others neither end the attempt nor reach the log.
TEST_F(WebAuthenticationSessionTest, OnlyTheAttemptsOwnStateEndsIt) {
    const QUrl page(QStringLiteral("https://site.example/mac/sign-in?provider=apple&state=Own-state_1"));
    const char* const others[] = {
        "vesk-mac-auth://callback?state=other&code=SECRETCODE",
        "vesk-mac-auth://callback?code=SECRETCODE",
        "vesk-mac-auth://callback?state=&code=SECRETCODE",
        "vesk-mac-auth://callback?state&code=SECRETCODE",
        "vesk-mac-auth://callback?state=own-state_1&code=SECRETCODE",
        "vesk-mac-auth://callback?state=Own-state_1x&code=SECRETCODE",
        // The first state item decides.
        "vesk-mac-auth://callback?state=other&state=Own-state_1&code=SECRETCODE",
        "vesk-mac-auth://callback?error=cancelled",
    };
    WebAuthenticationSession session(launcher, nullptr);
    auto run = start(session, page);
    test::CapturedWarnings warnings("vesk.webauth");
    for (const char* other : others) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(session.handleCallback(QString::fromLatin1(other)));
        EXPECT_TRUE(session.isRunning());
    }
    EXPECT_EQ(warnings.lines().size(), std::size(others));
    for (const QString& line : warnings.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("SECRETCODE")) || line.contains(QStringLiteral("other")) ||
                     line.contains(QStringLiteral("callback?")))
            << line.toStdString();
    }
    // Percent-encoded, it is still the page's state.
    const QString genuine = QStringLiteral("vesk-mac-auth://callback?code=c&state=Own%2Dstate_1");
    EXPECT_TRUE(session.handleCallback(genuine));
    ASSERT_TRUE(spinUntil([&] { return run.done(); }));
    EXPECT_EQ(*run.url, genuine);

    // A page without a state has nothing to tell callbacks apart by.
    auto stateless = start(session, QUrl(QStringLiteral("https://site.example/mac/sign-in")));
    EXPECT_TRUE(session.handleCallback(QStringLiteral("vesk-mac-auth://callback?code=c")));
    ASSERT_TRUE(spinUntil([&] { return stateless.done(); }));
}

TEST_F(WebAuthenticationSessionTest, GoingAwayCancelsTheAttempt) {
    auto session = std::make_unique<WebAuthenticationSession>(launcher, nullptr);
    auto run = start(*session);
    session.reset();
    ASSERT_TRUE(spinUntil([&] { return run.done(); }));
    EXPECT_EQ(*run.error, WebAuthenticationSessionError::canceledLogin);
}

TEST(BrowserLauncherTest, OnlyWebPagesAreOpenable) {
    const QList<std::pair<const char*, bool>> cases{
        {"https://site.example/a", true},
        {"http://localhost:3000/x", true},
        {"file:///etc/passwd", false},
        {"vesk-mac-auth://callback", false},
        {"mailto:a@b.example", false},
        {"javascript:alert(1)", false},
        {"https://", false},
    };
    for (const auto& [text, openable] : cases) {
        EXPECT_EQ(BrowserLauncher::isOpenable(QUrl(QString::fromLatin1(text))), openable) << text;
    }
}

} // namespace
} // namespace vesk
