/*
 * Hands an unpack to a function found at run time with dlopen and dlsym, and turns its false
 * return into unpackFailure with the reason it gave. The lookup runs under a mutex, and later
 * calls reuse the pointer it stored.
 */
#include "platform/updater/ArchiveExtraction.h"

#include "platform/foundation/ModuleFolder.h"
#include "platform/updater/UpdaterError.h"

#include <QFile>

#include <mutex>

#include <dlfcn.h>

namespace vesk {

namespace {

using Extract = decltype(&veskExtractUpdateArchiveHere);

Extract loadedModule() {
    static std::mutex loading;
    static Extract extract = nullptr;
    const std::lock_guard lock(loading);
    if (!extract) {
        // The module is built and installed beside this library.
        const QString path = moduleFolderOf(reinterpret_cast<const void*>(&extractArchiveHere)) +
                             QStringLiteral("/" VESK_UPDATER_UNPACKER);
        // RTLD_NOW makes an unresolved function symbol fail here, where dlerror can explain it,
        // rather than midway through an unpack; RTLD_LOCAL keeps the module's symbols out of later
        // lookups.
        void* module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            unpackFailure(QStringLiteral("cannot load the unpacker: ") + QString::fromLocal8Bit(::dlerror()));
        }
        extract = reinterpret_cast<Extract>(::dlsym(module, "veskExtractUpdateArchiveHere"));
        if (!extract) {
            unpackFailure(QStringLiteral("the unpacker has no entry point: ") + path);
        }
    }
    return extract;
}

} // namespace

void extractArchiveHere(const QByteArray& archivePath, const UnpackLimits& limits) {
    QString failure;
    if (!loadedModule()(archivePath, limits, failure)) {
        unpackFailure(failure);
    }
}

} // namespace vesk
