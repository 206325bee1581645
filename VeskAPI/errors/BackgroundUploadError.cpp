#include "VeskAPI/errors/BackgroundUploadError.h"

#include "VeskAPI/resources/VeskAPILocalization.h"

#include "platform/foundation/Localization.h"

#include <QCoreApplication>

namespace vesk {

std::optional<QString> BackgroundUploadError::errorDescription() const {
    return VeskAPILocalization::text(
        QT_TRANSLATE_NOOP("VeskAPI", "Open Vesk and log in before uploading screenshots."));
}

} // namespace vesk
