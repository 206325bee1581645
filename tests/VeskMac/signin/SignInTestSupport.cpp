/*
 * Builds the canned sessions, users and responses the sign-in tests use, and wires a SessionModel
 * to the fixture's fakes. The model's hooks capture the fixture, so a model has to be destroyed
 * before it; the destructor then turns the event loop for tasks left behind. Stream continuations,
 * error reports and sign-in counts collect in the fixture's members for a test to drive or read.
 */
#include "tests/VeskMac/signin/SignInTestSupport.h"

#include "VeskAPI/telemetry/AnalyticsService.h"

#include <QCoreApplication>

namespace vesk::test {

AuthSession makeSession(const QString& userId) {
    AuthSession session;
    session.accessToken = QStringLiteral("SECRET-access-") + userId;
    // The outer spaces belong to the value: user-1 gets a token that starts and ends with a space,
    // so trimming it anywhere changes what a test sees.
    session.refreshToken = QStringLiteral(" SECRET-refresh-") + userId + u' ';
    session.expiresAt = Instant::now() + 3600;
    session.userId = userId;
    session.userEmail = userId + QStringLiteral("@example.com");
    session.userFirstName = QStringLiteral(" Ada ");
    session.userLastName = QStringLiteral("Lovelace");
    return session;
}

AuthResponse makeResponse(const QString& userId) {
    AuthResponse response;
    response.accessToken = QStringLiteral("SECRET-access-new");
    response.refreshToken = QStringLiteral("SECRET-refresh-new");
    response.refreshSessionId = QStringLiteral("SECRET-refresh-session");
    response.expiresIn = 3600;
    response.user = makeUser(userId);
    return response;
}

AuthUser makeUser(const QString& id, qint64 processed) {
    AuthUser user;
    user.id = id;
    user.email = id + QStringLiteral("@example.com");
    user.createdAt = processed;
    return user;
}

SessionFixture::SessionFixture()
    : preferences(Preferences::atPath(home.config() + QStringLiteral("/preferences.json"))) {}

// The models are gone by now; their cancelled tasks wind down on the next turns of the loop.
SessionFixture::~SessionFixture() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

std::unique_ptr<SessionModel> SessionFixture::makeModel() {
    SessionDependencies dependencies;
    dependencies.sessionStore = store;
    dependencies.authAPI = authAPI;
    dependencies.convexClient = realtime;
    // Each call opens a separate stream and keeps its continuation, so userStream() drives the
    // newest one and must not be used before the model has asked for a stream.
    dependencies.streamCurrentUser = [this] {
        auto [continuation, stream] = makeStream<AuthUser>();
        userStreams.append(continuation);
        return std::move(stream);
    };
    dependencies.reportError = [this](const std::exception_ptr& error, const QString& area,
                                      SentryBootstrap::DiagnosticsLevel level, const QVariantMap& context) {
        reports.append({describe(error), area, level, context});
    };
    auto model = std::make_unique<SessionModel>(std::move(dependencies), preferences, analyticsService);
    model->onSignedIn = [this](const Account& account) {
        ++signedInCount;
        signedInAccounts.append(account);
    };
    model->onSignedOut = [this] { ++signedOutCount; };
    return model;
}

} // namespace vesk::test
