#include "VeskMac/app/LibraryWindowModule.h"

#include "VeskConstants/RemmetLog.h"
#include "VeskMac/app/AppEntry.h"

#include <QFileInfo>
#include <QLibrary>

#include <dlfcn.h>

namespace vesk {

LibraryWindowModule::~LibraryWindowModule() = default;

namespace {

// The folder of the library this code is in: the module is built and installed beside it.
QString ownFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&libraryWindowModule), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

} // namespace

LibraryWindowModule* libraryWindowModule() {
    static LibraryWindowModule* const module = []() -> LibraryWindowModule* {
        const QString path = ownFolder() + QStringLiteral("/libVeskMacLibraryWindow.so");
        QLibrary library(path);
        // Never unloaded: its windows live until the process ends.
        library.setLoadHints(QLibrary::ExportExternalSymbolsHint);
        using Entry = LibraryWindowModule* (*)();
        const auto entry = reinterpret_cast<Entry>(library.resolve("veskLibraryWindowModule"));
        if (!entry) {
            RemmetLog::error(QStringLiteral("The library window cannot be loaded: ") + library.errorString(),
                             QStringLiteral("MacLibrary"));
            return nullptr;
        }
        return entry();
    }();
    return module;
}

} // namespace vesk
