#pragma once
// The single door to the signed-in session: storage through SessionPersisting, the token cache,
// the process-wide refresh coordination, and the decision when a stored token may be used,
// when it must be refreshed and when a broken session is removed. Main thread only.
//
// Every token it hands out is trimmed. A session is removed only when it is broken (blank
// access token while fresh, blank refresh token when a refresh is needed) or when the auth
// server answered its refresh with 400 or 401 and nothing newer was stored meanwhile; each
// such removal sends "auth forced_sign_out".

#include "VeskAPI/auth/AccessTokenCache.h"
#include "VeskAPI/auth/AuthAPI.h"
#include "VeskAPI/auth/AuthSessionStoring.h"
#include "VeskAPI/auth/RefreshCoordinator.h"
#include "VeskAPI/auth/SessionPersisting.h"

#include <exception>
#include <functional>
#include <memory>

namespace vesk {

class AuthSessionStoreService final : public AuthSessionStoring {
public:
    using EnvironmentID = std::function<QString()>;

    struct RefreshFailureOutcome {
        bool shouldClear = false;
        bool sessionChanged = false;
        std::optional<QString> token;
    };

    // environmentID defaults to the id of the current backend environment.
    AuthSessionStoreService(std::shared_ptr<AuthAPIClient> authAPI,
                            std::shared_ptr<SessionPersisting> sessionPersistence,
                            EnvironmentID environmentID = {});
    ~AuthSessionStoreService() override;

    QCoro::Task<void> save(AuthSession session) override;
    QCoro::Task<std::optional<AuthSession>> load() override;
    QCoro::Task<void> clear() override;
    AsyncStream<SessionUpdateEvent> sessionUpdates() override;
    QCoro::Task<AuthSession> saveAuthResponse(AuthResponse response, std::optional<QString> userFirstName,
                                              std::optional<QString> userLastName) override;
    QCoro::Task<std::optional<AuthSession>>
    updateCachedUser(QString expectedUserID, std::optional<QString> email, std::optional<QString> firstName,
                     std::optional<QString> lastName, std::optional<bool> isAdmin) override;
    QCoro::Task<std::optional<QString>> accessToken(AccessTokenPolicy policy) override;
    QCoro::Task<AuthSession> refreshSession(QString refreshToken) override;

    const AccessTokenCache& accessTokenCache() const { return m_state->cache; }

    // The failure tables, as plain functions over the error.
    static bool shouldClearSession(const std::exception_ptr& error);
    static QString refreshFailureBreadcrumbMessage(const std::exception_ptr& error);
    static AuthDiagnostics::Properties refreshFailureProperties(const std::exception_ptr& error,
                                                                bool shouldClear, bool sessionChanged);
    static AuthDiagnostics::Properties refreshContextProperties(std::optional<bool> forceRefresh,
                                                                std::optional<bool> isExpired);

    // Shared with the refresh flights, which may outlive a call.
    struct State {
        std::shared_ptr<AuthAPIClient> authAPI;
        std::shared_ptr<SessionPersisting> persistence;
        EnvironmentID environmentID;
        AccessTokenCache cache;
    };

private:
    // The steps hold the state, not the service: a call may outlive the object it began on.
    static QCoro::Task<AuthSession> performRefresh(std::shared_ptr<State> state, QString refreshToken);
    static QCoro::Task<AuthSession> requestRefresh(std::shared_ptr<State> state, AuthSession session,
                                                   AuthDiagnostics::Properties properties);
    static QCoro::Task<std::optional<QString>>
    refreshAccessToken(std::shared_ptr<State> state, AuthSession session, bool forceRefresh, bool isExpired);
    static QCoro::Task<RefreshFailureOutcome>
    resolveRefreshFailure(std::shared_ptr<State> state, std::exception_ptr error, AuthSession session);
    static QCoro::Task<std::optional<RefreshFailureOutcome>>
    newerStoredSessionOutcome(std::shared_ptr<State> state, AuthSession session);
    static QCoro::Task<bool> clearIfStillCurrent(std::shared_ptr<State> state, AuthSession session);
    static QCoro::Task<void> forcedClear(std::shared_ptr<State> state, AuthSession session, QString reason,
                                         QString logLine, AuthDiagnostics::Properties extra,
                                         AuthDiagnostics::Properties breadcrumbData);

    std::shared_ptr<State> m_state;
};

} // namespace vesk
