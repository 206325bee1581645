#include "platform/foundation/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

// Why an open of path (or of a new file in folder) failed, as far as callers care.
FileError::Kind kindForRead(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return FileError::Kind::notFound;
    if (!info.isReadable())
        return FileError::Kind::permissionDenied;
    return FileError::Kind::other;
}

FileError::Kind kindForWrite(const QString& path) {
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.isWritable() || (QFileInfo::exists(path) && !QFileInfo(path).isWritable()))
        return FileError::Kind::permissionDenied;
    return FileError::Kind::other;
}

FileError::Kind kindForErrno(int error) {
    switch (error) {
    case ENOENT:
        return FileError::Kind::notFound;
    case EACCES:
    case EPERM:
        return FileError::Kind::permissionDenied;
    default:
        return FileError::Kind::other;
    }
}

QString errnoText(int error) {
    return qt_error_string(error);
}

} // namespace

FileError::FileError(Kind kind, QString operation, QString path, QString reason, int systemError)
    : m_kind(kind), m_operation(std::move(operation)), m_path(std::move(path)), m_reason(std::move(reason)),
      m_systemError(systemError) {}

QString FileError::description() const {
    return QStringLiteral("fileError(operation: ") + quotedForDescription(m_operation) +
           QStringLiteral(", path: ") + quotedForDescription(m_path) + QStringLiteral(", reason: ") +
           quotedForDescription(m_reason) + QStringLiteral(")");
}

std::optional<QString> FileError::errorDescription() const {
    return QStringLiteral("Could not ") + m_operation + QStringLiteral(" “") + m_path +
           QStringLiteral("”: ") + m_reason;
}

FileManager::~FileManager() = default;

std::optional<QString> FileManager::containerPath(const QString& groupIdentifier) const {
    if (!files::isPlainFileName(groupIdentifier))
        return std::nullopt;
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return std::nullopt;
    const QString path = base + u'/' + groupIdentifier;
    try {
        files::createDirectories(path);
    } catch (const FileError&) {
        return std::nullopt;
    }
    return path;
}

QString FileManager::cachesDirectory() const {
    const QString path =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Vesk");
    files::createDirectories(path);
    return path;
}

void FileManager::writeAtomically(const QString& path, const QByteArray& bytes) const {
    files::writeAtomically(path, bytes);
}
QByteArray FileManager::readAll(const QString& path) const {
    return files::readAll(path);
}
void FileManager::createDirectories(const QString& path) const {
    files::createDirectories(path);
}
bool FileManager::remove(const QString& path) const {
    return files::remove(path);
}
bool FileManager::exists(const QString& path) const {
    return files::exists(path);
}

FileManager& FileManager::defaultManager() {
    static FileManager* const manager = new FileManager; // lives as long as the process
    return *manager;
}

namespace files {

bool isPlainFileName(const QString& name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
           !name.contains(QChar(0));
}

bool exists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

void createDirectories(const QString& path) {
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QFileInfo info(clean);
    if (info.isDir())
        return;
    if (info.exists())
        throw FileError(FileError::Kind::other, QStringLiteral("create folder"), clean,
                        QStringLiteral("A file is in the way"));
    const QString parent = info.absolutePath();
    if (parent != clean)
        createDirectories(parent);
    if (::mkdir(QFile::encodeName(clean).constData(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        throw FileError(kindForErrno(error), QStringLiteral("create folder"), clean, errnoText(error), error);
    }
    if (!QFileInfo(clean).isDir())
        throw FileError(FileError::Kind::other, QStringLiteral("create folder"), clean,
                        QStringLiteral("A file is in the way"));
}

void writeAtomically(const QString& path, const QByteArray& bytes) {
    const QString operation = QStringLiteral("write");
    createDirectories(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(kindForWrite(path), operation, path, file.errorString());
    // Applies to the temporary file, so the finished file is never readable by others.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw FileError(FileError::Kind::other, operation, path, file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw FileError(FileError::Kind::other, operation, path, file.errorString());
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(kindForRead(path), QStringLiteral("read"), path, file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError(FileError::Kind::other, QStringLiteral("read"), path, file.errorString());
    return bytes;
}

bool remove(const QString& path) {
    const QFileInfo info(path);
    if (!exists(path))
        return false;
    if (info.isDir() && !info.isSymLink()) {
        if (!QDir(path).removeRecursively())
            throw FileError(FileError::Kind::other, QStringLiteral("remove"), path,
                            QStringLiteral("Could not remove every entry"));
        return true;
    }
    if (::unlink(QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return false;
        throw FileError(kindForErrno(error), QStringLiteral("remove"), path, errnoText(error));
    }
    return true;
}

} // namespace files

} // namespace vesk
