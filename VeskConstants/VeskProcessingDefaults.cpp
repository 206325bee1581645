/*
 * Reads and writes two preference flags, saveToPhotos and autoEventRemindersEnabled. The short
 * saveToPhotos forms open the app-group suite and the standard preferences and pass both to the
 * explicit forms, which hold the rules. Reading saveToPhotos can also write, as a legacy value
 * found on the way is copied into the suite; the reminders flag has no such fallback.
 */
#include "VeskConstants/VeskProcessingDefaults.h"

#include "VeskConstants/VeskConstants.h"
#include "VeskConstants/VeskUserDefaultsKey.h"

namespace vesk {
namespace {

QString saveToPhotosKey() {
    return rawValue(VeskUserDefaultsKey::saveToPhotos);
}
QString autoEventRemindersKey() {
    return rawValue(VeskUserDefaultsKey::autoEventRemindersEnabled);
}

} // namespace

bool VeskProcessingDefaults::saveToPhotos() {
    return saveToPhotos(VeskConstants::appGroupDefaults(), Preferences::standard());
}

void VeskProcessingDefaults::setSaveToPhotos(bool value) {
    setSaveToPhotos(value, VeskConstants::appGroupDefaults(), Preferences::standard());
}

void VeskProcessingDefaults::migrateLegacySaveToPhotosIfNeeded() {
    migrateLegacySaveToPhotosIfNeeded(VeskConstants::appGroupDefaults(), Preferences::standard());
}

bool VeskProcessingDefaults::saveToPhotos(const Preferences& appGroup, const Preferences& standard) {
    const QString key = saveToPhotosKey();
    // Only a Boolean counts here; text or a number in the suite is replaced by the legacy copy.
    if (const auto stored = appGroup.object(key); stored && stored->typeId() == QMetaType::Bool)
        return stored->toBool();
    if (!standard.contains(key))
        return false;
    const bool legacy = standard.boolValue(key);
    appGroup.setBool(key, legacy);
    return legacy;
}

void VeskProcessingDefaults::setSaveToPhotos(bool value, const Preferences& appGroup,
                                             const Preferences& standard) {
    // Writing both keeps the fallback current: if the suite later lacks the value, saveToPhotos()
    // finds the latest choice in the standard preferences.
    appGroup.setBool(saveToPhotosKey(), value);
    standard.setBool(saveToPhotosKey(), value);
}

void VeskProcessingDefaults::migrateLegacySaveToPhotosIfNeeded(const Preferences& appGroup,
                                                               const Preferences& standard) {
    const QString key = saveToPhotosKey();
    // Anything stored in the suite blocks the copy, even text, whereas saveToPhotos() would
    // replace that text with the legacy Boolean.
    if (appGroup.contains(key) || !standard.contains(key))
        return;
    appGroup.setBool(key, standard.boolValue(key));
}

namespace VeskConstants {

bool autoEventRemindersEnabled() {
    const auto suite = appGroupDefaults();
    const QString key = autoEventRemindersKey();
    // The presence test separates a flag never set, which reads as on, from a stored false.
    return suite.contains(key) ? suite.boolValue(key) : true;
}

void setAutoEventRemindersEnabled(bool enabled) {
    appGroupDefaults().setBool(autoEventRemindersKey(), enabled);
}

} // namespace VeskConstants
} // namespace vesk
