/*
 * Asks the dynamic loader which loaded object covers an address, then reduces its file name to a
 * folder.
 */
#include "platform/foundation/ModuleFolder.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace vesk {

QString moduleFolderOf(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

} // namespace vesk
