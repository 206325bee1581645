#pragma once
// The backend function catalogue's error. The pipelines throw missingSession and
// unauthorized, and count exactly those two as "unauthorized".

#include "platform/foundation/Error.h"

#include <optional>

namespace vesk {

class RemmetClientError final : public Error {
public:
    enum class Case {
        rejectedUpload,
        httpError,
        invalidShareURL,
        missingSession,
        invalidServerResponse,
        unauthorized
    };

    static RemmetClientError rejectedUpload(QString message) {
        return RemmetClientError(Case::rejectedUpload, 0, std::move(message));
    }
    static RemmetClientError httpError(qint64 statusCode, std::optional<QString> message) {
        return RemmetClientError(Case::httpError, statusCode, std::move(message));
    }
    static RemmetClientError invalidShareURL() { return RemmetClientError(Case::invalidShareURL); }
    static RemmetClientError missingSession() { return RemmetClientError(Case::missingSession); }
    static RemmetClientError invalidServerResponse() {
        return RemmetClientError(Case::invalidServerResponse);
    }
    static RemmetClientError unauthorized() { return RemmetClientError(Case::unauthorized); }

    Case kind() const { return m_case; }
    // httpError only.
    qint64 statusCode() const { return m_statusCode; }
    // rejectedUpload's message, httpError's optional message.
    const std::optional<QString>& message() const { return m_message; }

    QString typeName() const override { return QStringLiteral("RemmetClientError"); }
    // `unauthorized`, `httpError(statusCode: 500, message: Optional("x"))`, `rejectedUpload(message: "x")`.
    QString description() const override;
    qint64 code() const override { return static_cast<qint64>(m_case); }

    bool operator==(const RemmetClientError& other) const {
        return m_case == other.m_case && m_statusCode == other.m_statusCode && m_message == other.m_message;
    }

private:
    explicit RemmetClientError(Case kind, qint64 statusCode = 0,
                               std::optional<QString> message = std::nullopt)
        : m_case(kind), m_statusCode(statusCode), m_message(std::move(message)) {}
    Case m_case;
    qint64 m_statusCode;
    std::optional<QString> m_message;
};

} // namespace vesk
