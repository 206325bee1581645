#pragma once
// The auth server below the deployment's HTTP-actions base URL, path "auth": five JSON POSTs.
// Stateless: nothing is logged, retried or kept; every failure goes to the caller.
//
// Failures: transport errors (UrlError) unchanged; a status outside 200-299 is
// AuthAPIError::requestFailed with serverErrorMessage() of the body; a 2xx body that does not
// decode is the DecodingError.

#include "VeskAPI/auth/AuthResponse.h"
#include "platform/foundation/Url.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// Where the auth server lives; by default the current environment's HTTP-actions base URL,
// read afresh for every request.
struct AuthServerEndpoint {
    std::function<Url()> baseURL;

    Url resolvedBaseURL() const;
};

namespace AuthAPI {

QCoro::Task<AuthResponse> signInWithApple(QString identityToken, std::optional<QString> authorizationCode,
                                          QString nonce, std::optional<QString> firstName,
                                          std::optional<QString> lastName, AuthServerEndpoint endpoint = {});
QCoro::Task<AuthResponse> signInWithGoogle(QString identityToken, std::optional<QString> firstName,
                                           std::optional<QString> lastName, AuthServerEndpoint endpoint = {});
QCoro::Task<AuthResponse> redeemMacSignIn(QString code, QString codeVerifier,
                                          AuthServerEndpoint endpoint = {});
QCoro::Task<AuthResponse> refresh(QString refreshToken, AuthServerEndpoint endpoint = {});
QCoro::Task<void> logout(QString refreshToken, AuthServerEndpoint endpoint = {});

// The user-facing message of an error reply body; "Invalid server response." when the body is
// not the backend's public error payload. Never fails.
QString serverErrorMessage(const QByteArray& body);

// The first-open id stored for the current environment, none when missing or blank.
std::optional<QString> currentFirstOpenId();

} // namespace AuthAPI

// What the session store service and the application use of the auth server.
class AuthAPIClient {
public:
    virtual ~AuthAPIClient();
    virtual QCoro::Task<AuthResponse> signInWithApple(QString identityToken,
                                                      std::optional<QString> authorizationCode, QString nonce,
                                                      std::optional<QString> firstName,
                                                      std::optional<QString> lastName) = 0;
    virtual QCoro::Task<AuthResponse> signInWithGoogle(QString identityToken,
                                                       std::optional<QString> firstName,
                                                       std::optional<QString> lastName) = 0;
    virtual QCoro::Task<AuthResponse> refresh(QString refreshToken) = 0;
    virtual QCoro::Task<void> logout(QString refreshToken) = 0;
};

class AuthAPIClientLive final : public AuthAPIClient {
public:
    explicit AuthAPIClientLive(AuthServerEndpoint endpoint = {}) : m_endpoint(std::move(endpoint)) {}

    QCoro::Task<AuthResponse> signInWithApple(QString identityToken, std::optional<QString> authorizationCode,
                                              QString nonce, std::optional<QString> firstName,
                                              std::optional<QString> lastName) override;
    QCoro::Task<AuthResponse> signInWithGoogle(QString identityToken, std::optional<QString> firstName,
                                               std::optional<QString> lastName) override;
    QCoro::Task<AuthResponse> refresh(QString refreshToken) override;
    QCoro::Task<void> logout(QString refreshToken) override;

private:
    AuthServerEndpoint m_endpoint;
};

} // namespace vesk
