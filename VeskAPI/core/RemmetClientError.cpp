#include "VeskAPI/core/RemmetClientError.h"

namespace vesk {

QString RemmetClientError::description() const {
    switch (m_case) {
    case Case::rejectedUpload:
        return QStringLiteral("rejectedUpload(message: %1)")
            .arg(quotedForDescription(m_message.value_or(QString())));
    case Case::httpError:
        return QStringLiteral("httpError(statusCode: %1, message: %2)")
            .arg(QString::number(m_statusCode), optionalForDescription(m_message));
    case Case::invalidShareURL:
        return QStringLiteral("invalidShareURL");
    case Case::missingSession:
        return QStringLiteral("missingSession");
    case Case::invalidServerResponse:
        return QStringLiteral("invalidServerResponse");
    case Case::unauthorized:
        return QStringLiteral("unauthorized");
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace vesk
