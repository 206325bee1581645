#include "VeskMac/capture/DropFileStore.h"

#include "VeskConstants/RemmetLog.h"
#include "VeskMac/capture/RegularFile.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace vesk {
namespace {

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString lastPathComponent(const QString& path) {
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

// Whether `path` is `root` or below it, whole components only ("/c/Drops" holds
// "/c/Drops/x" but not "/c/DropsOld/x").
bool isWithin(const QString& root, const QString& path) {
    if (root.isEmpty() || path.isEmpty())
        return false;
    if (path == root)
        return true;
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(prefix);
}

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // False when closing reports an error that writing did not (a network file system's).
    bool close() {
        const int fd = std::exchange(m_fd, -1);
        // Linux releases the descriptor also when close is interrupted: never close twice.
        return fd >= 0 && (::close(fd) == 0 || errno == EINTR);
    }

private:
    int m_fd;
};

bool writeAll(int fd, const char* data, size_t size, off_t at) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC; // a write that takes nothing has no room
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
        at += n;
    }
    return true;
}

// failed: the dropped file could not be read. uncopied: it was read, but its copy could not be
// written (error holds the errno), which is no fault of the file's.
struct CopyResult {
    enum Case { copied, failed, uncopied, cancelled } result;
    int error = 0;
    static CopyResult writeFailed() { return {uncopied, errno}; }
    friend bool operator==(const CopyResult& a, Case b) { return a.result == b; }
};

constexpr off_t chunk = 1 << 20;

// Writes bytes already read as the whole copy, a chunk at a time so that a cancelled drop
// stops within one chunk.
CopyResult writeCopy(Fd& out, const QByteArray& bytes, const CancellationToken& token) {
    for (qsizetype at = 0; at < bytes.size(); at += chunk) {
        if (token.isCancelled())
            return {CopyResult::cancelled};
        const qsizetype want = std::min<qsizetype>(bytes.size() - at, chunk);
        if (!writeAll(out.get(), bytes.constData() + at, static_cast<size_t>(want), static_cast<off_t>(at)))
            return CopyResult::writeFailed();
    }
    if (token.isCancelled())
        return {CopyResult::cancelled};
    return out.close() ? CopyResult{CopyResult::copied} : CopyResult::writeFailed();
}

// Copies the opened file to `to`, from the bytes already read of it when they are given.
// Otherwise only the file's data regions are copied, so holes stay holes: a sparse file of
// gigabytes costs what it holds, not what it claims. The token is looked at before every
// chunk, so a cancelled drop stops within one chunk's read and write.
CopyResult copyRegularFile(const RegularFile& in, const QString& to, const CancellationToken& token,
                           const std::optional<QByteArray>& contents) {
    Fd out(::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600));
    if (out.get() < 0)
        return CopyResult::writeFailed();
    if (contents)
        return writeCopy(out, *contents, token);
    const off_t size = static_cast<off_t>(in.size());
    std::vector<char> buffer;
    bool inKernel = true;
    off_t position = 0;
    while (position < size) {
        off_t data = ::lseek(in.descriptor(), position, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break; // only a hole is left
            data = position;
        }
        off_t hole = ::lseek(in.descriptor(), data, SEEK_HOLE);
        if (hole < 0 || hole > size)
            hole = size;
        for (off_t at = data; at < hole;) {
            if (token.isCancelled())
                return {CopyResult::cancelled};
            const size_t want = static_cast<size_t>(std::min<off_t>(hole - at, chunk));
            ssize_t n = -1;
            if (inKernel) {
                // The kernel copies page cache to page cache (or shares the blocks) without a
                // pass through this process; a file system that cannot is copied by hand. Any
                // other failure is retried by hand too: its error does not say which side it
                // came from, a read and a write apart do.
                off_t from = at;
                off_t onto = at;
                n = ::copy_file_range(in.descriptor(), &from, out.get(), &onto, want, 0);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    inKernel = false;
            }
            if (!inKernel) {
                if (buffer.empty())
                    buffer.resize(static_cast<size_t>(chunk));
                n = ::pread(in.descriptor(), buffer.data(), want, at);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return {CopyResult::failed};
                if (n > 0 && !writeAll(out.get(), buffer.data(), static_cast<size_t>(n), at))
                    return CopyResult::writeFailed();
            }
            if (n == 0) {
                hole = at; // the file shrank under us
                break;
            }
            at += n;
        }
        position = std::max(hole, data + 1);
    }
    if (token.isCancelled())
        return {CopyResult::cancelled};
    // No fsync: only this process reads the copy, moments later and through the page cache;
    // after a crash nothing reads it again (the drop and its retry went with the process) and
    // pruning removes it. Syncing cost a photo drop tens of milliseconds on a busy disk.
    if (::ftruncate(out.get(), size) != 0)
        return CopyResult::writeFailed();
    return out.close() ? CopyResult{CopyResult::copied} : CopyResult::writeFailed();
}

void logUncopied(int error) {
    RemmetLog::error(QStringLiteral("Drop file not copied into the cache: ") + qt_error_string(error) +
                         QStringLiteral(" (errno ") + QString::number(error) + QStringLiteral(")"),
                     RemmetLogCategory::MacDrop);
}

} // namespace

DropFileStore::DropFileStore(QString root, double maximumAge)
    : m_root(QDir::cleanPath(std::move(root))), m_maximumAge(maximumAge) {}

DropFileStore DropFileStore::inUserCaches() {
    QString caches;
    try {
        caches = FileManager::defaultManager().cachesDirectory();
    } catch (const Error&) {
        caches =
            QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Vesk");
    }
    return DropFileStore(caches + QStringLiteral("/Drops"), defaultMaximumAge);
}

void DropFileStore::prune(Instant now) const {
    const QDir dir(m_root);
    if (!dir.exists())
        return;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QDateTime modified = entry.fileTime(QFileDevice::FileModificationTime);
        const double date =
            modified.isValid() ? modified.toMSecsSinceEpoch() / 1000.0 : now.secondsSince1970();
        if (now.secondsSince1970() - date > m_maximumAge) {
            try {
                files::remove(entry.filePath());
            } catch (const Error&) {
                // Left for the next launch.
            }
        }
    }
}

QString DropFileStore::newDropFolder() const {
    return m_root + QLatin1Char('/') + newId();
}

bool DropFileStore::contains(const QString& path) const {
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!isWithin(m_root, absolute))
        return false;
    // A link inside the cache that points out of it does not make its target ours.
    const QString canonicalRoot = QFileInfo(m_root).canonicalFilePath();
    const QString canonical = QFileInfo(absolute).canonicalFilePath();
    return isWithin(canonicalRoot, canonical);
}

DropFileStore::Copy DropFileStore::copy(const QString& file, const QString& stageFolder,
                                        const CancellationToken& token,
                                        const std::function<void(const QByteArray&)>& onRead) const {
    const QString absolute = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    if (isWithin(m_root, absolute)) {
        if (contains(absolute))
            return {file};
        return {};
    }
    const QString name = lastPathComponent(absolute);
    if (!files::isPlainFileName(name))
        return {};
    const RegularFile in = RegularFile::open(absolute);
    if (!in.isOpen())
        return {};
    // One read for both, before anything is made here: the caller's work on the bytes starts
    // at once, and the copy holds exactly the bytes the caller was handed.
    std::optional<QByteArray> contents;
    if (onRead && in.size() <= wholeReadLimit) {
        contents = in.read(in.size());
        if (!contents)
            return {};
        token.throwIfCancelled();
        onRead(*contents);
    }
    const QString folder = stageFolder + QLatin1Char('/') + newId();
    try {
        files::createDirectories(folder);
    } catch (const Error& e) {
        // A file in the way has no errno of its own.
        const auto* file = dynamic_cast<const FileError*>(&e);
        const int error = file && file->systemError() != 0 ? file->systemError() : ENOTDIR;
        logUncopied(error);
        return {std::nullopt, error};
    }
    const QString target = folder + QLatin1Char('/') + name;
    const CopyResult result = copyRegularFile(in, target, token, contents);
    if (result != CopyResult::copied) {
        QFile::remove(target);
        if (result == CopyResult::cancelled)
            throw CancellationError();
        if (result == CopyResult::uncopied) {
            logUncopied(result.error);
            return {std::nullopt, result.error};
        }
        return {};
    }
    return {target};
}

QList<DropItem> DropFileStore::stage(const QList<DropItem>& items, const CancellationToken& token,
                                     const ImageRead& onImageRead) const {
    QList<DropItem> staged;
    if (items.isEmpty())
        return staged;
    const QString stageFolder = m_root + QLatin1Char('/') + newId();
    const auto notStaged = [](const QString& file, const Copy& copied) {
        if (copied.writeError != 0)
            return DropItem::uncopied(lastPathComponent(file), copied.writeError);
        return DropItem::unreadable(lastPathComponent(file));
    };
    try {
        for (qsizetype position = 0; position < items.size(); ++position) {
            const DropItem& item = items.at(position);
            token.throwIfCancelled();
            if (item.kind() == DropItem::Case::image && item.imageValue().source.isFile()) {
                const DroppedImage& image = item.imageValue();
                std::function<void(const QByteArray&)> onRead;
                if (onImageRead)
                    onRead = [&onImageRead, position](const QByteArray& contents) {
                        onImageRead(position, contents);
                    };
                const Copy copied = copy(image.source.filePath(), stageFolder, token, onRead);
                if (copied.path)
                    staged.append(DropItem::image(
                        DroppedImage{DropImageSource::file(*copied.path), image.filename, image.webAddress}));
                else
                    staged.append(notStaged(image.source.filePath(), copied));
            } else if (item.kind() == DropItem::Case::pdf) {
                const Copy copied = copy(item.pdfPath(), stageFolder, token);
                if (copied.path)
                    staged.append(DropItem::pdf(*copied.path));
                else
                    staged.append(notStaged(item.pdfPath(), copied));
            } else {
                staged.append(item);
            }
        }
    } catch (const CancellationError&) {
        // Nothing of a drop that went is ever saved: its copies go with it.
        try {
            files::remove(stageFolder);
        } catch (const Error&) {
            // Left for pruning.
        }
        throw;
    }
    return staged;
}

} // namespace vesk
