// The unpacking module: reads an update archive with libarchive and writes its entries,
// each checked first. Loaded by the updater with the first install (ArchiveExtraction.h).
#include "platform/updater/ArchiveExtraction.h"

#include <QStringList>

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <new>
#include <optional>

#include <sys/stat.h>

namespace vesk {

namespace {

// Why an archive is refused; caught at the module's edge.
struct Refusal {
    QString detail;
};

// Throws the module's own type, which the exported function turns into a text, so that no
// exception has to cross the module's edge.
[[noreturn]] void unpackFailure(const QString& detail) {
    throw Refusal{detail};
}

QString tooLarge(qint64 limit) {
    return QStringLiteral("larger than %1 bytes").arg(limit);
}

// The path's parts with "." left out, or nothing when it is absolute, empty or climbs out
// with "..".
std::optional<QStringList> insideParts(const QString& path) {
    // "./bin/VeskMac" gives "bin" and "VeskMac", and doubled slashes vanish. "./" gives an empty
    // list, which stands for the root of the tree and differs from nothing. Any ".." is refused,
    // even in "a/../b", which would stay inside.
    if (path.isEmpty() || path.startsWith(u'/')) {
        return std::nullopt;
    }
    QStringList parts;
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..")) {
            return std::nullopt;
        }
        if (part != QLatin1String(".")) {
            parts << part;
        }
    }
    return parts;
}

// Whether a link at linkParts pointing at target resolves inside the tree.
bool linkStaysInside(const QStringList& linkParts, const QString& target) {
    if (target.isEmpty() || target.startsWith(u'/')) {
        return false;
    }
    // A relative target starts from the link's folder, so the link's own name is dropped;
    // linkParts must not be empty, which checkEntry() tests first. For "lib/x/a" pointing at
    // "../../bin/p" the list goes from lib, x to empty and then to bin, p, which is inside; a
    // third ".." would find it empty and fail. The disk is not consulted, so a link may come
    // before its target in the archive.
    QStringList at = linkParts.mid(0, linkParts.size() - 1);
    for (const QString& part : target.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) {
            continue;
        }
        if (part == QLatin1String("..")) {
            if (at.isEmpty()) {
                return false;
            }
            at.removeLast();
        } else {
            at << part;
        }
    }
    return true;
}

// Used for the refusal text alone; folders, regular files and symbolic links are dealt with before
// it is called.
QString kindName(mode_t type) {
    switch (type) {
    case AE_IFCHR:
        return QStringLiteral("character device");
    case AE_IFBLK:
        return QStringLiteral("block device");
    case AE_IFIFO:
        return QStringLiteral("named pipe");
    case AE_IFSOCK:
        return QStringLiteral("socket");
    default:
        return QStringLiteral("unknown kind");
    }
}

// Runs through the whole archive. bytes grows by the data actually read, not by the sizes that
// headers declare.
struct Totals {
    qint64 entries = 0;
    qint64 bytes = 0;
};

// The first layer: what the entry says it is, before anything of it is written.
void checkEntry(archive_entry* entry, Totals& totals, const UnpackLimits& limits) {
    // The name may be null; it then becomes an empty text, which insideParts() refuses.
    const char* rawName = archive_entry_pathname(entry);
    const QString name = QString::fromUtf8(rawName ? rawName : "");
    // Counted before it is compared: with a limit of 3 the fourth entry is refused.
    if (++totals.entries > limits.maximumEntries) {
        unpackFailure(QStringLiteral("more than %1 entries").arg(limits.maximumEntries));
    }
    const auto parts = insideParts(name);
    if (!parts) {
        unpackFailure(QStringLiteral("entry outside the tree: ") + name);
    }
    // Asked separately because the file type does not tell a hard link apart.
    if (archive_entry_hardlink(entry) != nullptr) {
        unpackFailure(QStringLiteral("hard link: ") + name);
    }
    const mode_t type = archive_entry_filetype(entry);
    if (type == AE_IFLNK) {
        const char* target = archive_entry_symlink(entry);
        if (parts->isEmpty() || !linkStaysInside(*parts, QString::fromUtf8(target ? target : ""))) {
            unpackFailure(QStringLiteral("link pointing outside the tree: ") + name);
        }
    } else if (type == AE_IFREG) {
        // A folder entry may name the root itself, as "./" does in an archive of a whole tree; a
        // file or a link needs a name.
        if (parts->isEmpty()) {
            unpackFailure(QStringLiteral("a file without a name"));
        }
    } else if (type != AE_IFDIR) {
        unpackFailure(QStringLiteral("entry of kind %1: %2").arg(kindName(type), name));
    }
    // An entry without a declared size passes as 0 here and is held to the limits while its data
    // is read.
    const qint64 size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    if (size > limits.maximumEntryBytes) {
        unpackFailure(QStringLiteral("entry ") + tooLarge(limits.maximumEntryBytes) + QStringLiteral(": ") +
                      name);
    }
    // Compared with what is left instead of adding, so a huge declared size cannot overflow. With
    // a limit of 100 and 70 bytes read, 30 still fit and 31 are refused. The remainder is not
    // negative, because extractHere() stops once the total passes the limit.
    if (size > limits.maximumTotalBytes - totals.bytes) {
        unpackFailure(QStringLiteral("tree ") + tooLarge(limits.maximumTotalBytes));
    }
}

// Reader and disk writer are both of type archive but need different free functions, hence two
// deleters. They also release the handles when a refusal is thrown half-way.
struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct DiskFree {
    void operator()(archive* a) const { archive_write_free(a); }
};

QString archiveMessage(archive* a) {
    const char* message = archive_error_string(a);
    return message ? QString::fromUtf8(message) : QStringLiteral("unknown error");
}

// Reads archivePath and writes its entries relative to the working folder.
void extractHere(const QByteArray& archivePath, const UnpackLimits& limits) {
    std::unique_ptr<archive, ArchiveFree> in(archive_read_new());
    std::unique_ptr<archive, DiskFree> out(archive_write_disk_new());
    if (!in || !out) {
        unpackFailure(QStringLiteral("no memory for the archive reader"));
    }
    // Only tar, plain or gzip, is switched on; libarchive treats other formats and compressions as
    // unreadable.
    archive_read_support_format_tar(in.get());
    archive_read_support_filter_gzip(in.get());
    if (archive_read_open_filename(in.get(), archivePath.constData(), 64 * 1024) != ARCHIVE_OK) {
        unpackFailure(QStringLiteral("unreadable archive: ") + archiveMessage(in.get()));
    }
    // Owners are not restored, and permissions lose what the umask takes and any set-id bits.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
    Totals totals;
    while (true) {
        archive_entry* entry = nullptr;
        const int read = archive_read_next_header(in.get(), &entry);
        if (read == ARCHIVE_EOF) {
            break;
        }
        // libarchive's codes fall as they get worse. A warning still delivers a usable entry, so
        // reading goes on; anything below it ends the unpacking.
        if (read < ARCHIVE_WARN) {
            unpackFailure(QStringLiteral("unreadable archive: ") + archiveMessage(in.get()));
        }
        // Must stay ahead of archive_write_header(), which already creates the entry on disk.
        checkEntry(entry, totals, limits);
        const QString name = QString::fromUtf8(archive_entry_pathname(entry));
        // Stricter than the reading side: even a warning is refused. The secure options set above
        // take effect here, against what is really on the disk.
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK) {
            unpackFailure(QStringLiteral("refused by the unpacker: ") + archiveMessage(out.get()));
        }
        qint64 entryBytes = 0;
        while (true) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            // The block belongs to the reader and lasts until its next read, so it is written
            // within the same round. The offset is handed on because sparse files skip ranges.
            const int data = archive_read_data_block(in.get(), &block, &size, &offset);
            if (data == ARCHIVE_EOF) {
                break;
            }
            if (data < ARCHIVE_WARN) {
                unpackFailure(QStringLiteral("unreadable archive: ") + archiveMessage(in.get()));
            }
            // The header's size is what the first layer checked; the data is counted as well.
            entryBytes += static_cast<qint64>(size);
            totals.bytes += static_cast<qint64>(size);
            // Both limits are tested before the write: at 90 of 100 bytes, a block of 20 is
            // refused and none of it reaches the disk.
            if (entryBytes > limits.maximumEntryBytes) {
                unpackFailure(QStringLiteral("entry ") + tooLarge(limits.maximumEntryBytes) +
                              QStringLiteral(": ") + name);
            }
            if (totals.bytes > limits.maximumTotalBytes) {
                unpackFailure(QStringLiteral("tree ") + tooLarge(limits.maximumTotalBytes));
            }
            if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_OK) {
                unpackFailure(QStringLiteral("cannot write ") + name + QStringLiteral(": ") +
                              archiveMessage(out.get()));
            }
        }
        if (archive_write_finish_entry(out.get()) < ARCHIVE_OK) {
            unpackFailure(QStringLiteral("cannot write ") + name + QStringLiteral(": ") +
                          archiveMessage(out.get()));
        }
    }
    if (totals.entries == 0) {
        unpackFailure(QStringLiteral("empty archive"));
    }
    // Closing applies folder permissions that were held back while their contents were written.
    // Left to the deleter, an error in this would go unnoticed.
    if (archive_write_close(out.get()) != ARCHIVE_OK) {
        unpackFailure(QStringLiteral("cannot finish the tree: ") + archiveMessage(out.get()));
    }
}

} // namespace

} // namespace vesk

// C linkage gives the function a plain name that can be looked up once the module is loaded.
// failure is set only when the result is false. Entries written before a refusal stay on disk, so
// the caller has to clear the working folder.
extern "C" Q_DECL_EXPORT bool veskExtractUpdateArchiveHere(const QByteArray& archivePath,
                                                           const vesk::UnpackLimits& limits,
                                                           QString& failure) {
    try {
        vesk::extractHere(archivePath, limits);
        return true;
    } catch (const vesk::Refusal& refusal) {
        failure = refusal.detail;
    } catch (const std::bad_alloc&) {
        failure = QStringLiteral("no memory for the archive reader");
    } catch (...) {
        // Stops whatever else is thrown, so that the caller sees a false result and not an
        // exception.
        failure = QStringLiteral("the archive reader failed");
    }
    return false;
}
