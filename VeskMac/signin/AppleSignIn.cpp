#include "VeskMac/signin/AppleSignIn.h"

#include "VeskMac/signin/MacAuthError.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QUuid>

#include <cstring>

namespace vesk {

namespace {

std::optional<QString> utf8(const std::optional<QByteArray>& bytes) {
    if (!bytes) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

std::optional<QString> trimmedName(const std::optional<QString>& name) {
    if (!name) {
        return std::nullopt;
    }
    QString trimmed = name->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

qint64 codeOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.code();
    } catch (...) {
        return 0;
    }
}

} // namespace

AppleSignInRequest::RandomSource AppleSignInRequest::systemRandom() {
    return [](QByteArray& buffer) {
        QRandomGenerator::system()->generate(buffer.begin(), buffer.end());
        return true;
    };
}

QString AppleSignInRequest::makeNonce(int length, const RandomSource& random) {
    QByteArray bytes(length, '\0');
    if (!random || !random(bytes)) {
        return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().remove(u'-');
    }
    QString nonce;
    nonce.reserve(length);
    for (const char byte : bytes) {
        nonce.append(QLatin1Char(nonceAlphabet[static_cast<unsigned char>(byte) % 64]));
    }
    return nonce;
}

QString AppleSignInRequest::sha256Hex(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

void AppleSignInRequest::configure(AppleIDAuthorizationRequest& request) {
    m_nonce = makeNonce(32);
    request.requestedScopes = {AppleIDAuthorizationRequest::Scope::email,
                               AppleIDAuthorizationRequest::Scope::fullName};
    request.nonce = sha256Hex(*m_nonce);
}

AppleSignInCredential AppleSignInRequest::credential(const AppleAuthorizationResult& result) {
    const std::optional<QString> nonce = std::exchange(m_nonce, std::nullopt);
    if (result.error) {
        if (codeOf(result.error) == canceledCode) {
            throw MacAuthError::cancelled();
        }
        std::rethrow_exception(result.error);
    }
    if (!result.authorization || !result.authorization->appleIDCredential || !nonce) {
        throw MacAuthError::missingAppleCredential();
    }
    const AppleIDCredential& apple = *result.authorization->appleIDCredential;
    const std::optional<QString> identityToken = utf8(apple.identityToken);
    if (!identityToken) {
        throw MacAuthError::missingAppleCredential();
    }
    return AppleSignInCredential{*identityToken, utf8(apple.authorizationCode), *nonce,
                                 trimmedName(apple.givenName), trimmedName(apple.familyName)};
}

} // namespace vesk
