#pragma once
// The program's own sign-in errors. cancelled means the user ended the flow: it has no
// description, and every caller shows, reports and tracks nothing for it.

#include "VeskAPI/errors/PublicErrorPlainCode.h"
#include "platform/foundation/Error.h"

#include <exception>

namespace vesk {

class MacAuthError final : public Error {
public:
    enum class Case { missingSession, missingAppleCredential, cancelled };

    explicit MacAuthError(Case c) : m_case(c) {}
    static MacAuthError missingSession() { return MacAuthError(Case::missingSession); }
    static MacAuthError missingAppleCredential() { return MacAuthError(Case::missingAppleCredential); }
    static MacAuthError cancelled() { return MacAuthError(Case::cancelled); }

    Case kind() const { return m_case; }

    QString typeName() const override { return QStringLiteral("MacAuthError"); }
    QString description() const override;
    std::optional<QString> errorDescription() const override;
    QString domain() const override { return QStringLiteral("VeskMac.MacAuthError"); }
    qint64 code() const override { return static_cast<qint64>(m_case); }

    static bool isCancellation(const std::exception_ptr& error);

private:
    Case m_case;
};

// The browser sign-in's answer carried one of the backend's public error codes.
class WebSignInError final : public Error {
public:
    explicit WebSignInError(PublicErrorPlainCode code) : m_code(code) {}
    static WebSignInError server(PublicErrorPlainCode code) { return WebSignInError(code); }

    PublicErrorPlainCode serverCode() const { return m_code; }

    QString typeName() const override { return QStringLiteral("WebSignInError"); }
    // `server(auth.sign_in_failed)`.
    QString description() const override;
    // The code's message.
    std::optional<QString> errorDescription() const override;
    QString domain() const override { return QStringLiteral("VeskMac.WebSignInError"); }
    qint64 code() const override { return 0; }

private:
    PublicErrorPlainCode m_code;
};

} // namespace vesk
