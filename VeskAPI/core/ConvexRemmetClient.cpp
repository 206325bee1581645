/*
 * Runs the shared part of each backend call: binding, the attempt loop, recovery from a 401 and
 * the forced sign-out. The public methods hand a copy of the client to static coroutines.
 * runRequest() loops over attempts and turns to recover() on the first 401 and to signOut() on the
 * next, while recoverStream() makes the same choice for feedStream() in the header, one failure at
 * a time. Both paths act on the session store and the request client together, so a session that
 * is gone from the store is followed by a logout of the client.
 */
#include "VeskAPI/core/ConvexRemmetClient.h"

#include "VeskAPI/auth/AuthDiagnostics.h"
#include "VeskAPI/auth/AuthSessionStoring.h"
#include "VeskAPI/core/LiveConvexRequestClient.h"
#include "VeskAPI/errors/ErrorText.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "VeskAPI/telemetry/AnalyticsService.h"
#include "VeskConstants/RemmetLog.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/http/HttpTransport.h"
#include "platform/sentry/SentryClient.h"

namespace vesk {

namespace {

void logInfo(ConvexRequestKind kind, const QString& function, const QString& tail) {
    RemmetLog::info(convexRequestLogPrefix(kind, function) + tail, RemmetLogCategory::ConvexRemmetClient);
}

void logError(ConvexRequestKind kind, const QString& function, const QString& tail) {
    RemmetLog::error(convexRequestLogPrefix(kind, function) + tail, RemmetLogCategory::ConvexRemmetClient);
}

// Picks the exception a request or stream ends with. A failed recovery brings its own error, the
// other two outcomes get a fixed one. Callers must handle retry before coming here, because that
// outcome is made without an error to rethrow.
std::exception_ptr endErrorOf(const UnauthorizedRecovery& recovery) {
    switch (recovery.kind) {
    case UnauthorizedRecovery::Case::noStoredSession:
        return std::make_exception_ptr(RemmetClientError::missingSession());
    case UnauthorizedRecovery::Case::refreshFailed:
        return std::make_exception_ptr(RemmetClientError::unauthorized());
    case UnauthorizedRecovery::Case::failed:
    case UnauthorizedRecovery::Case::retry:
        break;
    }
    return recovery.error;
}

void applyForcedSignOutScope(SentryScope& scope, const AuthDiagnostics::Properties& diagnostics,
                             const AuthDiagnostics::Properties& context) {
    const ForcedSignOutScope shape = forcedSignOutScope(diagnostics, context);
    // A level string that matches no SentryLevel is reported as an error.
    scope.setLevel(fromRawValue<SentryLevel>(shape.level).value_or(SentryLevel::error));
    scope.setFingerprint(shape.fingerprint);
    for (const auto& [key, value] : shape.tags) {
        scope.setTag(key, value);
    }
    scope.setContext(shape.contextName, shape.context);
}

} // namespace

// The cast gives the argument exactly the type the other constructor takes, so that one is chosen.
// It has already built a default HTTP client by the time the body runs; a given one then replaces
// it, and null keeps the default.
ConvexRemmetClient::ConvexRemmetClient(std::shared_ptr<RealtimeClient> client,
                                       std::shared_ptr<AuthSessionStoring> sessionStore,
                                       std::shared_ptr<AuthHTTPClient> authHTTPClient)
    : ConvexRemmetClient(std::static_pointer_cast<ConvexRequestClient>(
                             std::make_shared<LiveConvexRequestClient>(std::move(client))),
                         std::move(sessionStore)) {
    if (authHTTPClient) {
        m_authHTTPClient = std::move(authHTTPClient);
    }
}

// Members are initialised in the order of their declaration, so m_sessionStore must stay declared
// ahead of m_authHTTPClient. The HTTP client is built from the member because the parameter has
// been moved from by then.
ConvexRemmetClient::ConvexRemmetClient(std::shared_ptr<ConvexRequestClient> requestClient,
                                       std::shared_ptr<AuthSessionStoring> sessionStore)
    : m_client(std::move(requestClient)), m_sessionStore(std::move(sessionStore)),
      m_authHTTPClient(std::make_shared<AuthHTTPClient>(m_sessionStore)),
      m_r2PutTransport(defaultR2PutTransport()),
      m_cachedAuthBinder(std::make_shared<ConvexCachedAuthBinder>()) {}

ConvexRemmetClient::R2PutTransport ConvexRemmetClient::defaultR2PutTransport() {
    return [](HttpRequest request, QByteArray body) -> QCoro::Task<HttpResponse> {
        // libcurl, with Nagle off: over the network transport a body past 16 KiB waits ~40 ms.
        // Loaded on first use, on the main thread, and kept for the process.
        HttpTransport& transport = uploadHttpTransport();
        request.body = std::move(body);
        return transport.send(std::move(request));
    };
}

std::shared_ptr<Clock> ConvexRemmetClient::clock() const {
    // m_clock is null until setClock() is called, and setting it affects this value and copies
    // made from it afterwards, not earlier copies.
    return m_clock ? m_clock : Clock::shared();
}

// Not a coroutine itself: it passes *this by value, so the copy lives in the coroutine's frame and
// the request can go on after the client it was called on is destroyed. A member coroutine would
// keep only the this pointer. handleUnauthorized() and forceSignOut() do the same.
QCoro::Task<void> ConvexRemmetClient::performRequestValue(ConvexRequestKind kind, QString function,
                                                          std::optional<ConvexArguments> args,
                                                          std::function<void(const SharedJson&)> accept,
                                                          bool ignoresCancellation,
                                                          CancellationToken token) const {
    return runRequest(*this, kind, std::move(function), std::move(args), std::move(accept),
                      ignoresCancellation, std::move(token));
}

QCoro::Task<void> ConvexRemmetClient::bindIfNeeded(ConvexRemmetClient self) {
    // Awaited results go into locals first: GCC 12 mis-handles a co_await inside an if
    // condition when the body awaits too.
    const bool authenticated = co_await self.m_client->isAuthenticated();
    if (!authenticated) {
        co_await self.m_cachedAuthBinder->ensureBound(self.m_client, self.m_sessionStore);
    }
}

// Makes at most two attempts. A first 401 finds remainingRetries at 1 and goes to recover(); if
// that says retry, the count drops to 0 and the loop runs again. A second 401 finds 0, signs the
// user out and throws unauthorized. Success, or an error that is no 401, ends the loop on either
// attempt.
QCoro::Task<void> ConvexRemmetClient::runRequest(ConvexRemmetClient self, ConvexRequestKind kind,
                                                 QString function, std::optional<ConvexArguments> args,
                                                 std::function<void(const SharedJson&)> accept,
                                                 bool ignoresCancellation, CancellationToken token) {
    // Watched queries go through feedStream(). Where Q_ASSERT is compiled out, a stream kind would
    // be run as an action by the switch below.
    Q_ASSERT(kind != ConvexRequestKind::stream);
    // Done once, outside the try block: an exception from here goes straight to the caller,
    // without recovery, log line or breadcrumb. A retry does not come back here, since recover()
    // has signed the client in again.
    co_await bindIfNeeded(self);
    const std::shared_ptr<Clock> clock = self.clock();
    // Only a query receives this token. Mutations and actions are called without one, so for them
    // cancellation is noticed just before an attempt and not during it.
    const CancellationToken attemptToken = ignoresCancellation ? CancellationToken::none() : token;
    int remainingRetries = 1;
    for (;;) {
        if (!ignoresCancellation) {
            // Checked before the retry too, so a task cancelled during recovery does not send the
            // call again.
            token.throwIfCancelled();
        }
        const auto startedAt = clock->monotonicNow();
        // The exception is kept and dealt with after the handler, because C++ does not allow
        // co_await inside a catch block and recovery has to await.
        std::exception_ptr failure;
        try {
            SharedJson answer;
            switch (kind) {
            case ConvexRequestKind::query:
                answer = co_await self.m_client->query(function, args, attemptToken);
                break;
            case ConvexRequestKind::mutation:
                answer = co_await self.m_client->mutation(function, args);
                break;
            case ConvexRequestKind::action:
            case ConvexRequestKind::stream:
                answer = co_await self.m_client->action(function, args);
                break;
            }
            accept(answer);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            logConvexRequestSuccess(kind, function);
            addSlowConvexRequestBreadcrumb(kind, function, startedAt, true, *clock);
            co_return;
        }
        if (!isConvexUnauthorizedError(failure)) {
            logConvexRequestFailure(kind, function, failure);
            addSlowConvexRequestBreadcrumb(kind, function, startedAt, false, *clock);
            std::rethrow_exception(failure);
        }
        if (remainingRetries >= 1) {
            const UnauthorizedRecovery recovery = co_await recover(self, kind, function, failure);
            if (recovery.kind == UnauthorizedRecovery::Case::retry) {
                // The first attempt leaves its breadcrumb but no failure line, as the request may
                // still succeed.
                addSlowConvexRequestBreadcrumb(kind, function, startedAt, false, *clock);
                --remainingRetries;
                continue;
            }
            const std::exception_ptr endError = endErrorOf(recovery);
            logConvexRequestFailure(kind, function, endError);
            addSlowConvexRequestBreadcrumb(kind, function, startedAt, false, *clock);
            std::rethrow_exception(endError);
        }
        // Awaited before the throw, so the session is already cleared when the caller sees the
        // error.
        co_await signOut(self, kind, function, QStringLiteral("convex_request_post_refresh_401"),
                         QStringLiteral("convex_request"));
        const auto unauthorized = std::make_exception_ptr(RemmetClientError::unauthorized());
        logConvexRequestFailure(kind, function, unauthorized);
        addSlowConvexRequestBreadcrumb(kind, function, startedAt, false, *clock);
        std::rethrow_exception(unauthorized);
    }
}

QCoro::Task<UnauthorizedRecovery> ConvexRemmetClient::handleUnauthorized(ConvexRequestKind kind,
                                                                         QString function,
                                                                         std::exception_ptr error) const {
    return recover(*this, kind, std::move(function), std::move(error));
}

// Forces a token refresh and signs the client in with it; only when both work is the outcome
// retry. Otherwise the store decides: if the session is gone, the client is logged out and the
// outcome is refreshFailed. If a session is still there, the outcome is failed and the user stays
// signed in, so a refresh that merely did not work costs nobody their session.
QCoro::Task<UnauthorizedRecovery> ConvexRemmetClient::recover(ConvexRemmetClient self, ConvexRequestKind kind,
                                                              QString function, std::exception_ptr error) {
    const std::optional<AuthSession> stored = co_await self.m_sessionStore->load();
    if (!stored) {
        logInfo(kind, function, QStringLiteral(" received 401 with no stored session."));
        co_return UnauthorizedRecovery::noStoredSession();
    }
    logInfo(kind, function, QStringLiteral(" received 401; attempting forced refresh."));
    // The token itself is never looked at here, let alone logged: only whether one came.
    const std::optional<QString> token =
        co_await self.m_sessionStore->accessToken(AccessTokenPolicy::forceRefresh);
    const bool refreshed = token.has_value();
    if (refreshed) {
        // The refreshed token is in the store; the request client must log in again before a retry
        // can use it.
        const CachedLoginResult login = co_await self.m_client->loginFromCache();
        if (login.succeeded()) {
            logInfo(kind, function, QStringLiteral(" retrying after refresh."));
            co_return UnauthorizedRecovery::retry();
        }
        // Loaded afresh, since the copy read at the top predates the refresh and cannot show that
        // the session was dropped meanwhile.
        const std::optional<AuthSession> left = co_await self.m_sessionStore->load();
        if (!left) {
            co_await self.m_client->logout();
            co_return UnauthorizedRecovery::refreshFailed();
        }
        const QString text = visitError(login.error, [](const Error& e) { return e.description(); });
        logError(kind, function,
                 QStringLiteral(" failed to rebind auth after refresh: ") + errorTextForLog(text));
        co_return UnauthorizedRecovery::failed(login.error);
    }
    const std::optional<AuthSession> left = co_await self.m_sessionStore->load();
    if (!left) {
        co_await self.m_client->logout();
        co_return UnauthorizedRecovery::refreshFailed();
    }
    logError(kind, function, QStringLiteral(" could not refresh after 401."));
    // A refresh without a token gives no error of its own, so the 401 that started the recovery is
    // passed on.
    co_return UnauthorizedRecovery::failed(error);
}

QCoro::Task<void> ConvexRemmetClient::forceSignOut(ConvexRequestKind kind, QString function, QString reason,
                                                   QString surface) const {
    return signOut(*this, kind, std::move(function), std::move(reason), std::move(surface));
}

QCoro::Task<void> ConvexRemmetClient::signOut(ConvexRemmetClient self, ConvexRequestKind kind,
                                              QString function, QString reason, QString surface) {
    logInfo(kind, function, QStringLiteral(" received 401 after refresh; clearing session."));
    std::optional<AuthSession> session;
    // Read before the store is cleared, because the diagnostics and the report's context are built
    // from it. It may be empty.
    session = co_await self.m_sessionStore->load();
    AuthDiagnostics::Properties diagnostics =
        authDiagnosticsProperties(reason, QString::fromLatin1(AuthDiagnostics::postRefreshUnauthorizedStage),
                                  surface, session, qint64(401), self.clock()->now());
    // The analytics event never carries the refresh session id; only the report's context does.
    diagnostics.remove(QStringLiteral("refresh_session_id"));
    if (isPostRefreshUnauthorized(diagnostics)) {
        const AuthDiagnostics::Properties context = addingRefreshSessionID(diagnostics, session);
        // The callback holds references to locals, so it must have run by the time
        // captureMessage() returns.
        SentryClient::shared().captureMessage(QString::fromLatin1(AuthDiagnostics::forcedSignOutMessage),
                                              [&diagnostics, &context](SentryScope& scope) {
                                                  applyForcedSignOutScope(scope, diagnostics, context);
                                              });
    }
    AnalyticsService::shared().track(QStringLiteral("auth forced_sign_out"), diagnostics);
    // The store is cleared first. With the reverse order, a request starting between the two
    // awaits could find the client signed out and bind the session that is still stored.
    co_await self.m_sessionStore->clear();
    co_await self.m_client->logout();
}

// Decides what follows one failure of a subscription. feedStream() passes retryAllowed as true
// until its first re-subscription and false from then on, even if values have arrived since. So a
// 401 long after a successful recovery leads to the sign-out, not to another refresh.
QCoro::Task<ConvexRemmetClient::StreamRecovery> ConvexRemmetClient::recoverStream(ConvexRemmetClient self,
                                                                                  QString function,
                                                                                  std::exception_ptr error,
                                                                                  bool retryAllowed) {
    constexpr auto kind = ConvexRequestKind::stream;
    if (!isConvexUnauthorizedError(error)) {
        logConvexRequestFailure(kind, function, error);
        co_return StreamRecovery{false, error};
    }
    if (retryAllowed) {
        const UnauthorizedRecovery recovery = co_await recover(self, kind, function, error);
        if (recovery.kind == UnauthorizedRecovery::Case::retry) {
            // Nothing is logged as a failure, since the stream goes on; endError is read only when
            // resubscribe is false.
            co_return StreamRecovery{true, nullptr};
        }
        const std::exception_ptr endError = endErrorOf(recovery);
        logConvexRequestFailure(kind, function, endError);
        co_return StreamRecovery{false, endError};
    }
    co_await signOut(self, kind, function, QStringLiteral("convex_stream_post_refresh_401"),
                     QStringLiteral("convex_stream"));
    const auto unauthorized = std::make_exception_ptr(RemmetClientError::unauthorized());
    logConvexRequestFailure(kind, function, unauthorized);
    co_return StreamRecovery{false, unauthorized};
}

} // namespace vesk
