#include "VeskMac/signin/MacAuthError.h"

#include "platform/foundation/Localization.h"

namespace vesk {

QString MacAuthError::description() const {
    switch (m_case) {
    case Case::missingSession:
        return QStringLiteral("missingSession");
    case Case::missingAppleCredential:
        return QStringLiteral("missingAppleCredential");
    case Case::cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

std::optional<QString> MacAuthError::errorDescription() const {
    switch (m_case) {
    case Case::missingSession:
        return localized(localization::VeskMac, "Sign in to Vesk to continue.");
    case Case::missingAppleCredential:
        return localized(localization::VeskMac,
                         "Vesk couldn\u2019t read your Apple sign in. Please try again.");
    case Case::cancelled:
        return std::nullopt;
    }
    return std::nullopt;
}

bool MacAuthError::isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const MacAuthError& e) {
        return e.kind() == Case::cancelled;
    } catch (...) {
        return false;
    }
}

QString WebSignInError::description() const {
    return QStringLiteral("server(") + rawValue(m_code) + u')';
}

std::optional<QString> WebSignInError::errorDescription() const {
    return localizedMessage(m_code);
}

} // namespace vesk
