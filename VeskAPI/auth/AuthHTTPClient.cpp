/*
 * Sends HTTP requests that carry an access token from the session store, and recovers once from a
 * 401. Both public calls run through authorizedData, which builds a request around the token,
 * sends it by way of sendChecked and, on a 401, forces a refresh and builds a second request.
 * sendChecked refuses a destination outside the allowed base before the transport sees it. A
 * second 401 is reported, clears the session and throws; other statuses go back to the caller as
 * ordinary responses.
 */
#include "VeskAPI/auth/AuthHTTPClient.h"

#include "VeskAPI/auth/AuthDiagnostics.h"
#include "VeskAPI/errors/AuthHTTPClientError.h"
#include "VeskConstants/ConvexEnvironment.h"
#include "VeskConstants/RemmetLog.h"

namespace vesk {

namespace {

constexpr auto kCategory = RemmetLogCategory::Auth;

void breadcrumb(const QString& message, SentryLevel level, const AuthDiagnostics::Properties& data) {
    addAuthBreadcrumb(QStringLiteral("auth.http"), message, level, data);
}

} // namespace

AuthHTTPClient::AuthHTTPClient(std::shared_ptr<AuthSessionStoring> sessionStore,
                               std::function<Url()> allowedBaseURL, std::shared_ptr<HttpTransport> transport)
    : m_sessionStore(std::move(sessionStore)), m_allowedBaseURL(std::move(allowedBaseURL)),
      m_transport(std::move(transport)) {}

bool AuthHTTPClient::isAllowedDestination(const QUrl& url) const {
    const QUrl base = (m_allowedBaseURL ? m_allowedBaseURL() : VeskConstants::convexHTTPBaseURL()).toQUrl();
    if (!url.isValid() || !base.isValid() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme();
    const bool secure = scheme == QLatin1String("https");
    // Plain http passes for loopback hosts only, and the comparison below then requires the base
    // to use http too.
    const bool loopbackPlain = scheme == QLatin1String("http") && url::isLoopbackHost(url.host());
    if (!secure && !loopbackPlain) {
        return false;
    }
    // A missing port counts as the scheme's default, so under https a base without a port matches
    // a request naming 443 but not 8443. Paths are not compared, and a URL with user info is
    // refused.
    return scheme == base.scheme() && url.host().compare(base.host(), Qt::CaseInsensitive) == 0 &&
           url.port(secure ? 443 : 80) == base.port(secure ? 443 : 80) && url.userInfo().isEmpty();
}

QCoro::Task<HttpResponse> AuthHTTPClient::data(RequestBuilder build) {
    // The client is passed by value, so steps after an await use the copy's members. An empty body
    // leaves whatever the builder set.
    auto response = co_await authorizedData(*this, std::move(build), std::nullopt);
    co_return response;
}

QCoro::Task<HttpResponse> AuthHTTPClient::upload(RequestBuilder build, QByteArray body) {
    auto response = co_await authorizedData(*this, std::move(build), std::move(body));
    co_return response;
}

// First attempt and retry both come through here, so the destination is checked again for each
// request the builder returns.
QCoro::Task<HttpResponse> AuthHTTPClient::sendChecked(AuthHTTPClient self, HttpRequest request) {
    if (!self.isAllowedDestination(request.url)) {
        // The destination is not logged: it may carry what the caller should not have sent.
        RemmetLog::error(QStringLiteral("AuthHTTPClient request blocked; destination not allowed."),
                         kCategory);
        throw AuthHTTPClientError(AuthHTTPClientError::Case::disallowedDestination);
    }
    // The reference stays valid across the await because self, held in this frame, shares
    // ownership of an injected transport.
    HttpTransport& transport = self.m_transport ? *self.m_transport : defaultHttpTransport();
    auto sending = transport.send(std::move(request));
    HttpResponse response = co_await std::move(sending);
    co_return response;
}

QCoro::Task<HttpResponse> AuthHTTPClient::authorizedData(AuthHTTPClient self, RequestBuilder build,
                                                         std::optional<QByteArray> body) {
    const auto store = self.m_sessionStore;
    const std::optional<QString> token = co_await store->accessToken(AccessTokenPolicy::allowCached);
    if (!token) {
        RemmetLog::info(QStringLiteral("AuthHTTPClient request blocked; missing access token."), kCategory);
        breadcrumb(QStringLiteral("AuthHTTPClient request blocked; missing access token."), SentryLevel::info,
                   {{QStringLiteral("stage"), QStringLiteral("initial_token")}});
        throw AuthHTTPClientError(AuthHTTPClientError::Case::authenticationRequired);
    }
    // The builder may run twice, once per attempt with that attempt's token, so it must not use up
    // its own state on the first call.
    HttpRequest first = build(*token);
    if (body) {
        // Copied, not moved, because the retry may need the same bytes.
        first.body = *body;
    }
    const HttpResponse firstResponse = co_await sendChecked(self, std::move(first));
    // Only 401 leads to a refresh; a 403 or 500 is returned as it is.
    if (firstResponse.statusCode != 401) {
        co_return firstResponse;
    }

    RemmetLog::info(QStringLiteral("AuthHTTPClient received 401; attempting forced refresh."), kCategory);
    breadcrumb(QStringLiteral("AuthHTTPClient received 401; attempting refresh."), SentryLevel::warning,
               {{QStringLiteral("stage"), QStringLiteral("initial_401")},
                {QStringLiteral("status_code"), qint64(401)}});
    // A cached token could be the one just refused, hence the forced policy.
    const std::optional<QString> refreshed = co_await store->accessToken(AccessTokenPolicy::forceRefresh);
    if (!refreshed) {
        RemmetLog::error(QStringLiteral("AuthHTTPClient refresh failed after 401."), kCategory);
        breadcrumb(QStringLiteral("AuthHTTPClient refresh failed after 401."), SentryLevel::error,
                   {{QStringLiteral("stage"), QStringLiteral("refresh_failed")}});
        // This path neither reports a forced sign-out nor clears the session; that is left to a
        // 401 on a refreshed token.
        throw AuthHTTPClientError(AuthHTTPClientError::Case::authenticationRequired);
    }
    HttpRequest second = build(*refreshed);
    if (body) {
        second.body = *body;
    }
    const HttpResponse secondResponse = co_await sendChecked(self, std::move(second));
    // Success here means only that the token was not refused: a 500 also takes this branch and is
    // returned.
    if (secondResponse.statusCode != 401) {
        RemmetLog::info(QStringLiteral("AuthHTTPClient retry after refresh succeeded (status=") +
                            QString::number(secondResponse.statusCode) + QStringLiteral(")."),
                        kCategory);
        breadcrumb(QStringLiteral("AuthHTTPClient retry after refresh succeeded."), SentryLevel::info,
                   {{QStringLiteral("stage"), QStringLiteral("post_refresh_success")},
                    {QStringLiteral("status_code"), qint64(secondResponse.statusCode)}});
        co_return secondResponse;
    }

    RemmetLog::error(QStringLiteral("AuthHTTPClient received 401 after refresh; clearing session."),
                     kCategory);
    breadcrumb(QStringLiteral("AuthHTTPClient received 401 after refresh; clearing session."),
               SentryLevel::error,
               {{QStringLiteral("stage"), QStringLiteral("post_refresh_401")},
                {QStringLiteral("status_code"), qint64(401)}});
    // Loaded before clear, since the report is built from the session's expiry times and id.
    const std::optional<AuthSession> session = co_await store->load();
    const QString stage = QLatin1String(AuthDiagnostics::postRefreshUnauthorizedStage);
    const AuthDiagnostics::Properties none;
    const std::optional<qint64> status = 401;
    // Passing the post-refresh stage makes isPostRefreshUnauthorized true, so this path sends the
    // Sentry report as well as the analytics event. Awaiting it keeps the removal after the
    // report.
    co_await reportForcedSignOut(stage, stage, QStringLiteral("auth_http_client"), session, status, none);
    co_await store->clear();
    throw AuthHTTPClientError(AuthHTTPClientError::Case::unauthorizedAfterRefresh);
}

} // namespace vesk
