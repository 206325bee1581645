#include "platform/webauth/WebAuthenticationSession.h"

#include "platform/webauth/BrowserLauncher.h"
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
        session.handleCallback(QStringLiteral("vesk-mac-auth://callback?fast"));
    };
    auto run = start(session);
    ASSERT_TRUE(spinUntil([&] { return run.done(); }));
    EXPECT_EQ(*run.url, QStringLiteral("vesk-mac-auth://callback?fast"));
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
        EXPECT_TRUE(session.handleCallback(QStringLiteral("vesk-mac-auth://callback?again")));
        ASSERT_TRUE(spinUntil([&] { return again.done(); }));
        EXPECT_EQ(*again.url, QStringLiteral("vesk-mac-auth://callback?again"));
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
