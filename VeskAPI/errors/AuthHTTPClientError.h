#pragma once
// Failures of the bearer HTTP client.

#include "platform/foundation/Error.h"

namespace vesk {

class AuthHTTPClientError final : public Error {
public:
    enum class Case {
        // No access token before the first try, or none after the forced refresh.
        authenticationRequired,
        // The retry with the refreshed token was answered 401; the session has been cleared.
        unauthorizedAfterRefresh,
        // The answer was not an HTTP response.
        invalidResponse,
        // Not in the original set: the request was not https to the deployment's HTTP-actions
        // host, so the token was never sent.
        disallowedDestination,
    };

    explicit AuthHTTPClientError(Case c) : m_case(c) {}

    Case kind() const { return m_case; }

    QString typeName() const override { return QStringLiteral("AuthHTTPClientError"); }
    QString description() const override;
    qint64 code() const override { return static_cast<qint64>(m_case); }

    friend bool operator==(const AuthHTTPClientError& a, const AuthHTTPClientError& b) {
        return a.m_case == b.m_case;
    }

private:
    Case m_case;
};

} // namespace vesk
