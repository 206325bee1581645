// The engine's sandbox cannot start as root (the test machines run as root); set before the
// first profile of the process starts the engine.
#include <QByteArray>
#include <QtGlobal>

namespace {

const bool sandboxOff = [] {
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", QByteArrayLiteral("1"));
    // The scene graph's shader cache would be written into a test's temporary home after
    // the test removed it.
    qputenv("QT_DISABLE_SHADER_DISK_CACHE", QByteArrayLiteral("1"));
    return true;
}();

} // namespace
