// The engine's sandbox cannot start as root (the test machines run as root); set before the
// first profile of the process starts the engine. The main road leaves it to the program.
#include <QByteArray>
#include <QtGlobal>

namespace {

const bool sandboxOff = [] {
#ifndef VESK_TEST_PROGRAM_DECIDES_SANDBOX
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", QByteArrayLiteral("1"));
#endif
    // The scene graph's shader cache would be written into a test's temporary home after
    // the test removed it.
    qputenv("QT_DISABLE_SHADER_DISK_CACHE", QByteArrayLiteral("1"));
    return true;
}();

} // namespace

// Under AddressSanitizer: the engine's own code deletes some of its objects through a base of
// another size (inside Chromium, not ours), which the sanitizer would stop the tests for. The
// engine is built without frame pointers, so a leak's origin is found only by the slow unwinder
// (and then matched by the engine's entry in the leak suppressions).
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "new_delete_type_mismatch=0:fast_unwind_on_malloc=0";
}
