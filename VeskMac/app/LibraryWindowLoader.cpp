#include "VeskMac/app/LibraryWindowModule.h"

#include "VeskConstants/RemmetLog.h"
#include "VeskMac/app/AppEntry.h"

#include <QFileInfo>
#include <QLibrary>
#include <QScopeGuard>
#include <QtGlobal>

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

// The engine's warnings that it starts after the application: it does so on purpose here (the
// program runs without shared GL contexts until the library window opens), so they are noise.
QtMessageHandler previousHandler = nullptr;
void dropLateStartWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    static const char* const expected[] = {
        "Qt WebEngine seems to be initialized from a plugin.",
        "QtWebEngineQuick::initialize() called with QCoreApplication object already created",
        "Attribute Qt::AA_ShareOpenGLContexts must be set before QCoreApplication is created.",
    };
    if (type == QtWarningMsg) {
        for (const char* text : expected) {
            if (message.startsWith(QLatin1String(text)))
                return;
        }
    }
    previousHandler(type, context, message);
}

} // namespace

LibraryWindowModule* libraryWindowModule() {
    static LibraryWindowModule* const module = []() -> LibraryWindowModule* {
        const QString path = ownFolder() + QStringLiteral("/libVeskMacLibraryWindow.so");
        AppEntry::prepareWebEngineSandbox();
        AppEntry::quietWebEngine();
        previousHandler = qInstallMessageHandler(dropLateStartWarnings);
        const auto restoreHandler = qScopeGuard([] { qInstallMessageHandler(previousHandler); });
        QLibrary library(path);
        // Never unloaded: its windows and the web engine live until the process ends.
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
