#pragma once
// Access tokens: JWTs signed with HS256 under a key made once per install and kept in the
// store. Refresh tokens and sign-in codes are random and only their hashes are kept.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace vesk::devbackend {

class DevStore;

class DevTokens {
public:
    DevTokens(DevStore& store, QString issuer);

    // A token for the user that expires after lifetimeSeconds (negative: already expired).
    QString mint(const QString& userId, double lifetimeSeconds) const;
    // The claims of a token this install signed that has not expired; nothing otherwise.
    std::optional<QJsonObject> verify(const QString& token) const;

    static QString randomToken(int bytes = 32);
    static QString hashOf(const QString& secret);
    // base64url of SHA-256, the S256 code challenge of a verifier.
    static QString codeChallengeOf(const QString& verifier);

private:
    QByteArray m_key;
    QString m_issuer;
};

} // namespace vesk::devbackend
