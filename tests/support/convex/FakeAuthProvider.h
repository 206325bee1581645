#pragma once
// An auth provider for the realtime client's tests: hands out scripted ID tokens.
// login() gives `loginToken`; every loginFromCache() takes the next of `cachedTokens`
// (the last one repeats), or fails when the list is empty.

#include "platform/convex/AuthProvider.h"
#include "platform/convex/ConvexClientError.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace vesk::test {

// An unsigned JWT with the given claims (iss defaults to https://peer.test).
inline QString makeJwt(QJsonObject claims) {
    if (!claims.contains(QStringLiteral("iss"))) {
        claims.insert(QStringLiteral("iss"), QStringLiteral("https://peer.test"));
    }
    const auto part = [](const QByteArray& json) {
        return QString::fromLatin1(
            json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return part(R"({"alg":"none","typ":"JWT"})") + u'.' +
           part(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + QStringLiteral(".sig");
}

class FakeAuthProvider final : public AuthProvider {
public:
    QString loginToken;
    QStringList cachedTokens;
    int logins = 0;
    int cacheLogins = 0;
    int logouts = 0;
    IdTokenCallback lastCallback;

    QCoro::Task<AuthLoginResult> login(IdTokenCallback onIdToken) override {
        ++logins;
        lastCallback = std::move(onIdToken);
        co_return std::make_shared<QString>(loginToken);
    }
    QCoro::Task<void> logout() override {
        ++logouts;
        co_return;
    }
    QCoro::Task<AuthLoginResult> loginFromCache(IdTokenCallback onIdToken) override {
        lastCallback = std::move(onIdToken);
        const int index = cacheLogins++;
        if (cachedTokens.isEmpty()) {
            throw ConvexClientError::internal(QStringLiteral("no stored session"));
        }
        co_return std::make_shared<QString>(
            cachedTokens.value(std::min<int>(index, int(cachedTokens.size()) - 1)));
    }
    QString extractIdToken(const AuthLoginResult& result) const override {
        return *std::static_pointer_cast<QString>(result);
    }
};

} // namespace vesk::test
