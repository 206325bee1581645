#pragma once
// The background upload queue's failure; its one case is missingSession.

#include "platform/foundation/Error.h"

namespace vesk {

class BackgroundUploadError final : public Error {
public:
    enum class Case { missingSession };

    static BackgroundUploadError missingSession() { return BackgroundUploadError(); }
    Case kind() const { return Case::missingSession; }

    QString typeName() const override { return QStringLiteral("BackgroundUploadError"); }
    QString description() const override { return QStringLiteral("missingSession"); }
    // "Open Vesk and log in before uploading screenshots.", looked up for the current locale.
    std::optional<QString> errorDescription() const override;
};

} // namespace vesk
