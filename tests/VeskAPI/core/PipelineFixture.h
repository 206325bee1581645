/*
 * Builds a signed-in request client whose collaborators are all observable, so a test can script
 * backend answers, run a request and inspect every side effect. The free functions supply a
 * session, error payloads and a minimal decoder; PipelineTest wires them to the client and starts
 * in the authenticated state. Members depend on one another in declaration order.
 */
#pragma once
// What the pipeline tests share: a fake realtime client, a fake session store holding a
// session whose tokens read "SECRET…", a controllable clock, and recording sinks for the
// log, breadcrumbs, captures and analytics events.

#include "VeskAPI/auth/AuthSessionStoring.h"
#include "VeskAPI/core/ConvexRemmetClient.h"
#include "platform/convex/ConvexClientError.h"
#include "tests/support/ControllableClock.h"
#include "tests/support/FakeRealtimeClient.h"
#include "tests/support/FakeSessionStore.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/RecordingErrorReporter.h"
#include "tests/support/RecordingLogBackend.h"
#include "tests/support/RunTask.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vesk::test {

inline AuthSession secretSession(Instant now) {
    AuthSession session;
    session.accessToken = QStringLiteral("SECRET-access-token");
    session.refreshToken = QStringLiteral("SECRET-refresh-token");
    // The surrounding spaces are deliberate: the sign-out test expects the reported id as "rs-42",
    // which shows that it gets trimmed.
    session.refreshSessionId = QStringLiteral(" rs-42 ");
    // The access token lasts one hour from now and the refresh token three days, 259200 seconds,
    // which places the latter in the "under_7d" bucket.
    session.expiresAt = Instant(now.secondsSince1970() + 3600);
    session.refreshExpiresAt = Instant(now.secondsSince1970() + 3 * 86400);
    session.userId = QStringLiteral("user-1");
    return session;
}

inline QString payloadText(int status) {
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("statusCode"), status},
                                  {QStringLiteral("internalMessage"), QStringLiteral("nope")},
                                  {QStringLiteral("userDisplayMessage"), QStringLiteral("Please sign in.")}})
            .toJson(QJsonDocument::Compact));
}

// Wraps the payload as an application error, so the status travels inside the error's JSON text:
// backendError(401) carries "statusCode":401.
inline ConvexClientError backendError(int status) {
    return ConvexClientError::application(payloadText(status));
}

// Demands a real boolean; an answer such as {"ok":1} throws a type mismatch.
inline bool decodeOk(const JsonObjectReader& reader) {
    return reader.required<bool>("ok");
}

class PipelineTest : public ::testing::Test {
protected:
    PipelineTest() {
        // With auth already bound, requests skip the cached login. Tests of binding switch to
        // unauthenticated themselves.
        realtime->setAuthState(AuthState::authenticated(std::make_shared<int>(1)));
        client.setClock(clock);
    }

    // Without a level, returns the messages of all levels, in the order written.
    QStringList lines(std::optional<LogLevel> level = std::nullopt) {
        return log->messages(u"ConvexRemmetClient", level);
    }

    // The order matters: the recorders are in place before the client exists, and the clock must
    // precede the store, whose session expiry is computed from clock->now().
    ScopedRecordingLog log;
    RecordingErrorReporter reporter;
    RecordingAnalytics analytics{AnalyticsService::shared()};
    std::shared_ptr<ControllableClock> clock = std::make_shared<ControllableClock>();
    std::shared_ptr<FakeRealtimeClient> realtime = std::make_shared<FakeRealtimeClient>();
    std::shared_ptr<FakeSessionStore> store = std::make_shared<FakeSessionStore>(secretSession(clock->now()));
    ConvexRemmetClient client{std::static_pointer_cast<RealtimeClient>(realtime),
                              std::static_pointer_cast<AuthSessionStoring>(store)};
};

} // namespace vesk::test
