#include "VeskMac/signin/WebSignIn.h"

#include "VeskAPI/errors/PublicErrorPlainCode.h"
#include "VeskMac/signin/MacAuthError.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace vesk {

QString rawValue(WebSignInProvider provider) {
    return provider == WebSignInProvider::google ? QStringLiteral("google") : QStringLiteral("apple");
}

template <> std::optional<WebSignInProvider> fromRawValue<WebSignInProvider>(const QString& raw) {
    if (raw == QLatin1String("apple")) {
        return WebSignInProvider::apple;
    }
    if (raw == QLatin1String("google")) {
        return WebSignInProvider::google;
    }
    return std::nullopt;
}

WebAuthenticationSessionRunning::~WebAuthenticationSessionRunning() = default;

QByteArray WebSignIn::randomBytes(int count) {
    QByteArray bytes(count, '\0');
    auto* generator = QRandomGenerator::system();
    for (int i = 0; i < count; ++i) {
        bytes[i] = static_cast<char>(generator->generate64() & 0xff);
    }
    return bytes;
}

QString WebSignIn::base64URL(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString WebSignIn::codeChallenge(const QString& verifier) {
    return base64URL(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

std::optional<QString> WebSignIn::queryValue(const QString& name, const QList<UrlQueryItem>& items) {
    for (const auto& item : items) {
        if (item.name == name) {
            return item.value;
        }
    }
    return std::nullopt;
}

WebSignInRequest WebSignIn::makeRequest(WebSignInProvider provider, const Url& origin,
                                        const std::optional<QString>& environmentKey,
                                        std::optional<qint64> appBuild) {
    // The verifier is drawn before the state.
    const QString verifier = base64URL(randomBytes(32));
    const QString state = base64URL(randomBytes(24));

    QList<UrlQueryItem> items{
        {QStringLiteral("provider"), rawValue(provider)},
        {QStringLiteral("code_challenge"), codeChallenge(verifier)},
        {QStringLiteral("state"), state},
    };
    if (appBuild) {
        items.append({QStringLiteral("app_build"), QString::number(*appBuild)});
    }
    if (environmentKey) {
        items.append({QStringLiteral("env"), *environmentKey});
    }
    const Url page = origin.appendingPathComponent(QStringLiteral("mac"))
                         .appendingPathComponent(QStringLiteral("sign-in"));
    UrlComponents components(page);
    components.setQueryItems(items);
    return WebSignInRequest{provider, verifier, state, components.url().value_or(page)};
}

QString WebSignIn::authorizationCode(const QString& callbackURL, const WebSignInRequest& request) {
    const auto invalid = [] { return WebSignInError::server(PublicErrorPlainCode::authSignInFailed); };
    const std::optional<Url> url = Url::parse(callbackURL);
    if (!url) {
        throw invalid();
    }
    const QList<UrlQueryItem> items = url->queryItems().value_or(QList<UrlQueryItem>{});
    if (url->scheme() != QLatin1String(callbackScheme)) {
        throw invalid();
    }
    if (UrlComponents(*url).percentEncodedHost() != std::optional<QString>(QStringLiteral("callback"))) {
        throw invalid();
    }
    const std::optional<QString> state = queryValue(QStringLiteral("state"), items);
    if (!state || *state != request.state) {
        throw invalid();
    }
    if (const std::optional<QString> error = queryValue(QStringLiteral("error"), items)) {
        if (*error == QLatin1String("cancelled")) {
            throw MacAuthError::cancelled();
        }
        throw WebSignInError::server(
            fromRawValue<PublicErrorPlainCode>(*error).value_or(PublicErrorPlainCode::authSignInFailed));
    }
    const std::optional<QString> code = queryValue(QStringLiteral("code"), items);
    if (!code || code->isEmpty()) {
        throw invalid();
    }
    return *code;
}

QCoro::Task<AuthResponse> WebSignIn::signIn(WebSignInProvider provider, QWidget* anchor) const {
    // Copies: the record may be a temporary of the caller.
    const auto runner = session;
    const Redeem exchange = redeem;
    const WebSignInRequest request = makeRequest(provider, origin, environmentKey, appBuild);
    const QString callback =
        co_await runner->authenticate(request.url, QLatin1String(callbackScheme), anchor);
    const QString code = authorizationCode(callback, request);
    AuthResponse response = co_await exchange(code, request.codeVerifier);
    co_return response;
}

} // namespace vesk
