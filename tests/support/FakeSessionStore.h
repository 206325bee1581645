#pragma once
// A session store for other subsystems' tests: scripted session and tokens, counts of the
// calls, and forced refreshes that can be held and released to make races deterministic.
//
//   FakeSessionStore store;
//   store.setSession(session);               // what load() answers
//   store.setAccessToken("tok-1");           // accessToken(allowCached)
//   store.scriptRefreshes({"tok-2", std::nullopt}); // successive forceRefresh answers
//   store.holdRefreshes();                   // forceRefresh waits ...
//   store.releaseRefreshes();                // ... until here
//   store.holdLoads();                       // load() reads now, answers ...
//   store.releaseLoads();                    // ... here
//
// A forced refresh that answers a token also makes it the current access token. clear()
// drops the session and the token and publishes cleared; save() stores and publishes saved.

#include "VeskAPI/auth/AuthSessionStoring.h"
#include "platform/foundation/async/OneShot.h"

#include <QList>

#include <deque>
#include <optional>

namespace vesk::test {

class FakeSessionStore final : public AuthSessionStoring {
public:
    FakeSessionStore() = default;
    explicit FakeSessionStore(std::optional<AuthSession> session) { setSession(std::move(session)); }

    // Also sets the access token to the session's token (trimmed), or none.
    void setSession(std::optional<AuthSession> session);
    void setAccessToken(std::optional<QString> token) { m_accessToken = std::move(token); }
    // Answers of successive forced refreshes; when used up, forced refreshes answer
    // refreshedTokenFallback (none unless set).
    void scriptRefreshes(QList<std::optional<QString>> answers);
    void setRefreshedTokenFallback(std::optional<QString> token) { m_refreshFallback = std::move(token); }
    // The session refreshSession() answers; none makes it throw AuthAPIError 401.
    void setRefreshSessionResult(std::optional<AuthSession> session) {
        m_refreshSessionResult = std::move(session);
    }
    // save() and saveAuthResponse() throw this error while set.
    void failSaves(bool fail) { m_failSaves = fail; }

    void holdRefreshes() { m_holding = true; }
    // Lets every held refresh go on, in arrival order, and stops holding.
    void releaseRefreshes();
    int heldRefreshCount() const { return static_cast<int>(m_held.size()); }
    // load() reads the session when called and answers it once released.
    void holdLoads() { m_holdingLoads = true; }
    void releaseLoads();
    int heldLoadCount() const { return static_cast<int>(m_heldLoads.size()); }

    const std::optional<AuthSession>& session() const { return m_session; }
    int loadCount() const { return m_loadCount; }
    int clearCount() const { return m_clearCount; }
    int saveCount() const { return m_saveCount; }
    int accessTokenCount(bool forceRefresh) const { return forceRefresh ? m_forcedCount : m_plainCount; }
    int refreshSessionCount() const { return m_refreshSessionCount; }
    int updateCachedUserCount() const { return m_updateCount; }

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

private:
    void publish(const SessionUpdateEvent& event);

    std::optional<AuthSession> m_session;
    std::optional<QString> m_accessToken;
    std::deque<std::optional<QString>> m_refreshAnswers;
    std::optional<QString> m_refreshFallback;
    std::optional<AuthSession> m_refreshSessionResult;
    bool m_failSaves = false;
    bool m_holding = false;
    std::deque<OneShot<void>> m_held;
    bool m_holdingLoads = false;
    std::deque<OneShot<void>> m_heldLoads;
    QList<AsyncStream<SessionUpdateEvent>::Continuation> m_listeners;
    int m_loadCount = 0;
    int m_clearCount = 0;
    int m_saveCount = 0;
    int m_plainCount = 0;
    int m_forcedCount = 0;
    int m_refreshSessionCount = 0;
    int m_updateCount = 0;
};

} // namespace vesk::test
