#pragma once
// How the library window is made for the signed-in user: the origin and key of the backend
// environment, the token bridge over the session store, the web content and the controller.
// A removal of website data still running (the last sign-out's) is awaited first, so a new
// window never starts on the former user's data. Main thread only.

#include "VeskAPI/auth/AuthSessionStoring.h"
#include "VeskConstants/ConvexEnvironment.h"
#include "VeskMac/library/LibraryWindowController.h"
#include "VeskMac/library/WebAuthBridge.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace vesk {

// A usable access token first (refreshing an expiring session), then the session as stored
// now, so the reply carries the refreshed token; none without a token.
WebAuthBridge::SessionProvider librarySessionProvider(std::shared_ptr<AuthSessionStoring> sessions);

// The bundle's short version, or "1" when there is none.
QString libraryAppVersion();

struct LibraryWindowSetup {
    // The program's page host.
    LibraryPageProcess* process = nullptr;
    ConvexEnvironmentOption environment;
    std::shared_ptr<AuthSessionStoring> sessions;
    QString appVersion = libraryAppVersion();
    // Where the page's links for the desktop go.
    LibraryWebContent::OpenExternally openExternally;
    // Where the window's frame is kept.
    Preferences frames;
    // Sends "library window opened".
    std::function<void()> trackOpened;
};

QCoro::Task<std::unique_ptr<LibraryWindowController>> makeLibraryWindowController(LibraryWindowSetup setup);

} // namespace vesk
