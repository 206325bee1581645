#pragma once
// Makes the program the user's handler of its callback scheme, so the browser hands
// "<scheme>:..." URLs to a new launch of the program:
//
//   $XDG_DATA_HOME/applications/<desktopId>.desktop   with MimeType=x-scheme-handler/<scheme>;
//   $XDG_CONFIG_HOME/mimeapps.list                    [Default Applications] entry for it
//
// Only the user's own files are written (atomically); other entries of mimeapps.list are kept.

#include <QString>

namespace vesk {

struct SchemeHandlerEntry {
    // A plain file name without ".desktop" ("example.vesk.mac").
    QString desktopId;
    QString applicationName;
    // Absolute path of the program.
    QString executable;
    // "vesk-mac-auth".
    QString scheme;
};

namespace SchemeHandlerRegistration {

// The .desktop file's text; the program is started with the URL as its one argument (%u).
QString desktopEntryText(const SchemeHandlerEntry& entry);
// mimeapps.list with the scheme's default set to the entry, everything else unchanged.
QString updatedMimeApps(const QString& existing, const SchemeHandlerEntry& entry);

// Writes both files; false when the entry is not usable or a file cannot be written.
bool install(const SchemeHandlerEntry& entry);
QString desktopFilePath(const SchemeHandlerEntry& entry);
QString mimeAppsPath();

} // namespace SchemeHandlerRegistration

} // namespace vesk
