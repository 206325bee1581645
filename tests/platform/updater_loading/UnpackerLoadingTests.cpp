// An idle program must not map libarchive, nor what it brings (libxml2, liblzma, libzstd...):
// only an install loads the unpacking module. Its own executable, which links the updater and
// nothing of libarchive, and one test, so that nothing before it has installed.
#include "platform/updater/VersionedInstall.h"

#include "tests/support/FakeInstallTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesk {
namespace {

QByteArray mappedLibraries() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    EXPECT_TRUE(maps.open(QIODevice::ReadOnly));
    return maps.readAll();
}

TEST(UnpackerLoadingTest, OnlyAnInstallMapsLibarchive) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString root = folder.path() + QStringLiteral("/lib/vesk");
    const QString marker = folder.path() + QStringLiteral("/ran");
    test::writeFakeInstallTree(root + QStringLiteral("/versions/1.2-34"), QStringLiteral("1.2"),
                               QStringLiteral("34"), marker);
    ASSERT_TRUE(QFile::link(QStringLiteral("versions/1.2-34"), root + QStringLiteral("/current")));
    const QString tree = folder.path() + QStringLiteral("/tree");
    test::writeFakeInstallTree(tree, QStringLiteral("1.3"), QStringLiteral("35"), marker);
    const QString archive = folder.path() + QStringLiteral("/Vesk-1.3-35.tar.gz");
    test::archiveOfTree(tree, archive);

    // The updater set up, its layout found and its tree checked, as a program that runs from
    // a versioned install has it.
    const auto layout = VersionedInstall::containing(root + QStringLiteral("/current/bin/VeskMac"));
    ASSERT_TRUE(layout.has_value());
    checkUnpackedTree(tree);
    QByteArray mapped = mappedLibraries();
    EXPECT_TRUE(mapped.contains("libVeskUpdater.so"));
    EXPECT_FALSE(mapped.contains("libVeskUpdaterUnpacker.so"));
    EXPECT_FALSE(mapped.contains("libarchive.so"));

    versionedInstaller(*layout, 0)(
        StagedUpdate{UpdateItem{QStringLiteral("1.3"), QStringLiteral("35"), {}, {}}, archive},
        InstallMode::atQuit);
    EXPECT_EQ(QFileInfo(root + QStringLiteral("/current")).canonicalFilePath(),
              QFileInfo(root + QStringLiteral("/versions/1.3-35")).canonicalFilePath());
    mapped = mappedLibraries();
    EXPECT_TRUE(mapped.contains("libVeskUpdaterUnpacker.so"));
    EXPECT_TRUE(mapped.contains("libarchive.so"));
}

} // namespace
} // namespace vesk
