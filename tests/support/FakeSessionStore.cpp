#include "tests/support/FakeSessionStore.h"

#include "VeskAPI/auth/AuthAPIError.h"
#include "platform/foundation/Text.h"

namespace vesk::test {

void FakeSessionStore::setSession(std::optional<AuthSession> session) {
    m_session = std::move(session);
    if (m_session && !text::isBlank(m_session->accessToken)) {
        m_accessToken = text::trimmed(m_session->accessToken);
    } else {
        m_accessToken.reset();
    }
}

void FakeSessionStore::scriptRefreshes(QList<std::optional<QString>> answers) {
    m_refreshAnswers.assign(answers.begin(), answers.end());
}

void FakeSessionStore::releaseRefreshes() {
    m_holding = false;
    for (auto& waiter : std::exchange(m_held, {})) {
        waiter.resume();
    }
}

void FakeSessionStore::releaseLoads() {
    m_holdingLoads = false;
    for (auto& waiter : std::exchange(m_heldLoads, {})) {
        waiter.resume();
    }
}

void FakeSessionStore::publish(const SessionUpdateEvent& event) {
    QList<AsyncStream<SessionUpdateEvent>::Continuation> open;
    for (const auto& listener : m_listeners) {
        if (listener.yield(event)) {
            open.append(listener);
        }
    }
    m_listeners = open;
}

QCoro::Task<void> FakeSessionStore::save(AuthSession session) {
    ++m_saveCount;
    if (m_failSaves) {
        throw AuthAPIError::missingSession();
    }
    setSession(session);
    publish(SessionUpdateEvent::saved(std::move(session)));
    co_return;
}

QCoro::Task<std::optional<AuthSession>> FakeSessionStore::load() {
    ++m_loadCount;
    std::optional<AuthSession> session = m_session;
    if (m_holdingLoads) {
        const OneShot<void> held;
        m_heldLoads.push_back(held);
        co_await held;
    }
    co_return session;
}

QCoro::Task<void> FakeSessionStore::clear() {
    ++m_clearCount;
    m_session.reset();
    m_accessToken.reset();
    publish(SessionUpdateEvent::cleared());
    co_return;
}

AsyncStream<SessionUpdateEvent> FakeSessionStore::sessionUpdates() {
    auto [continuation, stream] = makeStream<SessionUpdateEvent>();
    m_listeners.append(continuation);
    return std::move(stream);
}

QCoro::Task<AuthSession> FakeSessionStore::saveAuthResponse(AuthResponse response,
                                                            std::optional<QString> userFirstName,
                                                            std::optional<QString> userLastName) {
    AuthSession session = response.toSession(Instant::now(), userFirstName, userLastName);
    co_await save(session);
    co_return session;
}

QCoro::Task<std::optional<AuthSession>> FakeSessionStore::updateCachedUser(QString expectedUserID,
                                                                           std::optional<QString> email,
                                                                           std::optional<QString> firstName,
                                                                           std::optional<QString> lastName,
                                                                           std::optional<bool> isAdmin) {
    ++m_updateCount;
    if (!m_session || m_session->userId != expectedUserID) {
        co_return std::nullopt;
    }
    m_session = m_session->updatingUser(email, firstName, lastName, isAdmin);
    // A copy: QCoro moves from any lvalue handed to co_return.
    co_return std::optional<AuthSession>(m_session);
}

QCoro::Task<std::optional<QString>> FakeSessionStore::accessToken(AccessTokenPolicy policy) {
    if (policy == AccessTokenPolicy::allowCached) {
        ++m_plainCount;
        co_return std::optional<QString>(m_accessToken);
    }
    ++m_forcedCount;
    if (m_holding) {
        OneShot<void> gate;
        m_held.push_back(gate);
        co_await gate;
    }
    std::optional<QString> answer = m_refreshFallback;
    if (!m_refreshAnswers.empty()) {
        answer = m_refreshAnswers.front();
        m_refreshAnswers.pop_front();
    }
    if (answer) {
        m_accessToken = answer;
    }
    co_return answer;
}

QCoro::Task<AuthSession> FakeSessionStore::refreshSession(QString refreshToken) {
    Q_UNUSED(refreshToken);
    ++m_refreshSessionCount;
    if (!m_refreshSessionResult) {
        throw AuthAPIError::requestFailed(401, QStringLiteral("Unauthorized"));
    }
    co_await save(*m_refreshSessionResult);
    co_return AuthSession(*m_refreshSessionResult);
}

} // namespace vesk::test
