/*
 * Checks the auth provider that sits between the session store and the auth server, using a fake
 * store and a recording API client. Logins must pass the store's token, or none, to the callback
 * before they return a session or fail. Logouts must empty the store whether or not the server can
 * be told.
 */
#include "VeskMac/signin/MacConvexAuthProvider.h"

#include "VeskMac/signin/MacAuthError.h"
#include "tests/VeskMac/signin/SignInTestSupport.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::makeSession;
using test::runTask;

// The provider is built from the store and the API client, so both have to be declared before it:
// members are initialised in declaration order.
class MacConvexAuthProviderTest : public ::testing::Test {
protected:
    std::shared_ptr<test::FakeSessionStore> store = std::make_shared<test::FakeSessionStore>();
    std::shared_ptr<test::RecordingAuthAPIClient> authAPI = std::make_shared<test::RecordingAuthAPIClient>();
    MacConvexAuthProvider provider{store, authAPI};
    QList<std::optional<QString>> tokens;
    IdTokenCallback record = [this](std::optional<QString> token) { tokens.append(std::move(token)); };
};

TEST_F(MacConvexAuthProviderTest, BothLoginsFailWithMissingSessionAfterPassingNone) {
    for (const bool cached : {true, false}) {
        // Both logins append to the same list, so it is emptied to let each run be checked for
        // exactly one call.
        tokens.clear();
        try {
            runTask(cached ? provider.loginFromCache(record) : provider.login(record));
            ADD_FAILURE() << "no error";
        } catch (const MacAuthError& error) {
            EXPECT_EQ(error.kind(), MacAuthError::Case::missingSession);
            EXPECT_EQ(error.localizedDescription(), QStringLiteral("Sign in to Vesk to continue."));
        }
        // The callback hears nullopt once even though the login fails, so its receiver learns that
        // there is no token.
        EXPECT_EQ(tokens, (QList<std::optional<QString>>{std::nullopt}));
    }
}

TEST_F(MacConvexAuthProviderTest, HandsOverTheStoresTokenAndReturnsTheStoredSession) {
    store->setSession(makeSession());
    // The store's answer (refreshed, say) wins over the loaded session's own token.
    store->setAccessToken(QStringLiteral("SECRET-refreshed"));
    const AuthLoginResult result = runTask(provider.loginFromCache(record));
    EXPECT_EQ(tokens, (QList<std::optional<QString>>{QStringLiteral("SECRET-refreshed")}));
    EXPECT_EQ(*MacConvexAuthProvider::session(result), *store->session());
    EXPECT_EQ(store->accessTokenCount(false), 1);
}

TEST_F(MacConvexAuthProviderTest, NoTokenDespiteAStoredSessionFailsWithoutLoading) {
    store->setSession(makeSession());
    store->setAccessToken(std::nullopt);
    EXPECT_THROW(runTask(provider.loginFromCache(record)), MacAuthError);
    // The token is asked for first, and without one the login fails before the stored session is
    // ever loaded.
    EXPECT_EQ(store->loadCount(), 0);
    EXPECT_EQ(tokens, (QList<std::optional<QString>>{std::nullopt}));
}

// The refresh token has to be taken from the session before the store is emptied, since the server
// call still carries it afterwards.
TEST_F(MacConvexAuthProviderTest, LogoutClearsThenEndsTheServerSessionWithTheTrimmedToken) {
    store->setSession(makeSession());
    runTask(provider.logout());
    EXPECT_FALSE(store->session().has_value());
    EXPECT_EQ(authAPI->logouts, QStringList{QStringLiteral("SECRET-refresh-user-1")});
}

TEST_F(MacConvexAuthProviderTest, LogoutEdgeCases) {
    // A blank refresh token: cleared, no server call.
    auto blank = makeSession();
    // Trims to nothing, so there is no token with which to end a server session.
    blank.refreshToken = QStringLiteral(" \n ");
    store->setSession(blank);
    runTask(provider.logout());
    EXPECT_FALSE(store->session().has_value());
    EXPECT_TRUE(authAPI->logouts.isEmpty());

    // An unreachable server: still cleared, no error.
    store->setSession(makeSession());
    // Stays set for the rest of the test.
    authAPI->failLogout = true;
    EXPECT_NO_THROW(runTask(provider.logout()));
    EXPECT_FALSE(store->session().has_value());

    // Nothing stored: nothing happens.
    const int clears = store->clearCount();
    // The store is already empty from the step before. The clear count is compared with its
    // earlier value because the previous logouts raised it.
    runTask(provider.logout());
    EXPECT_EQ(store->clearCount(), clears);
}

TEST_F(MacConvexAuthProviderTest, ExtractedTokenIsTrimmed) {
    auto session = makeSession();
    // Only the trailing newline should go.
    session.accessToken = QStringLiteral("SECRET-token\n");
    EXPECT_EQ(provider.extractIdToken(std::make_shared<AuthSession>(session)),
              QStringLiteral("SECRET-token"));
}

TEST(MacAuthErrorTest, Texts) {
    EXPECT_EQ(MacAuthError::missingSession().errorDescription(),
              QStringLiteral("Sign in to Vesk to continue."));
    EXPECT_EQ(MacAuthError::missingAppleCredential().errorDescription(),
              QStringLiteral("Vesk couldn\u2019t read your Apple sign in. Please try again."));
    // A cancellation has no text, so callers must cope with an absent description.
    EXPECT_EQ(MacAuthError::cancelled().errorDescription(), std::nullopt);
    // This text has a straight apostrophe where the two above use U+2019, and the comparison is
    // exact.
    EXPECT_EQ(WebSignInError::server(PublicErrorPlainCode::authSignInFailed).localizedDescription(),
              QStringLiteral("Vesk couldn't sign you in. Please try again."));
}

} // namespace
} // namespace vesk
