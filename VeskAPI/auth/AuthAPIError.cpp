/*
 * Renders each error case as two texts, a fixed untranslated description and a localized sentence
 * to show the user.
 */
#include "VeskAPI/auth/AuthAPIError.h"
#include "VeskAPI/resources/VeskAPILocalization.h"

#include "platform/foundation/Localization.h"

namespace vesk {

QString AuthAPIError::description() const {
    switch (m_case) {
    case Case::requestFailed:
        // The message is filled in last, so a "%1" inside server text is not taken for a
        // placeholder.
        return QStringLiteral("requestFailed(statusCode: %1, message: %2)")
            .arg(m_statusCode)
            .arg(quotedForDescription(m_message));
    case Case::invalidResponse:
        return QStringLiteral("invalidResponse");
    case Case::missingSession:
        return QStringLiteral("missingSession");
    }
    // Reached only if m_case holds no listed value; without a default label, compilers can warn
    // when a new case is not handled.
    return {};
}

std::optional<QString> AuthAPIError::errorDescription() const {
    switch (m_case) {
    case Case::requestFailed:
        return VeskAPILocalization::format(QT_TRANSLATE_NOOP("VeskAPI", "Auth failed (%lld): %@"),
                                           m_statusCode, m_message);
    case Case::invalidResponse:
        return VeskAPILocalization::text(QT_TRANSLATE_NOOP("VeskAPI", "Invalid authentication response."));
    case Case::missingSession:
        return VeskAPILocalization::text(QT_TRANSLATE_NOOP("VeskAPI", "No session returned. Try again."));
    }
    return std::nullopt;
}

} // namespace vesk
