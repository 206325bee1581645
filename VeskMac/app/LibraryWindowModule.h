#pragma once
// The library window and its web content live in a module of their own
// (libVeskMacLibraryWindow.so), loaded when the window first opens or its website data is
// removed: a process that links the web engine maps it whole, which the shelf and the tray,
// open all day, should not pay for.

#include "VeskAPI/auth/AuthSessionStoring.h"
#include "VeskConstants/ConvexEnvironment.h"
#include "VeskMac/app/AppWindows.h"
#include "platform/foundation/Preferences.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace vesk {

struct LibraryWindowModuleSetup {
    ConvexEnvironmentOption environment;
    std::shared_ptr<AuthSessionStoring> sessions;
    // Where the page's links for the desktop go.
    std::function<void(const QUrl&)> openExternally;
    // Where the window's frame is kept.
    Preferences frames;
    // Sends "library window opened".
    std::function<void()> trackOpened;
};

class LibraryWindowModule {
public:
    virtual ~LibraryWindowModule();
    virtual std::unique_ptr<AppLibraryWindow> makeWindow(LibraryWindowInputs inputs,
                                                         LibraryWindowModuleSetup setup) = 0;
    virtual QCoro::Task<void> removeAllWebsiteData() = 0;
    virtual QCoro::Task<void> removeCachedWebsiteData() = 0;
};

// The module, loaded once from beside the program's own library; none (logged once) when it
// cannot be loaded.
LibraryWindowModule* libraryWindowModule();

} // namespace vesk

// The module's one entry point.
extern "C" vesk::LibraryWindowModule* veskLibraryWindowModule();
