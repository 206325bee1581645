/*
 * Mints and checks HS256 JWTs, and makes the random secrets and SHA-256 digests used beside them.
 * The constructor settles the signing key, which mint() and verify() then share through sign(), so
 * a token passes only under the key it was signed with. Minting records nothing: verify() judges
 * by the token's text, the key, the issuer and the clock.
 */
#include "tools/devbackend/lib/DevTokens.h"

#include "tools/devbackend/lib/DevStore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace vesk::devbackend {

namespace {

constexpr auto base64url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// fillRange() writes whole 32-bit words, so count must be a multiple of 4: a count of 10 would
// fill 8 bytes and leave two zeros.
QByteArray randomBytes(int count) {
    QByteArray bytes(count, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), count / 4);
    return bytes;
}

// The 32-byte digest comes out as 43 characters, unpadded.
QByteArray sign(const QByteArray& key, const QByteArray& input) {
    return QMessageAuthenticationCode::hash(input, key, QCryptographicHash::Sha256).toBase64(base64url);
}

} // namespace

DevTokens::DevTokens(DevStore& store, QString issuer) : m_issuer(std::move(issuer)) {
    const QString name = QStringLiteral("jwt-signing-key");
    // A missing key, or one of another length, is replaced and stored; tokens signed before that
    // no longer verify.
    if (auto key = store.meta(name); key && key->size() == 32) {
        m_key = *key;
    } else {
        m_key = randomBytes(32);
        store.setMeta(name, m_key);
    }
}

QString DevTokens::mint(const QString& userId, double lifetimeSeconds) const {
    const double now = double(QDateTime::currentSecsSinceEpoch());
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("HS256")},
                             {QStringLiteral("typ"), QStringLiteral("JWT")}};
    const QJsonObject claims{{QStringLiteral("sub"), userId},
                             {QStringLiteral("iss"), m_issuer},
                             {QStringLiteral("aud"), QStringLiteral("vesk")},
                             {QStringLiteral("iat"), now},
                             {QStringLiteral("exp"), now + lifetimeSeconds},
                             {QStringLiteral("jti"), randomToken(12)}};
    // The signature covers the encoded text rather than the JSON, so verify() can recompute it
    // from the parts as received.
    const QByteArray input = QJsonDocument(header).toJson(QJsonDocument::Compact).toBase64(base64url) + '.' +
                             QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(base64url);
    return QString::fromLatin1(input + '.' + sign(m_key, input));
}

std::optional<QJsonObject> DevTokens::verify(const QString& token) const {
    const QByteArray bytes = token.toLatin1();
    const QList<QByteArray> parts = bytes.split('.');
    if (parts.size() != 3) {
        return std::nullopt;
    }
    const QByteArray expected = sign(m_key, parts[0] + '.' + parts[1]);
    // Constant-time comparison of the signatures.
    if (expected.size() != parts[2].size()) {
        return std::nullopt;
    }
    // Differing bits accumulate without an early exit; the size check above keeps the index in
    // range.
    char difference = 0;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        difference |= char(expected[i] ^ parts[2][i]);
    }
    if (difference != 0) {
        return std::nullopt;
    }
    const auto header = QByteArray::fromBase64Encoding(parts[0], base64url);
    const auto payload = QByteArray::fromBase64Encoding(parts[1], base64url);
    if (!header || !payload) {
        return std::nullopt;
    }
    // Malformed JSON yields an empty object, so it fails here too.
    if (QJsonDocument::fromJson(*header).object().value(QStringLiteral("alg")).toString() != u"HS256") {
        return std::nullopt;
    }
    const QJsonObject claims = QJsonDocument::fromJson(*payload).object();
    const QJsonValue exp = claims.value(QStringLiteral("exp"));
    // A token minted at 1000 for 60 seconds passes through 1059 and fails at 1060.
    if (!exp.isDouble() || exp.toDouble() <= double(QDateTime::currentSecsSinceEpoch()) ||
        !claims.value(QStringLiteral("sub")).isString() ||
        claims.value(QStringLiteral("iss")).toString() != m_issuer) {
        return std::nullopt;
    }
    return claims;
}

// Rounds up to whole words for randomBytes(): 10 becomes 12 bytes, hence 16 characters.
QString DevTokens::randomToken(int bytes) {
    return QString::fromLatin1(randomBytes((bytes + 3) / 4 * 4).toBase64(base64url));
}

QString DevTokens::hashOf(const QString& secret) {
    return QString::fromLatin1(QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Encodes the raw digest, not the hex text hashOf() returns.
QString DevTokens::codeChallengeOf(const QString& verifier) {
    return QString::fromLatin1(
        QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256).toBase64(base64url));
}

} // namespace vesk::devbackend
