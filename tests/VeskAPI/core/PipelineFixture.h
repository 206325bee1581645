#pragma once
// What the pipeline tests share: a fake realtime client, a fake session store holding a
// session whose tokens read "SECRET…", a controllable clock, and recording sinks for the
// log, breadcrumbs, captures and analytics events.

#include "VeskAPI/auth/AuthSessionStoring.h"
#include "VeskAPI/core/ConvexRemmetClient.h"
#include "platform/convex/ConvexClientError.h"
#include "tests/support/ControllableClock.h"
#include "tests/support/FakeRealtimeClient.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/RecordingErrorReporter.h"
#include "tests/support/RecordingLogBackend.h"
#include "tests/support/RunTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vesk::test {

inline AuthSession secretSession(Instant now) {
    AuthSession session;
    session.accessToken = QStringLiteral("SECRET-access-token");
    session.refreshToken = QStringLiteral("SECRET-refresh-token");
    session.refreshSessionId = QStringLiteral(" rs-42 ");
    session.expiresAt = Instant(now.secondsSince1970() + 3600);
    session.refreshExpiresAt = Instant(now.secondsSince1970() + 3 * 86400);
    session.userId = QStringLiteral("user-1");
    return session;
}

// The session store the pipelines read: load, clear and forced refreshes, with counts.
// (The shared FakeSessionStore answers load() with `co_return m_session;`, which QCoro 0.8
// moves from, so a second load() sees emptied fields; this one returns copies.)
class PipelineSessionStore final : public AuthSessionStoring {
public:
    explicit PipelineSessionStore(std::optional<AuthSession> session) : m_session(std::move(session)) {}

    void setSession(std::optional<AuthSession> session) { m_session = std::move(session); }
    void scriptRefreshes(QList<std::optional<QString>> answers) { m_refreshes = std::move(answers); }
    const std::optional<AuthSession>& session() const { return m_session; }
    int clearCount() const { return m_clearCount; }
    int accessTokenCount(bool forceRefresh) const { return forceRefresh ? m_forcedCount : 0; }

    QCoro::Task<void> save(AuthSession session) override {
        m_session = std::move(session);
        co_return;
    }
    QCoro::Task<std::optional<AuthSession>> load() override {
        const std::optional<AuthSession> copy = m_session;
        co_return copy;
    }
    QCoro::Task<void> clear() override {
        ++m_clearCount;
        m_session.reset();
        co_return;
    }
    AsyncStream<SessionUpdateEvent> sessionUpdates() override {
        return makeStream<SessionUpdateEvent>().second;
    }
    QCoro::Task<AuthSession> saveAuthResponse(AuthResponse, std::optional<QString>,
                                              std::optional<QString>) override {
        throw ConvexClientError::internal(QStringLiteral("not used"));
        co_return AuthSession();
    }
    QCoro::Task<std::optional<AuthSession>> updateCachedUser(QString, std::optional<QString>,
                                                             std::optional<QString>, std::optional<QString>,
                                                             std::optional<bool>) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> accessToken(bool forceRefresh) override {
        if (!forceRefresh) {
            co_return std::optional<QString>(m_session ? std::optional<QString>(m_session->accessToken)
                                                       : std::nullopt);
        }
        ++m_forcedCount;
        std::optional<QString> answer;
        if (!m_refreshes.isEmpty()) {
            answer = m_refreshes.takeFirst();
        }
        co_return answer;
    }
    QCoro::Task<AuthSession> refreshSession(QString) override {
        throw ConvexClientError::internal(QStringLiteral("not used"));
        co_return AuthSession();
    }

private:
    std::optional<AuthSession> m_session;
    QList<std::optional<QString>> m_refreshes;
    int m_clearCount = 0;
    int m_forcedCount = 0;
};

inline QString payloadText(int status) {
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("statusCode"), status},
                                  {QStringLiteral("internalMessage"), QStringLiteral("nope")},
                                  {QStringLiteral("userDisplayMessage"), QStringLiteral("Please sign in.")}})
            .toJson(QJsonDocument::Compact));
}

inline ConvexClientError backendError(int status) {
    return ConvexClientError::application(payloadText(status));
}

// Spins the event loop until done() holds (at most two seconds).
template <typename F> bool spinUntil(F done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

inline bool decodeOk(const JsonObjectReader& reader) {
    return reader.required<bool>("ok");
}

class PipelineTest : public ::testing::Test {
protected:
    PipelineTest() {
        realtime->setAuthState(AuthState::authenticated(std::make_shared<int>(1)));
        client.setClock(clock);
    }

    QStringList lines(std::optional<LogLevel> level = std::nullopt) {
        QStringList result;
        for (const auto& entry : log->entries()) {
            if (entry.category == QLatin1StringView("ConvexRemmetClient") &&
                (!level || entry.level == *level)) {
                result.append(entry.message);
            }
        }
        return result;
    }

    ScopedRecordingLog log;
    RecordingErrorReporter reporter;
    RecordingAnalytics analytics;
    std::shared_ptr<ControllableClock> clock = std::make_shared<ControllableClock>();
    std::shared_ptr<FakeRealtimeClient> realtime = std::make_shared<FakeRealtimeClient>();
    std::shared_ptr<PipelineSessionStore> store =
        std::make_shared<PipelineSessionStore>(secretSession(clock->now()));
    ConvexRemmetClient client{std::static_pointer_cast<RealtimeClient>(realtime),
                              std::static_pointer_cast<AuthSessionStoring>(store)};
};

} // namespace vesk::test
