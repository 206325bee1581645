/*
 * Keeps the stored session and the in-process token cache in step, and hands out access tokens,
 * refreshing them when needed. A token request goes from the cache to the store and then to a
 * refresh, which hands performRefresh to the process-wide RefreshCoordinator as its operation. If
 * that fails, resolveRefreshFailure decides whether the session is kept or cleared. Changes go to
 * the store first and to the cache after, so a store call that throws leaves the cache as it was.
 * The coroutines work on a shared State, not on the service object.
 */
#include "VeskAPI/auth/AuthSessionStoreService.h"

#include "VeskAPI/auth/AuthAPIError.h"
#include "VeskAPI/auth/AuthLogText.h"
#include "VeskAPI/telemetry/AnalyticsService.h"
#include "VeskConstants/RemmetLog.h"
#include "platform/foundation/Text.h"

namespace vesk {

namespace {

constexpr auto kCategory = RemmetLogCategory::AuthSessionStore;
const QString kRefreshCategory = QStringLiteral("auth.refresh");

void breadcrumb(const QString& message, SentryLevel level, const AuthDiagnostics::Properties& data = {}) {
    addAuthBreadcrumb(kRefreshCategory, message, level, data);
}

void info(const QString& message) {
    RemmetLog::info(message, kCategory);
}

void error(const QString& message) {
    RemmetLog::error(message, kCategory);
}

// Where both maps hold a key, the value from b wins. The first map is taken by value, so the
// caller's own copy stays unchanged.
AuthDiagnostics::Properties merged(AuthDiagnostics::Properties a, const AuthDiagnostics::Properties& b) {
    for (auto it = b.cbegin(); it != b.cend(); ++it) {
        a.insert(it.key(), it.value());
    }
    return a;
}

// Finds out what type a stored exception has by throwing it again; null means it is some other
// type. A class derived from E matches too, so callers test specific types before general ones.
// The pointer must not be null, since rethrowing an empty exception_ptr is undefined.
template <typename E> const E* errorAs(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        return &e; // the exception object lives as long as the exception_ptr
    } catch (...) {
    }
    return nullptr;
}

QString localizedText(const std::exception_ptr& e) {
    if (const auto* err = errorAs<Error>(e)) {
        return err->localizedDescription();
    }
    return describe(e);
}

// Applies the same two tests as accessToken, not blank and not within the expiry leeway, to a
// session that another task has stored.
std::optional<QString> usableToken(const AuthSession& session) {
    QString token = text::trimmed(session.accessToken);
    if (token.isEmpty() || session.isExpired()) {
        return std::nullopt;
    }
    return token;
}

} // namespace

AuthSessionStoreService::AuthSessionStoreService(std::shared_ptr<AuthAPIClient> authAPI,
                                                 std::shared_ptr<SessionPersisting> sessionPersistence,
                                                 EnvironmentID environmentID) {
    // An empty function means the caller has no preference, so the process's current environment
    // is used. It is kept as a function and called for each request, so the id is not frozen at
    // construction.
    if (!environmentID) {
        environmentID = &authlog::currentEnvironmentID;
    }
    // The function is copied, not moved, into the state because the cache needs its own copy from
    // the same variable.
    m_state = std::make_shared<State>(State{std::move(authAPI), std::move(sessionPersistence), environmentID,
                                            AccessTokenCache(environmentID)});
}

AuthSessionStoreService::~AuthSessionStoreService() = default;

QCoro::Task<void> AuthSessionStoreService::save(AuthSession session) {
    // The coroutine holds its own reference to the state, so it can finish after the service is
    // destroyed. The other coroutines started from the service do the same before their first
    // co_await.
    auto state = m_state;
    co_await state->persistence->save(session);
    state->cache.update(session);
}

// Reads the store directly and leaves the cache alone, so the result may be an expired session.
QCoro::Task<std::optional<AuthSession>> AuthSessionStoreService::load() {
    auto state = m_state;
    auto session = co_await state->persistence->load();
    co_return session;
}

QCoro::Task<void> AuthSessionStoreService::clear() {
    auto state = m_state;
    co_await state->persistence->clear();
    state->cache.invalidate();
}

AsyncStream<SessionUpdateEvent> AuthSessionStoreService::sessionUpdates() {
    return m_state->persistence->sessionUpdates();
}

QCoro::Task<AuthSession> AuthSessionStoreService::saveAuthResponse(AuthResponse response,
                                                                   std::optional<QString> userFirstName,
                                                                   std::optional<QString> userLastName) {
    auto state = m_state;
    // An incomplete reply throws here, before anything is written, so the earlier session and the
    // cache survive a bad sign-in reply.
    AuthSession session = response.toSession(Instant::now(), userFirstName, userLastName);
    co_await state->persistence->save(session);
    state->cache.update(session);
    co_return session;
}

QCoro::Task<std::optional<AuthSession>>
AuthSessionStoreService::updateCachedUser(QString expectedUserID, std::optional<QString> email,
                                          std::optional<QString> firstName, std::optional<QString> lastName,
                                          std::optional<bool> isAdmin) {
    auto state = m_state;
    // The values are captured by copy because the persistence layer receives the function and runs
    // it on the session it holds. Both names pass straight through to updatingUser, so an absent
    // name removes the stored one.
    SessionPersisting::SessionUpdate update = [email, firstName, lastName, isAdmin](const AuthSession& s) {
        return s.updatingUser(email, firstName, lastName, isAdmin);
    };
    auto result = co_await state->persistence->updateSessionIfCurrent(expectedUserID, std::move(update));
    // No result means there is no updated session to show, so the cache keeps what it had.
    if (result) {
        state->cache.update(*result);
    }
    co_return result;
}

// Tries the cheapest source first: the cache, then the stored session, then a refresh. Forcing a
// refresh skips the first two answers but still loads the session, because its refresh token is
// needed. An empty result means there is no token to use; errors from the refresh itself are
// handled inside refreshAccessToken and are not thrown to the caller.
QCoro::Task<std::optional<QString>> AuthSessionStoreService::accessToken(AccessTokenPolicy policy) {
    auto state = m_state;
    const bool forceRefresh = policy == AccessTokenPolicy::forceRefresh;
    if (!forceRefresh) {
        if (auto cached = state->cache.token()) {
            info(QStringLiteral("Access token served from in-process cache; length=") +
                 QString::number(cached->size()) + u'.');
            co_return cached;
        }
    }
    const std::optional<AuthSession> stored = co_await state->persistence->load();
    if (!stored) {
        info(QStringLiteral("Access token requested with no session."));
        breadcrumb(QStringLiteral("Access token requested with no session."), SentryLevel::info,
                   {{QStringLiteral("force_refresh"), forceRefresh},
                    {QStringLiteral("reason"), QStringLiteral("no_session")}});
        co_return std::nullopt;
    }
    const AuthSession session = *stored;
    const bool expired = session.isExpired();
    info(QStringLiteral("Access token requested (env=") + state->environmentID() +
         QStringLiteral(" expiresAt=") + authlog::dateDescription(session.expiresAt) +
         QStringLiteral(" isExpired=") + (expired ? QStringLiteral("true") : QStringLiteral("false")) +
         QStringLiteral(")."));

    // The clock is read again here, and the value above serves only the log line. With expiresAt
    // at 12:00 and the ten minute leeway, a request at 11:49 gets the stored token and one at
    // 11:50 goes on to a refresh.
    if (!forceRefresh && !session.isExpired()) {
        const QString token = text::trimmed(session.accessToken);
        if (!token.isEmpty()) {
            info(QStringLiteral("Access token ready; length=") + QString::number(token.size()) + u'.');
            // Filling the cache lets later requests be answered without loading the store.
            state->cache.update(session);
            co_return token;
        }
        // Built before the co_await: GCC 12 mishandles braced temporaries inside one.
        const AuthDiagnostics::Properties data{
            {QStringLiteral("reason"), QStringLiteral("missing_access_token")}};
        // A session that is not expired but has a blank access token is cleared, not refreshed. A
        // forced request does not come this way and goes on to the refresh token.
        co_await forcedClear(state, session, QStringLiteral("missing_access_token"),
                             QStringLiteral("Access token missing; clearing session."),
                             AuthDiagnostics::Properties(), data);
        co_return std::nullopt;
    }

    const bool expiredNow = session.isExpired();
    const AuthDiagnostics::Properties context = refreshContextProperties(forceRefresh, expiredNow);
    // Reached when the session is expired or a refresh is forced. Without a refresh token there is
    // nothing to send, so a forced request ends the session even if its access token still has
    // time left.
    if (text::isBlank(session.refreshToken)) {
        AuthDiagnostics::Properties data = context;
        data.insert(QStringLiteral("force_refresh"), forceRefresh);
        data.insert(QStringLiteral("is_expired"), expiredNow);
        data.insert(QStringLiteral("reason"), QStringLiteral("missing_refresh_token"));
        co_await forcedClear(state, session, QStringLiteral("missing_refresh_token"),
                             QStringLiteral("Refresh token missing; clearing session."), context, data);
        co_return std::nullopt;
    }
    auto token = co_await refreshAccessToken(state, session, forceRefresh, expiredNow);
    co_return token;
}

// Ends a session that cannot work because a token is missing. The same reason is passed twice to
// the report, as no HTTP status or finer cause exists here. The arguments are taken by value so
// that they stay valid across each co_await.
QCoro::Task<void> AuthSessionStoreService::forcedClear(std::shared_ptr<State> state, AuthSession session,
                                                       QString reason, QString logLine,
                                                       AuthDiagnostics::Properties extra,
                                                       AuthDiagnostics::Properties breadcrumbData) {
    error(logLine);
    // The report is awaited before the store is cleared, and works from the session passed in.
    co_await reportForcedSignOut(reason, reason, QStringLiteral("auth_session_store"), session, std::nullopt,
                                 extra);
    breadcrumb(logLine, SentryLevel::error, breadcrumbData);
    co_await state->persistence->clear();
    state->cache.invalidate();
}

// Refreshes with a token the caller already holds. Failures reach the caller as exceptions: unlike
// accessToken, this path neither classifies them nor clears the session.
QCoro::Task<AuthSession> AuthSessionStoreService::refreshSession(QString refreshToken) {
    auto state = m_state;
    const QString env = state->environmentID();
    info(QStringLiteral("Requesting session refresh (env=") + env + QStringLiteral(")."));
    // The lambda is a plain function that calls the coroutine. performRefresh takes its arguments
    // by value, so its frame owns the state and the token and does not depend on the lambda
    // staying alive.
    RefreshCoordinator::Operation operation = [state, refreshToken] {
        return performRefresh(state, refreshToken);
    };
    AuthDiagnostics::Properties properties{
        {QStringLiteral("refresh_coordinator_scope"), QStringLiteral("process")}};
    // Only the token is known here, so the key carries no user id; requestRefresh fills that part
    // in.
    RefreshCoordinator::Key key{env, std::nullopt, refreshToken};
    auto running =
        RefreshCoordinator::shared().run(std::move(key), std::move(properties), std::move(operation));
    AuthSession session = co_await std::move(running);
    co_return session;
}

// Sends the refresh token and stores the new session only if the store still holds that same
// token. It throws AuthAPIError::missingSession for an incomplete reply and staleSession when the
// stored session has changed. Nothing is written in either case.
QCoro::Task<AuthSession> AuthSessionStoreService::performRefresh(std::shared_ptr<State> state,
                                                                 QString refreshToken) {
    const AuthResponse response = co_await state->authAPI->refresh(refreshToken);
    // The store is read after the network call so that a sign-out or new sign-in during the call
    // is noticed. The same read supplies the names for a reply that lacks them.
    const std::optional<AuthSession> stored = co_await state->persistence->load();
    AuthSession session = response.toSession(Instant::now(), stored ? stored->userFirstName : std::nullopt,
                                             stored ? stored->userLastName : std::nullopt);
    // A reply without a user record keeps who the stored session belongs to, as it keeps the
    // names: an empty user id would break every per-user rule after the refresh.
    if (!response.user && stored) {
        session.userId = stored->userId;
        session.userEmail = stored->userEmail;
        session.isAdmin = stored->isAdmin;
    }
    // If the refresh went out with token R1 and a new sign-in has since stored R2, the reply for
    // R1 is dropped so that it does not replace the newer session. An empty store counts as
    // changed too, so a refresh does not bring back a user who signed out.
    if (!stored || stored->refreshToken != refreshToken) {
        info(QStringLiteral("Discarding refreshed session; stored session changed or cleared."));
        breadcrumb(QStringLiteral("Discarding refreshed session; stored session changed."),
                   SentryLevel::warning);
        throw AuthSessionRefreshError::staleSession();
    }
    co_await state->persistence->save(session);
    state->cache.update(session);
    co_return session;
}

// Starts a refresh for a loaded session through the shared coordinator. The key joins environment,
// user id and refresh token, so requests for different users or different tokens have different
// keys.
QCoro::Task<AuthSession> AuthSessionStoreService::requestRefresh(std::shared_ptr<State> state,
                                                                 AuthSession session,
                                                                 AuthDiagnostics::Properties properties) {
    const QString env = state->environmentID();
    info(QStringLiteral("Requesting session refresh (env=") + env + QStringLiteral(")."));
    const QString refreshToken = session.refreshToken;
    RefreshCoordinator::Operation operation = [state, refreshToken] {
        return performRefresh(state, refreshToken);
    };
    RefreshCoordinator::Key key{env, session.userId, refreshToken};
    auto running = RefreshCoordinator::shared().run(std::move(key), properties, std::move(operation));
    AuthSession refreshed = co_await std::move(running);
    co_return refreshed;
}

// Runs one refresh and turns each result into a token or nothing. On success the new token is
// returned; on failure the outcome decides the log level, whether the session is cleared, and
// whether a token from a newer stored session can be returned instead.
QCoro::Task<std::optional<QString>> AuthSessionStoreService::refreshAccessToken(std::shared_ptr<State> state,
                                                                                AuthSession session,
                                                                                bool forceRefresh,
                                                                                bool isExpired) {
    const AuthDiagnostics::Properties context = refreshContextProperties(forceRefresh, isExpired);
    info(QStringLiteral("Refreshing access token."));
    AnalyticsService::shared().track(QStringLiteral("auth refresh_attempted"), context);
    breadcrumb(QStringLiteral("Refreshing access token."), SentryLevel::info, context);

    std::optional<AuthSession> refreshed;
    // C++ does not allow co_await inside a catch block, and handling the failure needs several.
    // The exception is therefore kept here and dealt with after the try. If refreshed is empty
    // below, failure is set.
    std::exception_ptr failure;
    try {
        refreshed = co_await requestRefresh(state, session, context);
    } catch (...) {
        failure = std::current_exception();
    }

    if (refreshed) {
        state->cache.update(*refreshed);
        info(QStringLiteral("Refresh succeeded; new expiresAt=") +
             authlog::dateDescription(refreshed->expiresAt) + QStringLiteral(" accessTokenLength=") +
             QString::number(refreshed->accessToken.size()) + u'.');
        breadcrumb(QStringLiteral("Refresh succeeded."), SentryLevel::info, context);
        AnalyticsService::shared().track(QStringLiteral("auth refresh_succeeded"), context);
        // Trimmed, like every other path; a blank token is no token.
        const QString token = text::trimmed(refreshed->accessToken);
        if (token.isEmpty()) {
            co_return std::nullopt;
        }
        co_return token;
    }

    // This must come before the logging, since the log text, breadcrumb level and analytics
    // properties all depend on the outcome.
    const RefreshFailureOutcome outcome = co_await resolveRefreshFailure(state, failure, session);
    error(QStringLiteral("Refresh failed: ") + localizedText(failure) + QStringLiteral(". ") +
          (outcome.shouldClear ? QStringLiteral("Clearing session.")
                               : QStringLiteral("Keeping session for retry.")));
    const AuthDiagnostics::Properties failureProperties =
        refreshFailureProperties(failure, outcome.shouldClear, outcome.sessionChanged);
    breadcrumb(refreshFailureBreadcrumbMessage(failure),
               outcome.shouldClear ? SentryLevel::error : SentryLevel::warning, failureProperties);
    AuthDiagnostics::Properties event = merged(failureProperties, context);
    event.insert(QStringLiteral("force_refresh"), forceRefresh);
    // Replaces the value merged from the context, which was taken before the request. A session
    // with 601 seconds left at a forced refresh starts as false and can be true by now.
    event.insert(QStringLiteral("is_expired"), session.isExpired());
    AnalyticsService::shared().track(QStringLiteral("auth refresh_failed"), event);

    if (outcome.shouldClear) {
        // The store may have changed since resolveRefreshFailure looked at it, so the removal
        // names the session it is meant for. A forced sign-out is reported only if that session
        // was really removed.
        const bool cleared = co_await clearIfStillCurrent(state, session);
        if (cleared) {
            const QVariant reason = event.value(QStringLiteral("reason"));
            const QVariant status = event.value(QStringLiteral("status_code"));
            // The type tests guard against absent properties. For a 401 the reason is
            // "refresh_unauthorized" and the status 401; with no reason string the general
            // "refresh_failed" is reported, and with no integer status none is passed on.
            const QString reasonText =
                reason.typeId() == QMetaType::QString ? reason.toString() : QStringLiteral("refresh_failed");
            const std::optional<qint64> statusCode = status.typeId() == QMetaType::LongLong
                                                         ? std::optional<qint64>(status.toLongLong())
                                                         : std::nullopt;
            co_await reportForcedSignOut(reasonText, QStringLiteral("refresh_failed"),
                                         QStringLiteral("auth_session_store"), session, statusCode, context);
        }
    }
    // Can hold a token even though this refresh failed, when another task has already stored a
    // newer session for the same user.
    co_return outcome.token;
}

// Decides what a failed refresh means for the session. A newer stored session is looked for when
// the refresh was stale or was rejected with 400 or 401. The explicit request to clear comes last,
// once a rejected refresh has found no newer session.
QCoro::Task<AuthSessionStoreService::RefreshFailureOutcome>
AuthSessionStoreService::resolveRefreshFailure(std::shared_ptr<State> state, std::exception_ptr failure,
                                               AuthSession session) {
    // A stale result says nothing about whether the stored session is valid, so this branch ends
    // before the test for clearing.
    if (errorAs<AuthSessionRefreshError>(failure)) {
        auto newer = co_await newerStoredSessionOutcome(state, session);
        if (newer) {
            co_return *newer;
        }
        state->cache.invalidate();
        co_return RefreshFailureOutcome{};
    }
    // Timeouts, cancellations, server errors such as 503 and unreadable replies do not prove the
    // refresh token is bad. The stored session is kept for a later try and only the cache is
    // dropped.
    if (!shouldClearSession(failure)) {
        state->cache.invalidate();
        co_return RefreshFailureOutcome{};
    }
    // A rejected token may simply have been replaced already: if another task refreshed R1 into
    // R2, a second use of R1 can fail while the user is still signed in.
    auto newer = co_await newerStoredSessionOutcome(state, session);
    if (newer) {
        co_return *newer;
    }
    breadcrumb(QStringLiteral("No newer session found after refresh failure race check."),
               SentryLevel::warning,
               {{QStringLiteral("reason"), QStringLiteral("no_newer_session_after_refresh_failure")}});
    co_return RefreshFailureOutcome{true, false, std::nullopt};
}

QCoro::Task<std::optional<AuthSessionStoreService::RefreshFailureOutcome>>
AuthSessionStoreService::newerStoredSessionOutcome(std::shared_ptr<State> state, AuthSession session) {
    const std::optional<AuthSession> stored = co_await state->persistence->load();
    // The refresh token tells one stored session from another. An empty store or the same token
    // means there is nothing newer, and the caller has to decide.
    if (!stored || stored->refreshToken == session.refreshToken) {
        co_return std::nullopt;
    }
    if (stored->userId == session.userId) {
        breadcrumb(QStringLiteral("Keeping session after refresh failure because stored session changed."),
                   SentryLevel::warning,
                   {{QStringLiteral("reason"), QStringLiteral("stored_session_changed")}});
        info(QStringLiteral("Refresh failed for stale session; keeping newer stored session."));
        state->cache.update(*stored);
        // The newer session is kept even if its own access token is blank or expired; the request
        // then gets no token, and no second refresh is started here.
        co_return RefreshFailureOutcome{false, true, usableToken(*stored)};
    }
    breadcrumb(QStringLiteral("Keeping session after refresh failure because stored session changed users."),
               SentryLevel::warning,
               {{QStringLiteral("reason"), QStringLiteral("stored_session_changed_user")}});
    info(QStringLiteral(
        "Refresh failed for stale session; keeping newer stored session for a different user."));
    // The request was made for the earlier user, so the new user's token is neither returned nor
    // put in the cache.
    state->cache.invalidate();
    co_return RefreshFailureOutcome{false, true, std::nullopt};
}

QCoro::Task<bool> AuthSessionStoreService::clearIfStillCurrent(std::shared_ptr<State> state,
                                                               AuthSession session) {
    const bool removed =
        co_await state->persistence->clearIfCurrentSessionMatches(session.userId, session.refreshToken);
    // The cache is dropped in both cases: either the session is gone, or the store now holds a
    // different one than the refresh started from.
    state->cache.invalidate();
    if (!removed) {
        breadcrumb(QStringLiteral("Skipped clearing session because stored session changed."),
                   SentryLevel::warning,
                   {{QStringLiteral("reason"), QStringLiteral("stored_session_changed_before_clear")}});
        info(QStringLiteral("Skipped clearing stale refresh failure because stored session changed."));
    }
    co_return removed;
}

bool AuthSessionStoreService::shouldClearSession(const std::exception_ptr& e) {
    if (const auto* api = errorAs<AuthAPIError>(e)) {
        // Only a clear rejection by the server counts: 400 and 401 return true, while 403, 429 or
        // 500 return false. An incomplete or invalid reply is also an AuthAPIError, but of another
        // kind, and keeps the session.
        return api->kind() == AuthAPIError::Case::requestFailed &&
               (api->statusCode() == 400 || api->statusCode() == 401);
    }
    return false;
}

QString AuthSessionStoreService::refreshFailureBreadcrumbMessage(const std::exception_ptr& e) {
    if (const auto* api = errorAs<AuthAPIError>(e)) {
        switch (api->kind()) {
        case AuthAPIError::Case::invalidResponse:
            return QStringLiteral("Refresh failed (invalid response).");
        case AuthAPIError::Case::missingSession:
            return QStringLiteral("Refresh failed (missing session).");
        case AuthAPIError::Case::requestFailed:
            return QStringLiteral("Refresh failed (HTTP ") + QString::number(api->statusCode()) +
                   QStringLiteral(").");
        }
    }
    if (errorAs<CancellationError>(e)) {
        return QStringLiteral("Refresh cancelled.");
    }
    if (errorAs<AuthSessionRefreshError>(e)) {
        return QStringLiteral("Refresh discarded (stale session).");
    }
    return QStringLiteral("Refresh failed.");
}

// Describes a failure for breadcrumbs and analytics. HTTP failures get status_code, error_message
// and reason, and other failures get error_type instead. refreshAccessToken relies on this when it
// picks the reason and status for a forced sign-out.
AuthDiagnostics::Properties AuthSessionStoreService::refreshFailureProperties(const std::exception_ptr& e,
                                                                              bool shouldClear,
                                                                              bool sessionChanged) {
    AuthDiagnostics::Properties p{{QStringLiteral("should_clear"), shouldClear},
                                  {QStringLiteral("session_changed"), sessionChanged}};
    const auto errorType = [&p](const QString& type) { p.insert(QStringLiteral("error_type"), type); };
    if (const auto* api = errorAs<AuthAPIError>(e)) {
        switch (api->kind()) {
        case AuthAPIError::Case::requestFailed: {
            // The 64-bit type matters: refreshAccessToken accepts the status only if the variant
            // holds a LongLong, so a plain int would be reported as no status.
            const qint64 n = api->statusCode();
            p.insert(QStringLiteral("status_code"), n);
            p.insert(QStringLiteral("error_message"), api->message());
            // A 400 gives "refresh_bad_request", a 401 "refresh_unauthorized" and anything else,
            // such as 503, "refresh_http_error".
            p.insert(QStringLiteral("reason"), n == 400   ? QStringLiteral("refresh_bad_request")
                                               : n == 401 ? QStringLiteral("refresh_unauthorized")
                                                          : QStringLiteral("refresh_http_error"));
            break;
        }
        case AuthAPIError::Case::invalidResponse:
            errorType(QStringLiteral("invalid_response"));
            break;
        case AuthAPIError::Case::missingSession:
            errorType(QStringLiteral("missing_session"));
            break;
        }
    } else if (errorAs<CancellationError>(e)) {
        errorType(QStringLiteral("cancelled"));
    } else if (errorAs<AuthSessionRefreshError>(e)) {
        errorType(QStringLiteral("stale_session"));
    } else if (const auto* other = errorAs<Error>(e)) {
        errorType(other->typeName());
    } else {
        errorType(QStringLiteral("UnknownError"));
    }
    return p;
}

AuthDiagnostics::Properties
AuthSessionStoreService::refreshContextProperties(std::optional<bool> forceRefresh,
                                                  std::optional<bool> isExpired) {
    AuthDiagnostics::Properties p{{QStringLiteral("refresh_coordinator_scope"), QStringLiteral("process")}};
    // An absent flag leaves its key out, so unknown is not recorded as false.
    if (forceRefresh) {
        p.insert(QStringLiteral("force_refresh"), *forceRefresh);
    }
    if (isExpired) {
        p.insert(QStringLiteral("is_expired"), *isExpired);
    }
    return p;
}

} // namespace vesk
