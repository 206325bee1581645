#pragma once
// The first two layers of an unpack (UpdateArchive.h), which read the archive with libarchive,
// live in a module of their own beside this library: the first install loads it, so a program
// that never installs maps neither the module nor libarchive.

#include "platform/updater/UpdateArchive.h"

#include <QByteArray>
#include <QString>

namespace vesk {

// Writes the entries of the archive at archivePath relative to the working folder, each checked
// before anything of it is written. Throws UpdaterError (unpackFailed), also when the module
// cannot be loaded (the next call tries again). Loaded once, never unloaded.
void extractArchiveHere(const QByteArray& archivePath, const UnpackLimits& limits);

} // namespace vesk

// The module's one entry point: what extractArchiveHere does, with the reason in failure when it
// returns false. Nothing it throws crosses the module's edge.
extern "C" bool veskExtractUpdateArchiveHere(const QByteArray& archivePath, const vesk::UnpackLimits& limits,
                                             QString& failure);
