#pragma once
// The library page's one persistent web profile, by name: the host opens it, the program finds
// and removes its folders (VeskMac/library/LibraryWebsiteData.h).

#include <QString>

namespace vesk {

inline QString libraryWebProfileName() {
    return QStringLiteral("library");
}

} // namespace vesk
