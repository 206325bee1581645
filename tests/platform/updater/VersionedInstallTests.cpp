#include "platform/updater/VersionedInstall.h"

#include "tests/support/FakeInstallTree.h"
#include "tests/support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace vesk {
namespace {

class VersionedInstallTest : public testing::Test {
protected:
    void SetUp() override {
        root = folder.path() + QStringLiteral("/lib/vesk");
        test::writeFakeInstallTree(root + QStringLiteral("/versions/1.2-34"), QStringLiteral("1.2"),
                                   QStringLiteral("34"), marker());
        ASSERT_EQ(
            ::symlink("versions/1.2-34", QFile::encodeName(root + QStringLiteral("/current")).constData()),
            0);
    }

    QString marker() const { return folder.path() + QStringLiteral("/ran"); }
    // What `current` says, as written.
    QString currentTarget() const {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(
            QFile::encodeName(root + QStringLiteral("/current")).toStdString(), error);
        return error ? QString() : QString::fromStdString(target.string());
    }
    QString versionFolder(const char* name) const {
        return root + QStringLiteral("/versions/") + QLatin1String(name);
    }

    // The staged archive of a tree that `build` fills in at tree/.
    StagedUpdate staged(const std::function<void(const QString& tree)>& build,
                        const QString& shortVersion = QStringLiteral("1.3"),
                        const QString& buildNumber = QStringLiteral("35")) const {
        const QString tree = folder.path() + QStringLiteral("/new-tree");
        QDir(tree).removeRecursively();
        QDir().mkpath(tree);
        build(tree);
        const QString archive = folder.path() + QStringLiteral("/staged.tar.gz");
        QFile::remove(archive);
        test::archiveOfTree(tree, archive);
        return StagedUpdate{UpdateItem{shortVersion, buildNumber, {}, {}}, archive};
    }

    StagedUpdate goodUpdate() const {
        return staged([this](const QString& tree) {
            test::writeFakeInstallTree(tree, QStringLiteral("1.3"), QStringLiteral("35"), marker());
        });
    }

    QTemporaryDir folder;
    QString root;
};

TEST_F(VersionedInstallTest, FindsTheLayoutOnlyForTheProgramThatCurrentPointsAt) {
    const auto found = VersionedInstall::containing(versionFolder("1.2-34") + QStringLiteral("/bin/VeskMac"));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(QFileInfo(found->root()).canonicalFilePath(), QFileInfo(root).canonicalFilePath());
    // Through the link, as the launcher starts it.
    EXPECT_TRUE(VersionedInstall::containing(root + QStringLiteral("/current/bin/VeskMac")).has_value());

    test::writeFakeInstallTree(versionFolder("1.1-33"), QStringLiteral("1.1"), QStringLiteral("33"),
                               marker());
    test::writeFakeInstallTree(folder.path() + QStringLiteral("/build"), QStringLiteral("1.2"),
                               QStringLiteral("34"), marker());
    const struct {
        const char* name;
        QString program;
    } others[] = {
        {"a version that is not current", versionFolder("1.1-33") + QStringLiteral("/bin/VeskMac")},
        {"a build folder", folder.path() + QStringLiteral("/build/bin/VeskMac")},
        {"no program", folder.path() + QStringLiteral("/nothing/bin/VeskMac")},
    };
    for (const auto& c : others) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(VersionedInstall::containing(c.program).has_value());
    }
}

TEST_F(VersionedInstallTest, InstallsBesideTheOldVersionAndRelaunchesTheNewOne) {
    // The relaunch waits for this process to end, as it waits for the program that installs.
    QProcess running;
    running.start(QStringLiteral("cat"), {});
    ASSERT_TRUE(running.waitForStarted());

    const auto install = versionedInstaller(VersionedInstall(root), running.processId());
    install(goodUpdate(), InstallMode::atOnce);
    EXPECT_EQ(currentTarget(), QStringLiteral("versions/1.3-35"));
    EXPECT_TRUE(QFileInfo(versionFolder("1.2-34") + QStringLiteral("/bin/VeskMac")).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(versionFolder("1.3-35.partial")));
    EXPECT_FALSE(QFileInfo::exists(marker())) << "started before the old program ended";

    running.closeWriteChannel();
    ASSERT_TRUE(running.waitForFinished());
    ASSERT_TRUE(test::spinUntil([&] { return QFileInfo::exists(marker()); }, std::chrono::seconds(10)));
    QFile ran(marker());
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(ran.readAll()).trimmed(),
              QFileInfo(versionFolder("1.3-35") + QStringLiteral("/bin/VeskMac")).canonicalFilePath());
}

TEST_F(VersionedInstallTest, AnInstallAtQuitSwitchesAndKeepsTheOldVersion) {
    const auto install = versionedInstaller(VersionedInstall(root), 0);
    install(goodUpdate(), InstallMode::atQuit);
    EXPECT_EQ(currentTarget(), QStringLiteral("versions/1.3-35"));
    EXPECT_TRUE(QFileInfo(versionFolder("1.2-34") + QStringLiteral("/bin/VeskMac")).isExecutable());
}

// Archives that must not be unpacked, or whose tree is not the update: refused at the unpack
// stage, with nothing left beside the versions and `current` as it was.
TEST_F(VersionedInstallTest, ArchivesThatEscapeOrAreNotTheUpdateAreRefused) {
    const QString outside = folder.path() + QStringLiteral("/outside");
    const auto good = [this](const QString& tree) {
        test::writeFakeInstallTree(tree, QStringLiteral("1.3"), QStringLiteral("35"), marker());
    };
    // An archive whose entries tar names as given (-P keeps "../" and leading "/").
    const auto named = [this](const QString& cwd, const QStringList& names) {
        const QString archive = folder.path() + QStringLiteral("/staged.tar");
        QFile::remove(archive);
        QStringList arguments{QStringLiteral("-cPf"), archive, QStringLiteral("-C"), cwd};
        test::runTar(arguments + names, archive);
        return StagedUpdate{UpdateItem{QStringLiteral("1.3"), QStringLiteral("35"), {}, {}}, archive};
    };
    test::writeTreeFile(outside + QStringLiteral("/evil"), "escaped");
    test::writeTreeFile(outside + QStringLiteral("/tree/bin/VeskMac"), "#!/bin/sh\n", true);

    const struct {
        const char* name;
        std::function<StagedUpdate()> make;
    } cases[] = {
        {"an entry climbing out with ../",
         [&] {
             return named(outside + QStringLiteral("/tree"),
                          {QStringLiteral("bin"), QStringLiteral("../evil")});
         }},
        {"an absolute entry", [&] { return named(outside, {outside + QStringLiteral("/evil")}); }},
        {"a link pointing out of the tree",
         [&] {
             return staged([&](const QString& tree) {
                 good(tree);
                 QFile::link(QStringLiteral("../../../../outside/evil"),
                             tree + QStringLiteral("/lib/vesk/x"));
             });
         }},
        {"an absolute link",
         [&] {
             return staged([&](const QString& tree) {
                 good(tree);
                 QFile::link(outside + QStringLiteral("/evil"), tree + QStringLiteral("/lib/vesk/x"));
             });
         }},
        {"a named pipe",
         [&] {
             return staged([&](const QString& tree) {
                 good(tree);
                 ASSERT_EQ(
                     ::mkfifo(QFile::encodeName(tree + QStringLiteral("/lib/vesk/pipe")).constData(), 0600),
                     0);
             });
         }},
        {"no program in the tree",
         [&] {
             return staged([&](const QString& tree) {
                 good(tree);
                 QFile::remove(tree + QStringLiteral("/bin/VeskMac"));
             });
         }},
        {"the program is not executable",
         [&] {
             return staged([&](const QString& tree) {
                 good(tree);
                 QFile::setPermissions(tree + QStringLiteral("/bin/VeskMac"),
                                       QFile::ReadOwner | QFile::WriteOwner);
             });
         }},
        {"a tree of another version",
         [&] {
             return staged([&](const QString& tree) {
                 test::writeFakeInstallTree(tree, QStringLiteral("1.4"), QStringLiteral("36"), marker());
             });
         }},
        {"no version file",
         [&] {
             return staged([&](const QString& tree) {
                 good(tree);
                 QFile::remove(tree + QStringLiteral("/lib/vesk/version.json"));
             });
         }},
        {"not an archive",
         [&] {
             const QString archive = folder.path() + QStringLiteral("/staged.tar");
             test::writeTreeFile(archive, "these are not the bytes of a tar archive");
             return StagedUpdate{UpdateItem{QStringLiteral("1.3"), QStringLiteral("35"), {}, {}}, archive};
         }},
        {"a version text that is not a folder name", [&] { return staged(good, QStringLiteral("../1.3")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StagedUpdate update = c.make();
        try {
            versionedInstaller(VersionedInstall(root), 0)(update, InstallMode::atOnce);
            ADD_FAILURE() << "installed";
        } catch (const UpdaterError& error) {
            EXPECT_EQ(error.stage(), QStringLiteral("unpack")) << error.description().toStdString();
        }
        EXPECT_EQ(currentTarget(), QStringLiteral("versions/1.2-34"));
        EXPECT_EQ(QDir(root + QStringLiteral("/versions")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("1.2-34")});
        EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/evil")));
        EXPECT_FALSE(QFileInfo::exists(marker()));
    }
    QFile evil(outside + QStringLiteral("/evil"));
    ASSERT_TRUE(evil.open(QIODevice::ReadOnly));
    EXPECT_EQ(evil.readAll(), QByteArray("escaped"));
}

TEST_F(VersionedInstallTest, ASwitchThatFailsLeavesCurrentAndRemovesTheNewVersion) {
    // `current` is a folder here, not a link: the rename over it fails.
    const QString current = root + QStringLiteral("/current");
    ASSERT_TRUE(QFile::remove(current));
    test::writeTreeFile(current + QStringLiteral("/keep"), "kept");
    try {
        versionedInstaller(VersionedInstall(root), 0)(goodUpdate(), InstallMode::atOnce);
        ADD_FAILURE() << "switched";
    } catch (const UpdaterError& error) {
        EXPECT_EQ(error.stage(), QStringLiteral("switch")) << error.description().toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(current + QStringLiteral("/keep")));
    EXPECT_EQ(QDir(root + QStringLiteral("/versions")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("1.2-34")});
    EXPECT_FALSE(QFileInfo::exists(current + QStringLiteral(".switching")));
    EXPECT_FALSE(QFileInfo::exists(marker()));
}

TEST_F(VersionedInstallTest, ALeftOverPartialUnpackIsReplaced) {
    test::writeTreeFile(versionFolder("1.3-35.partial") + QStringLiteral("/stale"), "from an earlier try");
    versionedInstaller(VersionedInstall(root), 0)(goodUpdate(), InstallMode::atQuit);
    EXPECT_FALSE(QFileInfo::exists(versionFolder("1.3-35") + QStringLiteral("/stale")));
    EXPECT_FALSE(QFileInfo::exists(versionFolder("1.3-35.partial")));
    EXPECT_EQ(currentTarget(), QStringLiteral("versions/1.3-35"));
}

} // namespace
} // namespace vesk
