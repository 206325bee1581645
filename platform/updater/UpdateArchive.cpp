#include "platform/updater/UpdateArchive.h"

#include "platform/updater/ArchiveExtraction.h"
#include "platform/updater/UpdaterError.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

void unpackUpdateArchive(const QString& archivePath, const QString& tree, const UnpackLimits& limits) {
    const QByteArray archive = QFile::encodeName(QFileInfo(archivePath).absoluteFilePath());
    const QByteArray folder = QFile::encodeName(QFileInfo(tree).absoluteFilePath());
    // libarchive's secure flags judge the names it writes, so it must be given the archive's
    // own names, relative to the tree. The working folder is the process's, though: a thread of
    // our own takes a working folder of its own (CLONE_FS) and writes from inside the tree.
    std::exception_ptr failure;
    try {
        std::thread unpacker([&] {
            try {
                if (::unshare(CLONE_FS) != 0) {
                    unpackFailure(QStringLiteral("no working folder of its own: ") + systemError());
                }
                if (::chdir(folder.constData()) != 0) {
                    unpackFailure(QStringLiteral("cannot enter the tree: ") + systemError());
                }
                extractArchiveHere(archive, limits);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        unpacker.join();
    } catch (const std::system_error& error) {
        unpackFailure(QStringLiteral("no unpacking thread: ") + QString::fromLocal8Bit(error.what()));
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    checkUnpackedTree(tree);
}

void checkUnpackedTree(const QString& tree) {
    const QString canonicalTree = QFileInfo(tree).canonicalFilePath();
    QDirIterator it(tree, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
            // Also a path past PATH_MAX: a tree that cannot be walked is not installed.
            unpackFailure(QStringLiteral("unreadable entry: ") + systemError());
        }
        if (S_ISLNK(status.st_mode)) {
            const QString resolved = QFileInfo(path).canonicalFilePath();
            if (resolved.isEmpty() || !QString(resolved + u'/').startsWith(canonicalTree + u'/')) {
                unpackFailure(QStringLiteral("link in the tree pointing outside it"));
            }
        } else if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)) {
            unpackFailure(QStringLiteral("special file in the tree"));
        }
    }
}

} // namespace vesk
