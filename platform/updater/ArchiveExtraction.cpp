#include "platform/updater/ArchiveExtraction.h"

#include "platform/updater/UpdaterError.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>

#include <dlfcn.h>

namespace vesk {

namespace {

using Extract = decltype(&veskExtractUpdateArchiveHere);

[[noreturn]] void unpackFailure(const QString& detail) {
    throw UpdaterError(UpdaterError::unpackFailed, detail);
}

// The folder of the library this code is in: the module is built and installed beside it.
QString ownFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&extractArchiveHere), &info) == 0 || !info.dli_fname) {
        return {};
    }
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

Extract loadedModule() {
    static std::mutex loading;
    static Extract extract = nullptr;
    const std::lock_guard lock(loading);
    if (!extract) {
        const QString path = ownFolder() + QStringLiteral("/" VESK_UPDATER_UNPACKER);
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
