#pragma once
// Failures of the exchange with the auth server, each with a user-facing text.

#include "platform/foundation/Error.h"

#include <QString>

namespace vesk {

class AuthAPIError final : public Error {
public:
    enum class Case { requestFailed, invalidResponse, missingSession };

    static AuthAPIError requestFailed(qint64 statusCode, QString message) {
        return AuthAPIError(Case::requestFailed, statusCode, std::move(message));
    }
    static AuthAPIError invalidResponse() { return AuthAPIError(Case::invalidResponse, 0, {}); }
    static AuthAPIError missingSession() { return AuthAPIError(Case::missingSession, 0, {}); }

    Case kind() const { return m_case; }
    // requestFailed only.
    qint64 statusCode() const { return m_statusCode; }
    const QString& message() const { return m_message; }

    QString typeName() const override { return QStringLiteral("AuthAPIError"); }
    // `requestFailed(statusCode: 401, message: "…")`, `invalidResponse`, `missingSession`.
    QString description() const override;
    // "Auth failed (%lld): %@", "Invalid authentication response.", "No session returned. Try again."
    std::optional<QString> errorDescription() const override;
    qint64 code() const override { return static_cast<qint64>(m_case); }

private:
    AuthAPIError(Case c, qint64 statusCode, QString message)
        : m_case(c), m_statusCode(statusCode), m_message(std::move(message)) {}

    Case m_case;
    qint64 m_statusCode;
    QString m_message;
};

} // namespace vesk
