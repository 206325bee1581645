#include "VeskAPI/uploads/BackgroundUploadError.h"

#include "platform/foundation/Localization.h"

#include <QCoreApplication>

namespace vesk {

std::optional<QString> BackgroundUploadError::errorDescription() const {
    return localized(localization::VeskAPI,
                     QT_TRANSLATE_NOOP("VeskAPI", "Open Vesk and log in before uploading screenshots."));
}

} // namespace vesk
