#include "platform/updater/UpdateArchive.h"
#include "platform/updater/UpdaterError.h"

#include "tests/platform/updater/HandMadeArchive.h"
#include "tests/support/FakeInstallTree.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace vesk {
namespace {

using test::ArchiveEntry;
using test::file;
using test::folderEntry;
using test::symlinkEntry;

QList<ArchiveEntry> files(int count, qsizetype bytes, qsizetype lastBytes) {
    QList<ArchiveEntry> entries;
    for (int i = 1; i <= count; ++i) {
        entries.append(file("./f" + QByteArray::number(i), QByteArray(i == count ? lastBytes : bytes, 'x')));
    }
    return entries;
}

// Each limit holds to the entry and the byte: an archive right at it unpacks, one past it is
// refused before anything of the entry that passes it is written. The tree's own name is no
// prefix of what is inside it.
TEST(UpdateArchiveTest, TheLimitsAndTheTreeHoldExactly) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString tree = folder.path() + QStringLiteral("/tree");
    // Beside the tree, named as the tree with more after it.
    test::writeTreeFile(folder.path() + QStringLiteral("/tree.partial/x"), "beside the tree");

    const UnpackLimits limits{100, 300, 4};
    const struct {
        const char* name;
        QList<ArchiveEntry> entries;
        // In the refusal's description; nothing when the archive unpacks.
        const char* saying;
        // Never written when refused: the entry that passes the limit.
        const char* neverWritten;
    } cases[] = {
        {"as many entries as the limit", files(4, 1, 1), nullptr, nullptr},
        {"one entry more", files(5, 1, 1), "more than 4 entries", "f5"},
        {"an entry of the limit's bytes", files(1, 100, 100), nullptr, nullptr},
        {"an entry a byte larger", files(1, 100, 101), "entry larger than 100 bytes", "f1"},
        {"entries of the total's bytes", files(3, 100, 100), nullptr, nullptr},
        {"entries a byte past the total", files(4, 100, 1), "tree larger than 300 bytes", "f4"},
        // "up" resolves to the folder it is in: the link's own names stay inside, where it
        // leads does not.
        {"a link into a folder beside the tree whose name begins with the tree's",
         {folderEntry("./lib/"), symlinkEntry("./lib/up", "."),
          symlinkEntry("./lib/out", "up/../../tree.partial/x")},
         "link in the tree pointing outside it",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(tree).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(tree));
        const QString archive = folder.path() + QStringLiteral("/archive.tar.gz");
        QFile::remove(archive);
        test::writeArchive(archive, c.entries);
        try {
            unpackUpdateArchive(archive, tree, limits);
            EXPECT_EQ(c.saying, nullptr) << "unpacked";
        } catch (const UpdaterError& error) {
            ASSERT_NE(c.saying, nullptr) << error.description().toStdString();
            EXPECT_EQ(error.updaterCode(), UpdaterError::unpackFailed);
            EXPECT_TRUE(error.description().contains(QLatin1String(c.saying)))
                << error.description().toStdString();
            if (c.neverWritten) {
                EXPECT_FALSE(QFileInfo::exists(tree + u'/' + QLatin1String(c.neverWritten)));
            }
        }
    }
}

} // namespace
} // namespace vesk
