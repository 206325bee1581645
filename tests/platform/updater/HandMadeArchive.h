#pragma once
// Update archives written entry by entry with libarchive, for the updater's tests: what tar
// would not make, or would clean up (links out of the tree, devices, names past PATH_MAX).

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace vesk::test {

// One entry of a hand-made archive.
struct ArchiveEntry {
    QByteArray name;
    mode_t type = AE_IFREG;
    QByteArray content;
    // A symbolic link's target, or with hardLink the entry it links to.
    QByteArray link;
    bool hardLink = false;
    int permissions = 0644;
};

inline ArchiveEntry file(const QByteArray& name, const QByteArray& content, int permissions = 0644) {
    return {name, AE_IFREG, content, {}, false, permissions};
}
inline ArchiveEntry folderEntry(const QByteArray& name, int permissions = 0755) {
    return {name, AE_IFDIR, {}, {}, false, permissions};
}
inline ArchiveEntry symlinkEntry(const QByteArray& name, const QByteArray& target) {
    return {name, AE_IFLNK, {}, target, false, 0777};
}
inline ArchiveEntry hardLinkEntry(const QByteArray& name, const QByteArray& target) {
    return {name, AE_IFREG, {}, target, true, 0644};
}
inline ArchiveEntry specialEntry(const QByteArray& name, mode_t type) {
    return {name, type, {}, {}, false, 0644};
}

// A path of `count` folders named `folder` under `under`, one inside the other:
// "under/folder/folder/.../folder".
inline QByteArray nestedName(const QByteArray& under, const QByteArray& folder, int count) {
    QByteArray name = under;
    for (int i = 0; i < count; ++i) {
        name += '/' + folder;
    }
    return name;
}

// A gzip tar of exactly these entries.
inline void writeArchive(const QString& path, const QList<ArchiveEntry>& entries) {
    archive* out = archive_write_new();
    archive_write_set_format_pax_restricted(out);
    archive_write_add_filter_gzip(out);
    ASSERT_EQ(archive_write_open_filename(out, QFile::encodeName(path).constData()), ARCHIVE_OK);
    for (const ArchiveEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.constData());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, e.permissions);
        if (e.hardLink) {
            archive_entry_set_hardlink(entry, e.link.constData());
        } else if (e.type == AE_IFLNK) {
            archive_entry_set_symlink(entry, e.link.constData());
        }
        if (e.type == AE_IFCHR) {
            archive_entry_set_rdev(entry, makedev(1, 3));
        }
        archive_entry_set_size(entry, e.type == AE_IFREG && !e.hardLink ? e.content.size() : 0);
        EXPECT_EQ(archive_write_header(out, entry), ARCHIVE_OK) << archive_error_string(out);
        if (e.type == AE_IFREG && !e.content.isEmpty()) {
            archive_write_data(out, e.content.constData(), static_cast<size_t>(e.content.size()));
        }
        archive_entry_free(entry);
    }
    EXPECT_EQ(archive_write_close(out), ARCHIVE_OK);
    archive_write_free(out);
}

} // namespace vesk::test
