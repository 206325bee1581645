/*
 * Turns sign-in, code redemption, refresh and logout into JSON POSTs, and the replies into
 * AuthResponse values where there is something to read. The free functions build a body and hand
 * it to postJSON, which forms the URL, sends and throws on a non-success status; they then decode
 * what comes back. The two sign-in calls first gather attribution data, so they may suspend before
 * their request goes out. AuthAPIClientLive forwards to these functions and adds only its stored
 * endpoint.
 */
#include "VeskAPI/auth/AuthAPI.h"
#include "VeskAPI/resources/VeskAPILocalization.h"

#include "VeskAPI/auth/AuthAPIError.h"
#include "VeskAPI/auth/AuthLogText.h"
#include "VeskAPI/auth/ShareDeepLinkStore.h"
#include "VeskAPI/errors/PublicNetworkErrorPayload.h"
#include "VeskConstants/ConvexEnvironment.h"
#include "VeskConstants/VeskConstants.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/http/HttpTransport.h"

#include <QStringList>

namespace vesk {

Url AuthServerEndpoint::resolvedBaseURL() const {
    return baseURL ? baseURL() : VeskConstants::convexHTTPBaseURL();
}

AuthAPIClient::~AuthAPIClient() = default;

namespace AuthAPI {

namespace {

QString invalidServerResponse() {
    return VeskAPILocalization::text(QT_TRANSLATE_NOOP("VeskAPI", "Invalid server response."));
}

// Work on the whole request; the body is already JSON.
// path: components below "auth", joined by "/".
QCoro::Task<QByteArray> postJSON(QString path, QByteArray body, AuthServerEndpoint endpoint) {
    Url url = endpoint.resolvedBaseURL().appendingPathComponent(QStringLiteral("auth"));
    // Components are appended one at a time, so "mac/redeem" ends up as auth, mac, redeem below
    // the base URL and not as one component holding a slash.
    for (const QString& component : path.split(u'/')) {
        url = url.appendingPathComponent(component);
    }
    HttpRequest request(QByteArrayLiteral("POST"), url.toQUrl());
    request.timeout = std::chrono::seconds(60);
    request.setHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    request.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    request.body = std::move(body);
    auto sending = defaultHttpTransport().send(std::move(request));
    const HttpResponse response = co_await std::move(sending);
    if (!response.isSuccess()) {
        // Throwing here means the callers' decoding sees success bodies only. The status travels
        // with the message, so a caller can still tell one refusal from another.
        throw AuthAPIError::requestFailed(response.statusCode, serverErrorMessage(response.body));
    }
    co_return response.body;
}

// What both sign-in bodies add about the app's origin; an unset field means the value was not
// available.
struct Attribution {
    std::optional<qint64> appBuild;
    std::optional<QString> firstOpenId;
    std::optional<QString> shareToken;
};

QCoro::Task<Attribution> attribution() {
    Attribution a;
    a.appBuild = VeskConstants::bundleBuildNumber();
    a.firstOpenId = currentFirstOpenId();
    auto token = co_await ShareDeepLinkStore::pendingShareToken();
    // An empty token is treated like a missing one, so shareToken is either unset or has text.
    if (token && !token->isEmpty()) {
        a.shareToken = std::move(token);
    }
    co_return a;
}

// Shared by both sign-in calls so that their bodies name these fields alike. Unset optionals are
// passed to the writer as they are.
void writeAttribution(JsonObjectWriter& w, const Attribution& a) {
    w.field("app_build", a.appBuild)
        .field("attribution_first_open_id", a.firstOpenId)
        .field("attribution_share_token", a.shareToken);
}

// Refresh and logout send the same one-field body.
QByteArray refreshBody(const QString& refreshToken) {
    JsonObjectWriter w;
    w.field("refresh_token", refreshToken);
    return w.toJson();
}

} // namespace

QString serverErrorMessage(const QByteArray& body) {
    const std::optional<PublicNetworkErrorPayload> payload = PublicNetworkErrorParser::decode(body);
    return payload ? payload->userDisplayMessage() : invalidServerResponse();
}

std::optional<QString> currentFirstOpenId() {
    // The key ends in the environment id, so an id stored under one environment is not picked up
    // under another.
    const auto stored = VeskConstants::appGroupDefaults().string(
        QStringLiteral("firstPartyAttributionFirstOpenId.") + authlog::currentEnvironmentID());
    if (!stored || text::isBlank(*stored)) {
        return std::nullopt;
    }
    return text::trimmed(*stored);
}

// The parameters are taken by value because they must stay valid across two awaits; references to
// a caller's temporaries could dangle after the first suspension.
QCoro::Task<AuthResponse> signInWithApple(QString identityToken, std::optional<QString> authorizationCode,
                                          QString nonce, std::optional<QString> firstName,
                                          std::optional<QString> lastName, AuthServerEndpoint endpoint) {
    const Attribution a = co_await attribution();
    JsonObjectWriter w;
    w.field("identity_token", identityToken)
        .field("authorization_code", authorizationCode)
        .field("nonce", nonce)
        .field("first_name", firstName)
        .field("last_name", lastName);
    writeAttribution(w, a);
    const QByteArray reply = co_await postJSON(QStringLiteral("login"), w.toJson(), std::move(endpoint));
    co_return AuthResponse::fromJson(reply);
}

QCoro::Task<AuthResponse> signInWithGoogle(QString identityToken, std::optional<QString> firstName,
                                           std::optional<QString> lastName, AuthServerEndpoint endpoint) {
    const Attribution a = co_await attribution();
    JsonObjectWriter w;
    // Google and Apple sign-in post to the same login path. This body names its provider, while
    // the Apple body has no such field.
    w.field("provider", QStringLiteral("google"))
        .field("identity_token", identityToken)
        .field("first_name", firstName)
        .field("last_name", lastName);
    writeAttribution(w, a);
    const QByteArray reply = co_await postJSON(QStringLiteral("login"), w.toJson(), std::move(endpoint));
    co_return AuthResponse::fromJson(reply);
}

QCoro::Task<AuthResponse> redeemMacSignIn(QString code, QString codeVerifier, AuthServerEndpoint endpoint) {
    JsonObjectWriter w;
    w.field("code", code).field("code_verifier", codeVerifier);
    // The slash in the path is split by postJSON. Unlike the sign-in calls, this one sends no
    // attribution fields.
    const QByteArray reply = co_await postJSON(QStringLiteral("mac/redeem"), w.toJson(), std::move(endpoint));
    co_return AuthResponse::fromJson(reply);
}

QCoro::Task<AuthResponse> refresh(QString refreshToken, AuthServerEndpoint endpoint) {
    const QByteArray reply =
        co_await postJSON(QStringLiteral("refresh"), refreshBody(refreshToken), std::move(endpoint));
    // Reached only after a success status, since postJSON throws otherwise; the result is
    // therefore built from an accepted reply.
    co_return AuthResponse::fromJson(reply);
}

// There is no result to inspect: finishing without an exception is the only sign of success.
QCoro::Task<void> logout(QString refreshToken, AuthServerEndpoint endpoint) {
    const QByteArray reply =
        co_await postJSON(QStringLiteral("logout"), refreshBody(refreshToken), std::move(endpoint));
    // The reply record reads nothing, but the body must still be JSON.
    json::parse(reply);
}

} // namespace AuthAPI

QCoro::Task<AuthResponse> AuthAPIClientLive::signInWithApple(QString identityToken,
                                                             std::optional<QString> authorizationCode,
                                                             QString nonce, std::optional<QString> firstName,
                                                             std::optional<QString> lastName) {
    // The endpoint parameter is a value, so m_endpoint is copied and stays usable for later calls,
    // and the free function does not refer back to this client. Its exceptions pass through the
    // await unchanged.
    auto response = co_await AuthAPI::signInWithApple(identityToken, authorizationCode, nonce, firstName,
                                                      lastName, m_endpoint);
    co_return response;
}

QCoro::Task<AuthResponse> AuthAPIClientLive::signInWithGoogle(QString identityToken,
                                                              std::optional<QString> firstName,
                                                              std::optional<QString> lastName) {
    auto response = co_await AuthAPI::signInWithGoogle(identityToken, firstName, lastName, m_endpoint);
    co_return response;
}

QCoro::Task<AuthResponse> AuthAPIClientLive::refresh(QString refreshToken) {
    auto response = co_await AuthAPI::refresh(refreshToken, m_endpoint);
    co_return response;
}

QCoro::Task<void> AuthAPIClientLive::logout(QString refreshToken) {
    co_await AuthAPI::logout(refreshToken, m_endpoint);
}

} // namespace vesk
