#pragma once
// Sign in with Apple, the parts that are ours: the request is given a fresh one-time nonce
// (its SHA-256 travels in the request, the clear nonce is kept until the result arrives), and
// the authorization result becomes the credential the auth server takes. A nonce serves one
// result only.
//
// The authorization records below stand in for the platform's; this desktop has no native
// Apple sheet (the "direct" channel signs in through the browser), so only the logic is used.

#include <QByteArray>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace vesk {

struct AppleIDAuthorizationRequest {
    enum class Scope { email, fullName };
    QList<Scope> requestedScopes;
    // The SHA-256 of the clear nonce, 64 lower-case hexadecimal digits.
    std::optional<QString> nonce;
};

struct AppleIDCredential {
    std::optional<QByteArray> identityToken;
    std::optional<QByteArray> authorizationCode;
    std::optional<QString> givenName;
    std::optional<QString> familyName;
};

// A successful authorization; its credential is absent when it is not an Apple ID credential.
struct AppleAuthorization {
    std::optional<AppleIDCredential> appleIDCredential;
};

struct AppleAuthorizationResult {
    std::optional<AppleAuthorization> authorization;
    std::exception_ptr error;

    static AppleAuthorizationResult success(AppleAuthorization authorization) {
        return {std::move(authorization), nullptr};
    }
    static AppleAuthorizationResult failure(std::exception_ptr error) {
        return {std::nullopt, std::move(error)};
    }
};

struct AppleSignInCredential {
    QString identityToken;
    std::optional<QString> authorizationCode;
    QString nonce;
    std::optional<QString> firstName;
    std::optional<QString> lastName;

    friend bool operator==(const AppleSignInCredential&, const AppleSignInCredential&) = default;
};

class AppleSignInRequest {
public:
    // Fills the buffer; false when the source failed.
    using RandomSource = std::function<bool(QByteArray& buffer)>;
    static constexpr const char* nonceAlphabet =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVXYZabcdefghijklmnopqrstuvwxyz-._";

    // A fresh nonce (kept) and the request's scopes and hashed nonce.
    void configure(AppleIDAuthorizationRequest& request);
    // Throws MacAuthError::cancelled (code 1001, any domain), the error itself, or
    // MacAuthError::missingAppleCredential. The kept nonce is gone afterwards, in every case.
    AppleSignInCredential credential(const AppleAuthorizationResult& result);

    const std::optional<QString>& nonce() const { return m_nonce; }

    // length characters of the alphabet, one per byte (byte mod 64); a hyphen-less UUID when
    // the random source fails.
    static QString makeNonce(int length, const RandomSource& random = systemRandom());
    static QString sha256Hex(const QString& text);
    static RandomSource systemRandom();

    // The authorization framework's code of a cancelled request.
    static constexpr qint64 canceledCode = 1001;

private:
    std::optional<QString> m_nonce;
};

} // namespace vesk
