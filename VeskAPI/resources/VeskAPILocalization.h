#pragma once
// The library's own resources and the one lookup every user-facing text of VeskAPI goes
// through: the English text is the key and the fallback, in the "VeskAPI" context.

#include "VeskAPI/resources/ResourceBundle.h"
#include "platform/foundation/Localization.h"

#include <QString>

namespace vesk {

// Where the library's resource files live (":/vesk/VeskAPI").
struct VeskAPIResources {
    // Made once, on first use; every read gives the same object.
    static const ResourceBundle& bundle();
};

struct VeskAPILocalization {
    // Made once, on first use, independently of VeskAPIResources::bundle().
    static const ResourceBundle& bundle();

    // The translation of englishKey for the current locale, or englishKey itself.
    static QString text(const char* englishKey);
    static QString text(const QString& englishKey);

    // text(), then the arguments substituted ("%lld", "%@", ...).
    template <typename... Args> static QString format(const char* englishFormat, const Args&... arguments) {
        return formatLocalized(text(englishFormat), {FormatArgument(arguments)...});
    }
};

} // namespace vesk
