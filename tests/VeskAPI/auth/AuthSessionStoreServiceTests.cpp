#include "VeskAPI/auth/AuthSessionStoreService.h"

#include "VeskAPI/auth/AuthAPIError.h"
#include "VeskAPI/auth/KeychainSessionStore.h"
#include "platform/foundation/async/SleepFor.h"
#include "platform/keychain/KeychainBackend.h"
#include "tests/VeskAPI/auth/AuthTestSupport.h"
#include "tests/support/FakeAuthServer.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/RecordingErrorReporter.h"
#include "tests/support/RunTask.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vesk {
namespace {

using test::FakeAuthServer;
using test::FakeHttpReply;
using test::makeTestSession;
using E = FakeAuthServer::Endpoint;

// Lets the event loop run until the server holds a request.
QCoro::Task<void> untilHeld(FakeAuthServer& server) {
    while (server.http().heldCount() == 0) {
        co_await sleepFor(std::chrono::milliseconds(1));
    }
}

class AuthSessionStoreServiceTest : public test::KeychainFixture {
protected:
    void SetUp() override {
        KeychainFixture::SetUp();
        persistence = std::make_shared<KeychainSessionStore>(QStringLiteral("example.vesk.session"),
                                                             QStringLiteral("session."),
                                                             [this] { return environment; });
        service =
            std::make_unique<AuthSessionStoreService>(std::make_shared<AuthAPIClientLive>(server.endpoint()),
                                                      persistence, [this] { return environment; });
    }

    void store(const AuthSession& session) { test::runTask(persistence->save(session)); }
    std::optional<AuthSession> stored() { return test::runTask(persistence->load()); }
    std::optional<QString> token(AccessTokenPolicy policy) {
        return test::runTask(service->accessToken(policy));
    }

    // Everything that leaves the process or reaches the log, as one text.
    QString everythingSent() const {
        QStringList parts{allLogText()};
        for (const auto& event : analytics.events()) {
            parts.append(
                event.name +
                QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(event.properties)).toJson()));
        }
        for (const auto& crumb : reporter.breadcrumbs()) {
            parts.append(
                crumb.message +
                QString::fromUtf8(
                    QJsonDocument(QJsonObject::fromVariantMap(crumb.data.value_or(QVariantMap()))).toJson()));
        }
        for (const auto& capture : reporter.captures()) {
            parts.append(capture.message);
            for (const auto& context : capture.scope.contexts()) {
                parts.append(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(context)).toJson()));
            }
            parts.append(QStringList(capture.scope.tags().values()).join(u' '));
        }
        return parts.join(u'\n');
    }

    int forcedSignOuts() const {
        return static_cast<int>(analytics.events(QStringLiteral("auth forced_sign_out")).size());
    }

    QString environment = QStringLiteral("prod");
    FakeAuthServer server;
    test::RecordingAnalytics analytics{AnalyticsService::shared()};
    test::RecordingErrorReporter reporter;
    std::shared_ptr<KeychainSessionStore> persistence;
    std::unique_ptr<AuthSessionStoreService> service;
};

TEST_F(AuthSessionStoreServiceTest, NothingStored) {
    EXPECT_FALSE(token(AccessTokenPolicy::allowCached).has_value());
    EXPECT_TRUE(
        log->backend().messages().contains(QStringLiteral("Access token requested with no session.")));
    EXPECT_EQ(forcedSignOuts(), 0);
}

TEST_F(AuthSessionStoreServiceTest, FreshTokenIsTrimmedCachedAndServedWithoutStorage) {
    AuthSession session = makeTestSession();
    session.accessToken = QStringLiteral("  SECRET-access-1\n");
    store(session);
    EXPECT_EQ(token(AccessTokenPolicy::allowCached), QStringLiteral("SECRET-access-1"));
    // Removed behind the service's back: the cache still answers.
    keychain->remove(
        keychain::ItemKey{QStringLiteral("example.vesk.session"), QStringLiteral("session.prod"), {}});
    EXPECT_EQ(token(AccessTokenPolicy::allowCached), QStringLiteral("SECRET-access-1"));
    EXPECT_EQ(server.requestCount(E::refresh), 0);
    // The routine reads are info lines: the journal keeps them.
    const QStringList info = log->backend().messages(LogLevel::info);
    EXPECT_EQ(info.filter(QStringLiteral("Access token requested (env=prod expiresAt=")).size(), 1)
        << info.join(u'\n').toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Access token ready; length=15.")))
        << info.join(u'\n').toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Access token served from in-process cache; length=15.")));
    test::runTask(service->clear());
    EXPECT_FALSE(token(AccessTokenPolicy::allowCached).has_value());
}

TEST_F(AuthSessionStoreServiceTest, ForcedRefreshAlwaysRefreshesAndStoresTheNewPair) {
    store(makeTestSession());
    EXPECT_EQ(token(AccessTokenPolicy::forceRefresh), QStringLiteral("access-2"));
    EXPECT_EQ(server.requestCount(E::refresh), 1);
    const auto body = QJsonDocument::fromJson(server.requests(E::refresh).first().body).object();
    EXPECT_EQ(body.value(QLatin1String("refresh_token")), QStringLiteral("SECRET-refresh-1"));
    EXPECT_EQ(stored()->refreshToken, QStringLiteral("refresh-2"));
    EXPECT_EQ(analytics.eventNames(), (QStringList{QStringLiteral("auth refresh_attempted"),
                                                   QStringLiteral("auth refresh_succeeded")}));
}

TEST_F(AuthSessionStoreServiceTest, TenConcurrentForcedCallersMakeOneRefreshRequest) {
    store(makeTestSession());
    server.enqueue(E::refresh,
                   FakeHttpReply::held(200, FakeAuthServer::tokenReply(QStringLiteral(" SECRET-new "),
                                                                       QStringLiteral("SECRET-refresh-2"))));
    QList<std::optional<QString>> answers;
    test::runTask([&]() -> QCoro::Task<void> {
        std::vector<QCoro::Task<std::optional<QString>>> callers;
        for (int i = 0; i < 10; ++i) {
            callers.push_back(service->accessToken(AccessTokenPolicy::forceRefresh));
        }
        co_await untilHeld(server);
        server.http().releaseHeld();
        for (auto& caller : callers) {
            answers.append(co_await caller);
        }
    });
    EXPECT_EQ(server.requestCount(E::refresh), 1);
    ASSERT_EQ(answers.size(), 10);
    for (const auto& answer : answers) {
        EXPECT_EQ(answer, QStringLiteral("SECRET-new"));
    }
    EXPECT_EQ(reporter.breadcrumbs(QStringLiteral("auth.refresh")).size() > 0, true);
    int joined = 0;
    int started = 0;
    for (const auto& crumb : reporter.breadcrumbs(QStringLiteral("auth.refresh"))) {
        joined += crumb.message == QLatin1String("Joining in-flight refresh.");
        started += crumb.message == QLatin1String("Starting process-wide refresh.");
    }
    EXPECT_EQ(started, 1);
    EXPECT_EQ(joined, 9);
    EXPECT_FALSE(everythingSent().contains(QStringLiteral("SECRET")));
}

TEST_F(AuthSessionStoreServiceTest, RejectedRefreshRemovesTheSessionOnce) {
    store(makeTestSession(QStringLiteral("user-123456789"), QStringLiteral("SECRET-refresh-1"), 300));
    server.enqueue(E::refresh,
                   FakeHttpReply::with(401, FakeAuthServer::errorBody(QStringLiteral("Expired"), 401)));
    auto updates = persistence->sessionUpdates();
    EXPECT_FALSE(token(AccessTokenPolicy::allowCached).has_value());
    EXPECT_FALSE(stored().has_value());
    EXPECT_EQ(forcedSignOuts(), 1);
    const auto event = analytics.events(QStringLiteral("auth forced_sign_out")).first().properties;
    EXPECT_EQ(event.value(QStringLiteral("reason")), QStringLiteral("refresh_unauthorized"));
    EXPECT_EQ(event.value(QStringLiteral("failure_stage")), QStringLiteral("refresh_failed"));
    EXPECT_EQ(event.value(QStringLiteral("status_code")), qint64(401));
    // Not the unexpected case: no error report.
    EXPECT_TRUE(reporter.captures().isEmpty());
    EXPECT_TRUE(
        log->backend()
            .messages(LogLevel::error)
            .contains(QStringLiteral("Refresh failed: Auth failed (401): Expired. Clearing session.")));
    const auto next = test::runTask(updates.next());
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->kind, SessionUpdateEvent::Case::cleared);
}

TEST_F(AuthSessionStoreServiceTest, RefreshOutlivesTheService) {
    // The refresh fails and clears the session after the service that asked for it is gone.
    store(makeTestSession());
    server.enqueue(E::refresh,
                   FakeHttpReply::held(401, FakeAuthServer::errorBody(QStringLiteral("Expired"), 401)));
    std::optional<QString> answer = QStringLiteral("unset");
    test::runTask([&]() -> QCoro::Task<void> {
        auto caller = service->accessToken(AccessTokenPolicy::forceRefresh);
        co_await untilHeld(server);
        service.reset();
        server.http().releaseHeld();
        answer = co_await caller;
    });
    EXPECT_FALSE(answer.has_value());
    EXPECT_FALSE(stored().has_value());
    EXPECT_EQ(forcedSignOuts(), 1);
}

TEST_F(AuthSessionStoreServiceTest, OtherRefreshFailuresKeepTheSession) {
    store(makeTestSession());
    server.enqueue(E::refresh, FakeHttpReply::with(500, QByteArrayLiteral("oops")));
    EXPECT_FALSE(token(AccessTokenPolicy::forceRefresh).has_value());
    EXPECT_TRUE(stored().has_value());
    EXPECT_EQ(forcedSignOuts(), 0);
    EXPECT_TRUE(log->backend()
                    .messages(LogLevel::error)
                    .last()
                    .endsWith(QStringLiteral("Keeping session for retry.")));
    const auto failed = analytics.events(QStringLiteral("auth refresh_failed")).first().properties;
    EXPECT_EQ(failed.value(QStringLiteral("reason")), QStringLiteral("refresh_http_error"));
    EXPECT_EQ(failed.value(QStringLiteral("should_clear")), false);
}

TEST_F(AuthSessionStoreServiceTest, RejectedRefreshAfterANewerSignInOfTheSameUserKeepsIt) {
    const AuthSession old = makeTestSession();
    store(old);
    server.enqueue(E::refresh, FakeHttpReply::held(401, FakeAuthServer::errorBody(QStringLiteral("x"), 401)));
    std::optional<QString> answer;
    AuthSession newer = makeTestSession(old.userId, QStringLiteral("SECRET-refresh-new"));
    newer.accessToken = QStringLiteral("SECRET-access-new");
    test::runTask([&]() -> QCoro::Task<void> {
        auto caller = service->accessToken(AccessTokenPolicy::forceRefresh);
        co_await untilHeld(server);
        co_await persistence->save(newer);
        server.http().releaseHeld();
        answer = co_await caller;
    });
    EXPECT_EQ(answer, QStringLiteral("SECRET-access-new"));
    EXPECT_EQ(stored(), newer);
    EXPECT_EQ(forcedSignOuts(), 0);
}

TEST_F(AuthSessionStoreServiceTest, RefreshFinishingAfterSignOutIsDiscarded) {
    store(makeTestSession());
    server.enqueue(E::refresh, FakeHttpReply::held(200, FakeAuthServer::tokenReply(QStringLiteral("a"),
                                                                                   QStringLiteral("b"))));
    std::optional<QString> answer;
    test::runTask([&]() -> QCoro::Task<void> {
        auto caller = service->accessToken(AccessTokenPolicy::forceRefresh);
        co_await untilHeld(server);
        co_await persistence->clear();
        server.http().releaseHeld();
        answer = co_await caller;
    });
    EXPECT_FALSE(answer.has_value());
    EXPECT_FALSE(stored().has_value());
    EXPECT_EQ(analytics.events(QStringLiteral("auth refresh_failed"))
                  .first()
                  .properties.value(QStringLiteral("error_type")),
              QStringLiteral("stale_session"));
}

TEST_F(AuthSessionStoreServiceTest, BrokenSessionsAreRemoved) {
    AuthSession blankAccess = makeTestSession();
    blankAccess.accessToken = QStringLiteral("   ");
    store(blankAccess);
    // Forced: the blank access token does not matter, the refresh does.
    EXPECT_EQ(token(AccessTokenPolicy::forceRefresh), QStringLiteral("access-2"));

    // Through the service, so the cache drops the refreshed token.
    test::runTask(service->save(blankAccess));
    EXPECT_FALSE(token(AccessTokenPolicy::allowCached).has_value());
    EXPECT_FALSE(stored().has_value());
    EXPECT_EQ(analytics.events(QStringLiteral("auth forced_sign_out"))
                  .last()
                  .properties.value(QStringLiteral("reason")),
              QStringLiteral("missing_access_token"));

    store(makeTestSession(QStringLiteral("u"), QStringLiteral(" "), 300));
    EXPECT_FALSE(token(AccessTokenPolicy::allowCached).has_value());
    EXPECT_FALSE(stored().has_value());
    EXPECT_EQ(analytics.events(QStringLiteral("auth forced_sign_out"))
                  .last()
                  .properties.value(QStringLiteral("reason")),
              QStringLiteral("missing_refresh_token"));
    EXPECT_EQ(server.requestCount(E::refresh), 1);
}

TEST_F(AuthSessionStoreServiceTest, RefreshWithoutUserRecordKeepsTheStoredIdentity) {
    AuthSession session = makeTestSession();
    session.userEmail = QStringLiteral("a@b.example");
    session.isAdmin = true;
    session.userFirstName = QStringLiteral("Ann");
    store(session);
    server.enqueue(E::refresh, FakeHttpReply::with(200, FakeAuthServer::tokenReply(QStringLiteral("n"),
                                                                                   QStringLiteral("r2"), 3600,
                                                                                   QByteArray())));
    EXPECT_EQ(token(AccessTokenPolicy::forceRefresh), QStringLiteral("n"));
    const auto now = stored();
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->userId, session.userId);
    EXPECT_EQ(now->userEmail, session.userEmail);
    EXPECT_TRUE(now->isAdmin);
    EXPECT_EQ(now->userFirstName, QStringLiteral("Ann"));
}

TEST_F(AuthSessionStoreServiceTest, SaveAuthResponseRules) {
    AuthResponse missing;
    missing.accessToken = QStringLiteral("a");
    missing.refreshToken = QStringLiteral("r");
    EXPECT_THROW(test::runTask(service->saveAuthResponse(missing, std::nullopt, std::nullopt)), AuthAPIError);
    EXPECT_FALSE(stored().has_value());

    AuthResponse response = AuthResponse::fromJson(
        FakeAuthServer::tokenReply(QStringLiteral("a"), QStringLiteral("r"), 3600,
                                   QByteArrayLiteral("{\"id\":\"u1\",\"first_name\":\"Own\"}")));
    const AuthSession saved =
        test::runTask(service->saveAuthResponse(response, QStringLiteral("Given"), QStringLiteral("Last")));
    EXPECT_EQ(saved.userFirstName, QStringLiteral("Own"));
    EXPECT_EQ(saved.userLastName, QStringLiteral("Last"));
    EXPECT_EQ(stored(), saved);
    EXPECT_EQ(token(AccessTokenPolicy::allowCached), QStringLiteral("a"));
}

TEST_F(AuthSessionStoreServiceTest, UpdateCachedUserOnlyForTheStoredUser) {
    AuthSession session = makeTestSession();
    session.userFirstName = QStringLiteral("Ann");
    store(session);
    EXPECT_FALSE(test::runTask(service->updateCachedUser(QStringLiteral("other"), std::nullopt, std::nullopt,
                                                         std::nullopt, std::nullopt))
                     .has_value());
    const auto updated = test::runTask(service->updateCachedUser(
        session.userId, QStringLiteral("n@x.example"), std::nullopt, std::nullopt, true));
    ASSERT_TRUE(updated.has_value());
    EXPECT_FALSE(updated->userFirstName.has_value());
    EXPECT_TRUE(updated->isAdmin);
}

TEST_F(AuthSessionStoreServiceTest, CacheFollowsTheEnvironment) {
    store(makeTestSession());
    EXPECT_TRUE(token(AccessTokenPolicy::allowCached).has_value());
    environment = QStringLiteral("dev-shared");
    EXPECT_FALSE(test::runTask(service->accessToken(AccessTokenPolicy::allowCached)).has_value());
}

TEST_F(AuthSessionStoreServiceTest, CacheLeewayBoundary) {
    AccessTokenCache cache([] { return QStringLiteral("prod"); });
    cache.update(makeTestSession(QStringLiteral("u"), QStringLiteral("r"), 601));
    EXPECT_TRUE(cache.token().has_value());
    cache.update(makeTestSession(QStringLiteral("u"), QStringLiteral("r"), 600));
    EXPECT_FALSE(cache.token().has_value());
}

TEST_F(AuthSessionStoreServiceTest, RefreshSessionByTokenAlone) {
    store(makeTestSession());
    const AuthSession refreshed = test::runTask(service->refreshSession(QStringLiteral("SECRET-refresh-1")));
    EXPECT_EQ(refreshed.accessToken, QStringLiteral("access-2"));
    server.enqueue(E::refresh, FakeHttpReply::with(400, FakeAuthServer::errorBody(QStringLiteral("bad"))));
    EXPECT_THROW(test::runTask(service->refreshSession(QStringLiteral("refresh-2"))), AuthAPIError);
    // This path clears nothing.
    EXPECT_TRUE(stored().has_value());
}

TEST(RefreshFailureTables, Classification) {
    struct Case {
        std::exception_ptr error;
        bool clears;
        const char* message;
        const char* key;
        QVariant value;
    };
    const Case cases[] = {
        {std::make_exception_ptr(AuthAPIError::requestFailed(400, QStringLiteral("m"))), true,
         "Refresh failed (HTTP 400).", "reason", QStringLiteral("refresh_bad_request")},
        {std::make_exception_ptr(AuthAPIError::requestFailed(401, QStringLiteral("m"))), true,
         "Refresh failed (HTTP 401).", "reason", QStringLiteral("refresh_unauthorized")},
        {std::make_exception_ptr(AuthAPIError::requestFailed(403, QStringLiteral("m"))), false,
         "Refresh failed (HTTP 403).", "reason", QStringLiteral("refresh_http_error")},
        {std::make_exception_ptr(AuthAPIError::invalidResponse()), false,
         "Refresh failed (invalid response).", "error_type", QStringLiteral("invalid_response")},
        {std::make_exception_ptr(AuthAPIError::missingSession()), false, "Refresh failed (missing session).",
         "error_type", QStringLiteral("missing_session")},
        {std::make_exception_ptr(CancellationError()), false, "Refresh cancelled.", "error_type",
         QStringLiteral("cancelled")},
        {std::make_exception_ptr(AuthSessionRefreshError::staleSession()), false,
         "Refresh discarded (stale session).", "error_type", QStringLiteral("stale_session")},
        {std::make_exception_ptr(UrlError(UrlError::TimedOut)), false, "Refresh failed.", "error_type",
         QStringLiteral("URLError")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AuthSessionStoreService::shouldClearSession(c.error), c.clears) << c.message;
        EXPECT_EQ(AuthSessionStoreService::refreshFailureBreadcrumbMessage(c.error),
                  QLatin1String(c.message));
        const auto p = AuthSessionStoreService::refreshFailureProperties(c.error, c.clears, false);
        EXPECT_EQ(p.value(QLatin1String(c.key)), c.value) << c.message;
        EXPECT_EQ(p.value(QStringLiteral("should_clear")), c.clears);
    }
}

} // namespace
} // namespace vesk
