#pragma once
// Sign-in through the product web site in the user's browser, with a proof key (RFC 7636,
// S256): only the verifier's SHA-256 challenge travels through the browser; the verifier goes
// to the auth server alone, with the one-time code the page hands back on the callback
// scheme. A random state ties the callback to the page this attempt opened.
//
// Nothing here logs: the verifier, the state, the code and the page URL (which carries the
// state) are secrets of the attempt.

#include "VeskAPI/auth/AuthResponse.h"
#include "platform/foundation/RawValue.h"
#include "platform/foundation/Url.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace vesk {

enum class WebSignInProvider { apple, google };
QString rawValue(WebSignInProvider provider);
template <> std::optional<WebSignInProvider> fromRawValue<WebSignInProvider>(const QString& raw);

struct WebSignInRequest {
    WebSignInProvider provider = WebSignInProvider::apple;
    QString codeVerifier; // 43 base64url characters
    QString state;        // 32 base64url characters
    Url url;

    friend bool operator==(const WebSignInRequest&, const WebSignInRequest&) = default;
};

// Runs the browser part: opens the page and answers the callback URL, or throws
// MacAuthError::cancelled or WebSignInError.
class WebAuthenticationSessionRunning {
public:
    virtual ~WebAuthenticationSessionRunning();
    virtual QCoro::Task<QString> authenticate(Url url, QString callbackScheme, QWidget* anchor) = 0;
};

struct WebSignIn {
    static constexpr const char* callbackScheme = "vesk-mac-auth";

    using Redeem = std::function<QCoro::Task<AuthResponse>(QString code, QString codeVerifier)>;

    Url origin;
    std::optional<QString> environmentKey;
    std::optional<qint64> appBuild;
    std::shared_ptr<WebAuthenticationSessionRunning> session;
    Redeem redeem;

    // Opens the page, checks the callback and redeems its code. Nothing is retried; every
    // attempt has its own verifier and state.
    QCoro::Task<AuthResponse> signIn(WebSignInProvider provider, QWidget* anchor) const;

    static WebSignInRequest makeRequest(WebSignInProvider provider, const Url& origin,
                                        const std::optional<QString>& environmentKey,
                                        std::optional<qint64> appBuild);
    // The code of a callback that passes every check; throws MacAuthError::cancelled or
    // WebSignInError otherwise.
    static QString authorizationCode(const QString& callbackURL, const WebSignInRequest& request);

    // Each byte the low 8 bits of its own 64-bit draw from the system's secure source.
    static QByteArray randomBytes(int count);
    // RFC 4648 section 5, no padding.
    static QString base64URL(const QByteArray& bytes);
    static QString codeChallenge(const QString& verifier);
    // The first item of that name; an item without "=" counts as missing.
    static std::optional<QString> queryValue(const QString& name, const QList<UrlQueryItem>& items);
};

} // namespace vesk
