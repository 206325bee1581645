#include "VeskMac/librarypage/LibraryPageEngine.h"

#include "VeskConstants/RemmetLog.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

#include <unistd.h>

namespace vesk::LibraryPageEngine {

bool needsNoSandbox(unsigned effectiveUser) {
    return effectiveUser == 0;
}

bool prepareSandbox(unsigned effectiveUser) {
    // The engine reads it when its first profile starts. Set already (by the user, or by an
    // earlier call): left as it is, and nothing logged again.
    if (!needsNoSandbox(effectiveUser) || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return false;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", QByteArrayLiteral("1"));
    RemmetLog::info(QStringLiteral("Running as root: the library's web engine starts without its sandbox."),
                    QStringLiteral("MacLibrary"));
    return true;
}

bool prepareSandbox() {
    return prepareSandbox(static_cast<unsigned>(::geteuid()));
}

void quiet() {
    // The user's rules and configuration file come after these, so they win.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS")) {
        // Fatal messages only.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", QByteArrayLiteral("--log-level=3"));
    }
}

} // namespace vesk::LibraryPageEngine
