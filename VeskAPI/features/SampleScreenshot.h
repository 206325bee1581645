#pragma once
// Built-in content for a new user: the sample screenshots of the onboarding (image files in
// the application's resources) and the starter links of an empty library.

#include "VeskAPI/resources/ResourceBundle.h"
#include "platform/foundation/Url.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

struct SampleScreenshot {
    QString id;
    QString displayName;
    QString resourceName;
    QString resourceExtension;
    QString contentType; // a MIME type

    // The image file at the bundle's top level, else under "OnboardingSamples"; none when
    // neither holds it.
    std::optional<QString> bundleURL(const ResourceBundle& bundle) const;

    friend bool operator==(const SampleScreenshot&, const SampleScreenshot&) = default;
    friend size_t qHash(const SampleScreenshot& s, size_t seed = 0) {
        return qHashMulti(seed, s.id, s.displayName, s.resourceName, s.resourceExtension, s.contentType);
    }
};

namespace OnboardingSampleScreenshotCatalog {
// The eight samples, names in the locale of the first call.
const QList<SampleScreenshot>& all();
} // namespace OnboardingSampleScreenshotCatalog

struct RecentStarterVesk {
    QString id;
    QString title; // not localised
    Url url;
    QString systemImage;

    static const RecentStarterVesk& elFarolito();
    static const RecentStarterVesk& glacier();
    static const RecentStarterVesk& stanley();
    static const RecentStarterVesk& mitAI();
    static const RecentStarterVesk& sfEvents();
    static const RecentStarterVesk& cajunPasta();
    // What an empty library offers: every starter but the pasta recipe.
    static const QList<RecentStarterVesk>& emptyLibraryOrder();
};

} // namespace vesk
