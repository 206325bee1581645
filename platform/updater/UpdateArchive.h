#pragma once
// Reads an update archive and writes its tree in one pass (libarchive, in a module that the
// first unpack loads: ArchiveExtraction.h). Three layers stand between an archive and the disk,
// each refusing on its own:
//   1. every entry is checked before anything of it is written: a name inside the tree, a
//      folder, regular file or symbolic link pointing inside the tree (no hard links, devices,
//      pipes or sockets), within the size and count limits;
//   2. libarchive's own secure extraction (no "..", no absolute names, nothing written
//      through a symbolic link);
//   3. the written tree is walked afterwards: only folders, regular files and links that
//      resolve inside it.
// Blocking: run it on a worker.

#include <QString>

namespace vesk {

struct UnpackLimits {
    // One entry's bytes, and all entries' bytes together.
    qint64 maximumEntryBytes = qint64(1024) * 1024 * 1024;
    qint64 maximumTotalBytes = qint64(2) * 1024 * 1024 * 1024;
    qint64 maximumEntries = 100'000;
};

// Unpacks the tar (plain or gzip) at archivePath into the existing, empty folder tree, then
// checks what was written. Throws UpdaterError (unpackFailed) naming the layer's reason; what
// was written stays for the caller to remove.
void unpackUpdateArchive(const QString& archivePath, const QString& tree, const UnpackLimits& limits = {});

// The third layer alone: throws UpdaterError (unpackFailed) when tree holds anything but
// folders, regular files and links that resolve inside it.
void checkUnpackedTree(const QString& tree);

} // namespace vesk
