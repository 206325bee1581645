/*
 * Builds the two error cases that carry data and turns an error into two kinds of text:
 * description() names the case and its payload, while errorDescription() gives the wording for
 * display, either the stored message or a localised text. The payload depends on the case:
 * httpError fills the status and perhaps a message, rejectedUpload a message, and the other cases
 * neither.
 */
#include "VeskAPI/models/RemmetClientError.h"
#include "VeskAPI/resources/VeskAPILocalization.h"

#include "VeskAPI/models/ModelSupport.h"

namespace vesk {

RemmetClientError RemmetClientError::httpError(int statusCode, std::optional<QString> message) {
    RemmetClientError error(Case::httpError);
    error.m_statusCode = statusCode;
    error.m_message = std::move(message);
    return error;
}

RemmetClientError RemmetClientError::rejectedUpload(QString message) {
    RemmetClientError error(Case::rejectedUpload);
    error.m_message = std::move(message);
    return error;
}

QString RemmetClientError::description() const {
    switch (m_case) {
    case Case::httpError:
        // The two-argument arg() fills both places in one pass, so a message that itself contains
        // %1 or %2 is not substituted again.
        return QStringLiteral("httpError(statusCode: %1, message: %2)")
            .arg(QString::number(m_statusCode), optionalForDescription(m_message));
    case Case::invalidServerResponse:
        return QStringLiteral("invalidServerResponse");
    case Case::rejectedUpload:
        return QStringLiteral("rejectedUpload(message: %1)")
            .arg(quotedForDescription(m_message.value_or(QString())));
    case Case::invalidShareURL:
        return QStringLiteral("invalidShareURL");
    case Case::missingSession:
        return QStringLiteral("missingSession");
    case Case::unauthorized:
        return QStringLiteral("unauthorized");
    }
    // Reached only if m_case holds a value outside the enum; having no default label lets the
    // compiler warn when a new case is not handled.
    return QString();
}

std::optional<QString> RemmetClientError::errorDescription() const {
    switch (m_case) {
    case Case::httpError:
        // A non-empty message wins; an absent or empty one falls through to the generic text with
        // the status, so the result is not blank.
        if (m_message && !m_message->isEmpty())
            return m_message;
        return VeskAPILocalization::format(QT_TRANSLATE_NOOP("VeskAPI", "Server error (%lld)."),
                                           m_statusCode);
    case Case::invalidServerResponse:
        return VeskAPILocalization::text(QT_TRANSLATE_NOOP("VeskAPI", "Invalid server response."));
    case Case::rejectedUpload:
        return m_message;
    case Case::invalidShareURL:
        return VeskAPILocalization::text(QT_TRANSLATE_NOOP("VeskAPI", "Invalid share URL."));
    case Case::missingSession:
        return VeskAPILocalization::text(
            QT_TRANSLATE_NOOP("VeskAPI", "You need to sign in before uploading."));
    case Case::unauthorized:
        return VeskAPILocalization::text(
            QT_TRANSLATE_NOOP("VeskAPI", "Your session expired. Please sign in again."));
    }
    return std::nullopt;
}

} // namespace vesk
