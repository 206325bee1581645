/*
 * Checks file writing, folder creation, removal and the fixed app folders on a real file system.
 * Each test gets its own temporary XDG home and builds its paths below it. Permission checks go
 * through modeOf() and depend on the umask that SetUp fixes for the process and TearDown puts
 * back.
 */
#include "platform/foundation/Files.h"

#include "tests/support/TemporaryXdgHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vesk;

namespace {

// Uses lstat, so a symbolic link is not followed. Failure gives 0, which none of the expected
// modes equals, so a missing path fails the check instead of passing by chance. The mask keeps
// only the permission bits, dropping the file type.
mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 0777;
}

class FilesTests : public testing::Test {
protected:
    // The umask belongs to the process and would otherwise be inherited from whatever started the
    // tests. Under 022 a file asked for as 0666 ends up 0644 and a folder asked for as 0777 ends
    // up 0755, so the modes 0600 and 0700 expected below have to come from the code under test.
    void SetUp() override { m_umask = ::umask(022); }
    void TearDown() override { ::umask(m_umask); }
    QString at(const QString& relative) const { return home.root() + u'/' + relative; }

    test::TemporaryXdgHome home;
    mode_t m_umask = 0;
};

} // namespace

TEST_F(FilesTests, WritesAtomicallyAsUserOnlyFilesInUserOnlyFolders) {
    const QString path = at(QStringLiteral("a/b/file.bin"));
    files::writeAtomically(path, QByteArray("first"));
    EXPECT_EQ(files::readAll(path), QByteArray("first"));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(at(QStringLiteral("a"))), 0700u);
    EXPECT_EQ(modeOf(at(QStringLiteral("a/b"))), 0700u);

    // The mode is widened to 0604 before the second write. Replacing the contents has to bring
    // back 0600, and empty contents are written like any others.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadOther));
    files::writeAtomically(path, QByteArray());
    EXPECT_EQ(files::readAll(path), QByteArray());
    EXPECT_EQ(modeOf(path), 0600u);
    // Nothing of the temporary file is left beside it.
    EXPECT_EQ(QDir(at(QStringLiteral("a/b"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("file.bin")});
}

TEST_F(FilesTests, ErrorsNameOperationAndPathButNoContents) {
    try {
        files::readAll(at(QStringLiteral("missing")));
        FAIL() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.kind(), FileError::Kind::notFound);
        EXPECT_EQ(error.path(), at(QStringLiteral("missing")));
        EXPECT_TRUE(
            error.description().startsWith(QStringLiteral("fileError(operation: \"read\", path: \"")));
    }

    files::writeAtomically(at(QStringLiteral("blocker")), QByteArray("SECRET-CONTENT"));
    try {
        // blocker is a file, so the folder needed for inside cannot be made. The error names the
        // path in the way, not the file that was to be written.
        files::writeAtomically(at(QStringLiteral("blocker/inside")), QByteArray("SECRET-CONTENT"));
        FAIL() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.path(), at(QStringLiteral("blocker")));
        EXPECT_FALSE(error.description().contains(QStringLiteral("SECRET")));
        EXPECT_FALSE(error.localizedDescription().contains(QStringLiteral("SECRET")));
    }
}

TEST_F(FilesTests, CreateDirectoriesLeavesExistingFoldersAsTheyAre) {
    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("open"))));
    ASSERT_TRUE(QFile::setPermissions(
        at(QStringLiteral("open")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                        QFileDevice::ReadOther | QFileDevice::ExeOther));
    // open keeps its 0705 while the new folder y below it gets 0700; the trailing slash is
    // accepted.
    files::createDirectories(at(QStringLiteral("open/x/y/")));
    EXPECT_EQ(modeOf(at(QStringLiteral("open"))), 0705u);
    EXPECT_EQ(modeOf(at(QStringLiteral("open/x/y"))), 0700u);
    EXPECT_NO_THROW(files::createDirectories(at(QStringLiteral("open/x/y"))));
}

TEST_F(FilesTests, RemoveTakesFilesFoldersAndLinksButNotLinkTargets) {
    files::writeAtomically(at(QStringLiteral("target/keep")), QByteArray("x"));
    ASSERT_TRUE(QFile::link(at(QStringLiteral("target")), at(QStringLiteral("link"))));
    EXPECT_TRUE(files::remove(at(QStringLiteral("link"))));
    EXPECT_TRUE(QFile::exists(at(QStringLiteral("target/keep"))));

    EXPECT_TRUE(files::remove(at(QStringLiteral("target"))));
    EXPECT_FALSE(files::exists(at(QStringLiteral("target"))));
    // Removing what is no longer there is no error: the result false says that nothing was
    // removed.
    EXPECT_FALSE(files::remove(at(QStringLiteral("target"))));

    files::writeAtomically(at(QStringLiteral("single")), QByteArray("x"));
    EXPECT_TRUE(files::remove(at(QStringLiteral("single"))));
    EXPECT_FALSE(files::exists(at(QStringLiteral("single"))));
}

TEST_F(FilesTests, TheAppGroupContainerLivesUnderTheDataHome) {
    const FileManager& manager = FileManager::defaultManager();
    EXPECT_EQ(&manager, &FileManager::defaultManager());
    // Asking for the path also creates the folder, which is why its mode can be read right after.
    const auto container = manager.containerPath(QStringLiteral("group.com.vesk.shared"));
    ASSERT_TRUE(container);
    EXPECT_EQ(*container, home.data() + QStringLiteral("/group.com.vesk.shared"));
    EXPECT_EQ(modeOf(*container), 0700u);

    // These names would lead to the data home itself, out of it, or to a folder more than one
    // level below it.
    for (const QString& id : {QString(), QStringLiteral(".."), QStringLiteral("a/b")})
        EXPECT_FALSE(manager.containerPath(id)) << id.toStdString();

    // A file where the container should be: no container.
    files::writeAtomically(home.data() + QStringLiteral("/group.blocked"), QByteArray());
    EXPECT_FALSE(manager.containerPath(QStringLiteral("group.blocked")));
}

TEST_F(FilesTests, CachesLiveUnderTheCacheHome) {
    const QString caches = FileManager::defaultManager().cachesDirectory();
    EXPECT_EQ(caches, home.cache() + QStringLiteral("/Vesk"));
    EXPECT_EQ(modeOf(caches), 0700u);
}
