/*
 * Declares an error value made of a case tag and a payload, created through static factories and
 * read through the accessors or the Error overrides. The payload members exist whatever the case,
 * so check errorCase() before relying on statusCode() or message().
 */
#pragma once
// The backend catalogue's error. The detail envelope raises two of its cases while decoding.

#include "platform/foundation/Error.h"

#include <QString>

#include <optional>

namespace vesk {

class RemmetClientError final : public Error {
public:
    // In declaration order: the bridged code() is the case's ordinal.
    enum class Case {
        // The ordinals run from 0 here to 5 for unauthorized, so httpError reports code() 1
        // whatever its HTTP status. Adding a case anywhere but at the end renumbers those after
        // it.
        rejectedUpload,
        httpError,
        invalidShareURL,
        missingSession,
        invalidServerResponse,
        unauthorized
    };

    static RemmetClientError httpError(int statusCode, std::optional<QString> message);
    static RemmetClientError invalidServerResponse() {
        return RemmetClientError(Case::invalidServerResponse);
    }
    static RemmetClientError rejectedUpload(QString message);
    static RemmetClientError invalidShareURL() { return RemmetClientError(Case::invalidShareURL); }
    static RemmetClientError missingSession() { return RemmetClientError(Case::missingSession); }
    static RemmetClientError unauthorized() { return RemmetClientError(Case::unauthorized); }

    Case errorCase() const { return m_case; }
    int statusCode() const { return m_statusCode; }
    const std::optional<QString>& message() const { return m_message; }

    QString typeName() const override { return QStringLiteral("RemmetClientError"); }
    QString description() const override;
    std::optional<QString> errorDescription() const override;
    qint64 code() const override { return qint64(m_case); }

private:
    // Private, so outside code has to go through a factory, which asks for the data its case
    // needs.
    explicit RemmetClientError(Case c) : m_case(c) {}

    Case m_case;
    // Stays 0 unless httpError() sets it.
    int m_statusCode = 0;
    std::optional<QString> m_message;
};

} // namespace vesk
