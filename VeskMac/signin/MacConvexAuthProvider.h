#pragma once
// The realtime client's auth provider for the program. It never shows anything: the sign-in
// flows store a session first; the provider hands its access token to the client and, on
// logout, drops the stored session. No mutable state, so any of the client's tasks may call it.
//
// The login result is a std::shared_ptr<AuthSession> behind the client's opaque pointer.

#include "VeskAPI/auth/AuthSession.h"
#include "platform/convex/AuthProvider.h"

#include <memory>

namespace vesk {

class AuthAPIClient;
class AuthSessionStoring;

class MacConvexAuthProvider final : public AuthProvider {
public:
    MacConvexAuthProvider(std::shared_ptr<AuthSessionStoring> sessionStore,
                          std::shared_ptr<AuthAPIClient> authAPI);

    // Both throw MacAuthError::missingSession, after passing none to the callback.
    QCoro::Task<AuthLoginResult> login(IdTokenCallback onIdToken) override;
    QCoro::Task<AuthLoginResult> loginFromCache(IdTokenCallback onIdToken) override;
    // Clears the stored session, then ends its refresh session at the server; never fails.
    QCoro::Task<void> logout() override;
    // The session's access token, trimmed.
    QString extractIdToken(const AuthLoginResult& result) const override;

    static std::shared_ptr<AuthSession> session(const AuthLoginResult& result) {
        return std::static_pointer_cast<AuthSession>(result);
    }

private:
    static QCoro::Task<AuthLoginResult> loadStoredSession(std::shared_ptr<AuthSessionStoring> store,
                                                          IdTokenCallback onIdToken);
    static QCoro::Task<void> logoutWith(std::shared_ptr<AuthSessionStoring> store,
                                        std::shared_ptr<AuthAPIClient> authAPI);

    std::shared_ptr<AuthSessionStoring> m_sessionStore;
    std::shared_ptr<AuthAPIClient> m_authAPI;
};

} // namespace vesk
