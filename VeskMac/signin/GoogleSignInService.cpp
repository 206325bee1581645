#include "VeskMac/signin/GoogleSignInService.h"

#include "VeskMac/signin/MacAuthError.h"
#include "platform/foundation/BundleInfo.h"
#include "platform/foundation/Localization.h"

namespace vesk {

GoogleSignInClient::~GoogleSignInClient() = default;

QString GoogleSignInError::description() const {
    return m_case == Case::missingConfiguration ? QStringLiteral("missingConfiguration")
                                                : QStringLiteral("missingIdentityToken");
}

std::optional<QString> GoogleSignInError::errorDescription() const {
    if (m_case == Case::missingConfiguration) {
        return localized(localization::VeskMac,
                         "Google sign in isn\u2019t available right now. Please try again later.");
    }
    return localized(localization::VeskMac,
                     "Vesk couldn\u2019t verify your Google sign in. Please try again.");
}

std::optional<QString> GoogleSignInService::infoString(const QString& key) const {
    const std::optional<QString> raw = info ? info(key) : BundleInfo::main().string(key);
    if (!raw) {
        return std::nullopt;
    }
    QString trimmed = raw->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

GoogleSignInConfiguration GoogleSignInService::makeConfiguration() const {
    const bool production = environmentKind == ConvexEnvironmentKind::production;
    const auto clientID = infoString(production ? QStringLiteral("VESKGoogleProdClientID")
                                                : QStringLiteral("VESKGoogleDevClientID"));
    const auto serverClientID = infoString(production ? QStringLiteral("VESKGoogleProdServerClientID")
                                                      : QStringLiteral("VESKGoogleDevServerClientID"));
    if (!clientID || !serverClientID) {
        throw GoogleSignInError(GoogleSignInError::Case::missingConfiguration);
    }
    return {*clientID, *serverClientID};
}

QCoro::Task<GoogleSignInResult> GoogleSignInService::signIn(QWidget* presenting) const {
    const auto signInClient = client;
    // Thrown before anything is shown.
    const GoogleSignInConfiguration configuration = makeConfiguration();
    signInClient->setConfiguration(configuration);
    GoogleSignInUser user;
    try {
        user = co_await signInClient->signIn(presenting);
    } catch (const GoogleSignInClientError& error) {
        if (error.code() == GoogleSignInClientError::canceledCode) {
            throw MacAuthError::cancelled();
        }
        throw;
    }
    const QString token = user.idToken.value_or(QString()).trimmed();
    if (token.isEmpty()) {
        throw GoogleSignInError(GoogleSignInError::Case::missingIdentityToken);
    }
    const auto name = [](const std::optional<QString>& text) -> std::optional<QString> {
        const QString trimmed = text.value_or(QString()).trimmed();
        return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    };
    co_return GoogleSignInResult{token, name(user.givenName), name(user.familyName)};
}

} // namespace vesk
