#include "VeskAPI/errors/ProcessingError.h"
#include "VeskAPI/resources/VeskAPILocalization.h"

#include "platform/foundation/Localization.h"

#include <QCoreApplication>

namespace vesk {

QString ProcessingError::description() const {
    switch (m_case) {
    case Case::missingImageData:
        return QStringLiteral("missingImageData");
    case Case::invalidImageData:
        return QStringLiteral("invalidImageData");
    case Case::imageEncodingFailed:
        return QStringLiteral("imageEncodingFailed");
    case Case::photoSaveDenied:
        return QStringLiteral("photoSaveDenied");
    case Case::photoSaveFailed:
        return QStringLiteral("photoSaveFailed");
    case Case::authenticationRequired:
        return QStringLiteral("authenticationRequired");
    case Case::uploadFailed:
        return QStringLiteral("uploadFailed");
    }
    Q_UNREACHABLE();
    return {};
}

std::optional<QString> ProcessingError::errorDescription() const {
    const char* sentence = nullptr;
    switch (m_case) {
    case Case::missingImageData:
        sentence = QT_TRANSLATE_NOOP("VeskAPI", "No image data was provided.");
        break;
    case Case::invalidImageData:
        sentence = QT_TRANSLATE_NOOP("VeskAPI", "The screenshot could not be decoded.");
        break;
    case Case::imageEncodingFailed:
        sentence = QT_TRANSLATE_NOOP("VeskAPI", "The screenshot could not be encoded.");
        break;
    case Case::photoSaveDenied:
        sentence = QT_TRANSLATE_NOOP("VeskAPI", "Photo library access was not granted.");
        break;
    case Case::photoSaveFailed:
        sentence = QT_TRANSLATE_NOOP("VeskAPI", "The screenshot could not be saved.");
        break;
    case Case::authenticationRequired:
        sentence = QT_TRANSLATE_NOOP("VeskAPI", "Sign in to Vesk before saving this screenshot.");
        break;
    case Case::uploadFailed:
        sentence = QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't save this screenshot right now.");
        break;
    }
    return VeskAPILocalization::text(sentence);
}

} // namespace vesk
