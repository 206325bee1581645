/*
 * Builds the library's resource bundles on first use and looks texts up in the one held by
 * VeskAPILocalization: a literal through the bundle itself, a QString through the bundle's
 * localization context.
 */
#include "VeskAPI/resources/VeskAPILocalization.h"

namespace vesk {

const ResourceBundle& VeskAPIResources::bundle() {
    static const ResourceBundle bundle(QStringLiteral(":/vesk/VeskAPI"), localization::VeskAPI);
    return bundle;
}

const ResourceBundle& VeskAPILocalization::bundle() {
    static const ResourceBundle bundle(QStringLiteral(":/vesk/VeskAPI"), localization::VeskAPI);
    return bundle;
}

QString VeskAPILocalization::text(const char* englishKey) {
    return bundle().localizedString(englishKey);
}

QString VeskAPILocalization::text(const QString& englishKey) {
    return localized(bundle().localizationContext(), englishKey);
}

} // namespace vesk
