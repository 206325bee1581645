#pragma once
// What the sign-in tests share: a recording auth-server client, a session maker, and a
// fixture wiring a SessionModel to the fakes (session store, realtime client, a current-user
// stream the test drives, recording analytics, log and reports, preferences in a temporary home).

#include "VeskAPI/auth/AuthAPI.h"
#include "VeskAPI/auth/AuthAPIError.h"
#include "VeskAPI/auth/AuthSession.h"
#include "VeskMac/signin/SessionModel.h"
#include "platform/foundation/async/OneShot.h"
#include "tests/support/FakeRealtimeClient.h"
#include "tests/support/FakeSessionStore.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/RecordingLogBackend.h"
#include "tests/support/TemporaryXdgHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace vesk::test {

class RecordingAuthAPIClient final : public AuthAPIClient {
public:
    QCoro::Task<AuthResponse> signInWithApple(QString, std::optional<QString>, QString,
                                              std::optional<QString>, std::optional<QString>) override {
        co_return unused();
    }
    QCoro::Task<AuthResponse> signInWithGoogle(QString, std::optional<QString>,
                                               std::optional<QString>) override {
        co_return unused();
    }
    QCoro::Task<AuthResponse> refresh(QString) override { co_return unused(); }
    QCoro::Task<void> logout(QString refreshToken) override {
        logouts.append(refreshToken);
        if (failLogout) {
            throw UrlError(UrlError::CannotConnectToHost);
        }
        co_return;
    }

    QStringList logouts;
    bool failLogout = false;

private:
    // The sign-in tests pass their own operations; these calls are not made.
    static AuthResponse unused() { throw AuthAPIError::invalidResponse(); }
};

AuthSession makeSession(const QString& userId = QStringLiteral("user-1"));
AuthResponse makeResponse(const QString& userId = QStringLiteral("user-1"));
AuthUser makeUser(const QString& id = QStringLiteral("user-1"), qint64 processed = 3);

struct ReportedError {
    QString description;
    QString area;
    SentryBootstrap::DiagnosticsLevel level;
    QVariantMap context;
};

class SessionFixture : public ::testing::Test {
protected:
    SessionFixture();
    ~SessionFixture() override;

    // A model over the fakes; every stream it asks for is a new one the test can drive.
    std::unique_ptr<SessionModel> makeModel();
    // The continuation of the latest current-user stream.
    AsyncStream<AuthUser>::Continuation& userStream() { return userStreams.last(); }

    TemporaryXdgHome home;
    ScopedRecordingLog log;
    AnalyticsService analyticsService{switchedOffAnalytics()};
    RecordingAnalytics analytics{analyticsService};
    std::shared_ptr<FakeSessionStore> store = std::make_shared<FakeSessionStore>();
    std::shared_ptr<RecordingAuthAPIClient> authAPI = std::make_shared<RecordingAuthAPIClient>();
    std::shared_ptr<FakeRealtimeClient> realtime = std::make_shared<FakeRealtimeClient>();
    QList<AsyncStream<AuthUser>::Continuation> userStreams;
    QList<ReportedError> reports;
    Preferences preferences;
    int signedInCount = 0;
    int signedOutCount = 0;
    QList<Account> signedInAccounts;
};

} // namespace vesk::test
