#pragma once
// The two shared preference flags whose storage rules this library owns.

#include "platform/foundation/Preferences.h"

namespace vesk {

class VeskProcessingDefaults {
public:
    VeskProcessingDefaults() = delete;

    // A Boolean in the app-group suite wins; otherwise a legacy value in the standard
    // preferences is read as a Boolean and copied into the suite; otherwise false.
    static bool saveToPhotos();
    // Written to the suite, then to the standard preferences.
    static void setSaveToPhotos(bool value);
    // Copies the legacy value unless the suite already holds anything under the key.
    static void migrateLegacySaveToPhotosIfNeeded();

    // The same rules against explicit stores.
    static bool saveToPhotos(const Preferences& appGroup, const Preferences& standard);
    static void setSaveToPhotos(bool value, const Preferences& appGroup, const Preferences& standard);
    static void migrateLegacySaveToPhotosIfNeeded(const Preferences& appGroup, const Preferences& standard);
};

namespace VeskConstants {
// On until set otherwise; kept in the app-group suite only.
bool autoEventRemindersEnabled();
void setAutoEventRemindersEnabled(bool enabled);
} // namespace VeskConstants

} // namespace vesk
