#include "VeskMac/signin/MacConvexAuthProvider.h"

#include "VeskAPI/auth/AuthAPI.h"
#include "VeskAPI/auth/AuthSessionStoring.h"
#include "VeskMac/signin/MacAuthError.h"

namespace vesk {

MacConvexAuthProvider::MacConvexAuthProvider(std::shared_ptr<AuthSessionStoring> sessionStore,
                                             std::shared_ptr<AuthAPIClient> authAPI)
    : m_sessionStore(std::move(sessionStore)), m_authAPI(std::move(authAPI)) {}

QCoro::Task<AuthLoginResult> MacConvexAuthProvider::login(IdTokenCallback onIdToken) {
    return loadStoredSession(m_sessionStore, std::move(onIdToken));
}

QCoro::Task<AuthLoginResult> MacConvexAuthProvider::loginFromCache(IdTokenCallback onIdToken) {
    return loadStoredSession(m_sessionStore, std::move(onIdToken));
}

// Static, with its own copies: the provider may go before the client's task ends.
QCoro::Task<AuthLoginResult>
MacConvexAuthProvider::loadStoredSession(std::shared_ptr<AuthSessionStoring> store,
                                         IdTokenCallback onIdToken) {
    const std::optional<QString> token = co_await store->accessToken(AccessTokenPolicy::allowCached);
    if (!token) {
        onIdToken(std::nullopt);
        throw MacAuthError::missingSession();
    }
    const std::optional<AuthSession> session = co_await store->load();
    if (!session) {
        onIdToken(std::nullopt);
        throw MacAuthError::missingSession();
    }
    // The token of the first step (possibly just refreshed), not the loaded session's.
    onIdToken(*token);
    AuthLoginResult result = std::make_shared<AuthSession>(*session);
    co_return result;
}

QCoro::Task<void> MacConvexAuthProvider::logout() {
    return logoutWith(m_sessionStore, m_authAPI);
}

QCoro::Task<void> MacConvexAuthProvider::logoutWith(std::shared_ptr<AuthSessionStoring> store,
                                                    std::shared_ptr<AuthAPIClient> authAPI) {
    const std::optional<AuthSession> session = co_await store->load();
    if (!session) {
        co_return;
    }
    co_await store->clear();
    const QString refreshToken = session->refreshToken.trimmed();
    if (refreshToken.isEmpty() || !authAPI) {
        co_return;
    }
    try {
        co_await authAPI->logout(refreshToken);
    } catch (...) {
        // The local session is gone already; the server's refresh session simply expires.
    }
}

QString MacConvexAuthProvider::extractIdToken(const AuthLoginResult& result) const {
    const auto stored = session(result);
    return stored ? stored->accessToken.trimmed() : QString();
}

} // namespace vesk
