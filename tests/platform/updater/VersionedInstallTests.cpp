/*
 * Installs update archives into a throw-away tree of version folders with a `current` link, and
 * checks what a finished install leaves there and what a refused one leaves as it was. The fixture
 * starts each test with 1.2 (34) as the version `current` points at. Updates come either from a
 * real tree that staged() packs or from entries written by hand, such as paths climbing out of the
 * tree. Installed programs are scripts that write the marker file when run, so the marker tells
 * whether a relaunch happened, and the stage and description of an UpdaterError tell which step
 * refused.
 */
#include "platform/updater/VersionedInstall.h"

#include "tests/platform/updater/HandMadeArchive.h"
#include "tests/support/FakeInstallTree.h"
#include "tests/support/MountedTmpfs.h"
#include "tests/support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

namespace vesk {
namespace {

using test::ArchiveEntry;
using test::file;
using test::folderEntry;
using test::hardLinkEntry;
using test::specialEntry;
using test::symlinkEntry;
using test::writeArchive;

// The entries of a good 1.3 (35) tree whose program writes marker when run.
QList<ArchiveEntry> goodEntries(const QString& marker) {
    // The script writes its own resolved path, so the marker also tells which version ran. Version
    // and build have to match the item the archive is installed as, and the mode 0755 matters too,
    // since a program that cannot be executed is refused. AHandMadeArchiveOfTheSameTreeInstalls
    // shows that these entries pass, so a refusal of them plus one more is down to that one.
    return {
        folderEntry("./"),
        folderEntry("./bin/"),
        file("./bin/VeskMac", QStringLiteral("#!/bin/sh\nreadlink -f \"$0\" > \"%1\"\n").arg(marker).toUtf8(),
             0755),
        folderEntry("./lib/"),
        folderEntry("./lib/vesk/"),
        file("./lib/vesk/version.json", R"({"version": "1.3", "build": "35"})"),
    };
}

// Entry names past PATH_MAX: a file under 2,100 nested folders, and under 25 nested folders of
// 200-byte names.
QByteArray deepEntryName() {
    // Each level adds two characters, so 2,100 of them make 4,200, past Linux's PATH_MAX of 4,096
    // although each name is a single letter.
    return test::nestedName("./lib/deep", "d", 2100) + "/f";
}
QByteArray longNamesEntryName() {
    // Here 25 levels do it: 25 times 201 characters is 5,025, while each name stays below the 255
    // bytes a file name may have.
    return test::nestedName("./lib/long", QByteArray(200, 'n'), 25) + "/f";
}

// Keeps the layout, the trees to be packed, the archives and the marker inside one temporary
// folder. What lies in that folder but outside lib/vesk stands for the rest of the system.
class VersionedInstallTest : public testing::Test {
protected:
    void TearDown() override {
        // QTemporaryDir cannot remove what is deeper than PATH_MAX, should a test leave it.
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), folder.path()});
    }

    void SetUp() override {
        root = folder.path() + QStringLiteral("/lib/vesk");
        test::writeFakeInstallTree(root + QStringLiteral("/versions/1.2-34"), QStringLiteral("1.2"),
                                   QStringLiteral("34"), marker());
        // The target is relative to the link's own folder, the form currentTarget() is compared
        // with. A failed ASSERT here keeps the test's body from running.
        ASSERT_EQ(
            ::symlink("versions/1.2-34", QFile::encodeName(root + QStringLiteral("/current")).constData()),
            0);
    }

    QString marker() const { return folder.path() + QStringLiteral("/ran"); }
    // What `current` says, as written.
    QString currentTarget() const {
        // Reads the link's text without following it. If `current` is missing or no link, the
        // result is empty, which equals none of the expected targets.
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
        // Built from nothing on each call, since several cases of one test come through here and
        // files of an earlier tree would end up in the next archive.
        const QString tree = folder.path() + QStringLiteral("/new-tree");
        QDir(tree).removeRecursively();
        QDir().mkpath(tree);
        build(tree);
        const QString archive = folder.path() + QStringLiteral("/staged.tar.gz");
        QFile::remove(archive);
        test::archiveOfTree(tree, archive);
        // The item says what the feed would promise; `build` decides what the tree really holds.
        // Giving the two separately lets a test make them disagree.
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
    // Compared in canonical form, because the temporary folder's own path may run through a link.
    EXPECT_EQ(QFileInfo(found->root()).canonicalFilePath(), QFileInfo(root).canonicalFilePath());
    // Through the link, as the launcher starts it.
    EXPECT_TRUE(VersionedInstall::containing(root + QStringLiteral("/current/bin/VeskMac")).has_value());

    test::writeFakeInstallTree(versionFolder("1.1-33"), QStringLiteral("1.1"), QStringLiteral("33"),
                               marker());
    test::writeFakeInstallTree(folder.path() + QStringLiteral("/build"), QStringLiteral("1.2"),
                               QStringLiteral("34"), marker());
    // Having the right shape is not enough: the first two hold complete program trees, yet
    // `current` leads to neither.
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
    // Without arguments cat reads its input until that is closed, so the test decides when the
    // "old program" ends.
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
    // The script resolved its path with readlink -f, so the expected one has to be canonical as
    // well; trimming drops the line break that readlink adds.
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
// stage, each by the first layer that can tell, with nothing left beside the versions and
// `current` as it was.
TEST_F(VersionedInstallTest, ArchivesThatEscapeOrAreNotTheUpdateAreRefused) {
    const QString outside = folder.path() + QStringLiteral("/outside");
    const auto good = [this](const QString& tree) {
        test::writeFakeInstallTree(tree, QStringLiteral("1.3"), QStringLiteral("35"), marker());
    };
    const auto crafted = [this](QList<ArchiveEntry> extra) {
        const QString archive = folder.path() + QStringLiteral("/crafted.tar.gz");
        QFile::remove(archive);
        // The good entries come first and the extra ones last, so the archive would install but
        // for what is added.
        writeArchive(archive, goodEntries(marker()) + extra);
        return StagedUpdate{UpdateItem{QStringLiteral("1.3"), QStringLiteral("35"), {}, {}}, archive};
    };
    // A file beyond the layout; its content is read back after all cases to show that none of them
    // wrote to it.
    test::writeTreeFile(outside + QStringLiteral("/evil"), "escaped");

    const struct {
        const char* name;
        // A function and not a finished update, since the cases write to the same archive paths
        // and each archive must be made right before its install.
        std::function<StagedUpdate()> make;
        // In the error's description: the layer that refused.
        const char* saying;
    } cases[] = {
        // What each entry says it is, before anything of it is written.
        {"an entry climbing out with ../", [&] { return crafted({file("./bin/../../evil", "x")}); },
         "entry outside the tree"},
        {"an absolute entry", [&] { return crafted({file("/tmp/evil", "x")}); }, "entry outside the tree"},
        {"a link pointing out of the tree",
         [&] { return crafted({symlinkEntry("./lib/vesk/x", "../../../outside/evil")}); },
         "link pointing outside the tree"},
        {"an absolute link", [&] { return crafted({symlinkEntry("./lib/vesk/x", "/etc/passwd")}); },
         "link pointing outside the tree"},
        {"a hard link", [&] { return crafted({hardLinkEntry("./bin/other", "./bin/VeskMac")}); },
         "hard link"},
        {"a named pipe", [&] { return crafted({specialEntry("./lib/vesk/pipe", AE_IFIFO)}); },
         "entry of kind named pipe"},
        {"a device", [&] { return crafted({specialEntry("./lib/vesk/null", AE_IFCHR)}); },
         "entry of kind character device"},
        {"an entry past the size limit",
         [&] { return crafted({file("./lib/vesk/big", QByteArray(5000, 'x'))}); }, "entry larger than"},
        {"entries past the total size",
         [&] {
             // Ten files of 4,000 bytes make 40,000, past the total of 32,768, while each stays
             // below the 4,096 allowed to one entry and their number far below 64.
             QList<ArchiveEntry> many;
             for (int i = 0; i < 10; ++i) {
                 many.append(file("./lib/vesk/part" + QByteArray::number(i), QByteArray(4000, 'x')));
             }
             return crafted(many);
         },
         "tree larger than"},
        {"more entries than the limit",
         [&] {
             QList<ArchiveEntry> many;
             for (int i = 0; i < 70; ++i) {
                 many.append(file("./lib/vesk/f" + QByteArray::number(i), "x"));
             }
             return crafted(many);
         },
         "more than 64 entries"},
        // libarchive's own checks: a link that looks as if it stays inside, but leads out once
        // resolved, written through.
        {"an entry written through a link",
         [&] {
             // The links stand before the file in the archive, since an entry can be written
             // through a link only once that link is on disk.
             return crafted({symlinkEntry("./lib/up", "."), symlinkEntry("./lib/out", "up/.."),
                             file("./lib/out/evil", "x")});
         },
         "refused by the unpacker"},
        // The written tree: the same link, not written through.
        {"a link leading out once resolved",
         [&] {
             // Read as text, `up/../..` from lib is the tree's top, still inside. Followed, `up`
             // leads to lib itself, the first `..` to the top and the second one out of the tree.
             // So the check on the entry's text lets it pass, and the links have to be resolved
             // again in the written tree.
             return crafted({symlinkEntry("./lib/up", "."), symlinkEntry("./lib/out", "up/../..")});
         },
         "link in the tree pointing outside it"},
        // The tree against the feed.
        {"no program in the tree",
         [&] {
             return staged([&](const QString& tree) {
                 good(tree);
                 QFile::remove(tree + QStringLiteral("/bin/VeskMac"));
             });
         },
         "no program at bin/VeskMac"},
        {"the program is not executable",
         [&] {
             return staged([&](const QString& tree) {
                 good(tree);
                 // The owner may read and write, nobody may execute: the file is there, and is
                 // refused with the same text as a missing one.
                 QFile::setPermissions(tree + QStringLiteral("/bin/VeskMac"),
                                       QFile::ReadOwner | QFile::WriteOwner);
             });
         },
         "no program at bin/VeskMac"},
        {"a tree of another build",
         [&] {
             return staged([&](const QString& tree) {
                 test::writeFakeInstallTree(tree, QStringLiteral("1.3"), QStringLiteral("36"), marker());
             });
         },
         "the tree is version 1.3 (36)"},
        {"a tree of another short version",
         [&] {
             return staged([&](const QString& tree) {
                 test::writeFakeInstallTree(tree, QStringLiteral("1.4"), QStringLiteral("35"), marker());
             });
         },
         "the tree is version 1.4 (35)"},
        {"no version file",
         [&] {
             return staged([&](const QString& tree) {
                 good(tree);
                 QFile::remove(tree + QStringLiteral("/lib/vesk/version.json"));
             });
         },
         "no lib/vesk/version.json"},
        // Names past PATH_MAX: written, but the last layer cannot walk them; what was written
        // goes however deep it is.
        {"2,100 nested folders", [&] { return crafted({file(deepEntryName(), "x")}); }, "unreadable entry"},
        {"25 nested names of 200 bytes", [&] { return crafted({file(longNamesEntryName(), "x")}); },
         "unreadable entry"},
        {"not an archive",
         [&] {
             const QString archive = folder.path() + QStringLiteral("/staged.tar");
             test::writeTreeFile(archive, "these are not the bytes of a tar archive");
             return StagedUpdate{UpdateItem{QStringLiteral("1.3"), QStringLiteral("35"), {}, {}}, archive};
         },
         "unreadable archive"},
        {"a version text that is not a folder name", [&] { return staged(good, QStringLiteral("../1.3")); },
         "no folder name"},
    };
    VersionedInstall layout(root);
    // In order: bytes of one entry, bytes of the whole tree, number of entries. They are small so
    // that small archives overstep them, yet leave room for the six good entries.
    layout.setUnpackLimits(UnpackLimits{4096, 32 * 1024, 64});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StagedUpdate update = c.make();
        try {
            versionedInstaller(layout, 0)(update, InstallMode::atOnce);
            ADD_FAILURE() << "installed";
        } catch (const UpdaterError& error) {
            EXPECT_EQ(error.stage(), QStringLiteral("unpack")) << error.description().toStdString();
            EXPECT_TRUE(error.description().contains(QLatin1String(c.saying)))
                << error.description().toStdString();
        }
        EXPECT_EQ(currentTarget(), QStringLiteral("versions/1.2-34"));
        // Listing the whole folder catches a partial tree under whatever name it was unpacked, and
        // a file that climbed one level out of it.
        EXPECT_EQ(QDir(root + QStringLiteral("/versions")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("1.2-34")});
        // Places where escaping entries would land: the layout's root, the temporary folder and
        // the system's /tmp.
        EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/evil")));
        EXPECT_FALSE(QFileInfo::exists(folder.path() + QStringLiteral("/evil")));
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/evil")));
        EXPECT_FALSE(QFileInfo::exists(marker()));
    }
    QFile evil(outside + QStringLiteral("/evil"));
    ASSERT_TRUE(evil.open(QIODevice::ReadOnly));
    EXPECT_EQ(evil.readAll(), QByteArray("escaped"));
}

// The archive as the packaging script makes it: permissions kept, owners not.
TEST_F(VersionedInstallTest, AHandMadeArchiveOfTheSameTreeInstalls) {
    const QString archive = folder.path() + QStringLiteral("/crafted.tar.gz");
    // The link is relative and stays within its folder, so it has to be accepted and kept, in
    // contrast to the links refused above.
    writeArchive(archive, goodEntries(marker()) +
                              QList<ArchiveEntry>{symlinkEntry("./lib/vesk/link", "version.json")});
    versionedInstaller(VersionedInstall(root), 0)(
        StagedUpdate{UpdateItem{QStringLiteral("1.3"), QStringLiteral("35"), {}, {}}, archive},
        InstallMode::atQuit);
    EXPECT_EQ(currentTarget(), QStringLiteral("versions/1.3-35"));
    EXPECT_TRUE(QFileInfo(versionFolder("1.3-35") + QStringLiteral("/bin/VeskMac")).isExecutable());
    EXPECT_EQ(
        QFileInfo(versionFolder("1.3-35") + QStringLiteral("/lib/vesk/link")).symLinkTarget(),
        QFileInfo(versionFolder("1.3-35") + QStringLiteral("/lib/vesk/version.json")).absoluteFilePath());
}

TEST_F(VersionedInstallTest, TheCurrentVersionIsNeverInstalledOver) {
    const StagedUpdate same = staged(
        [this](const QString& tree) {
            test::writeFakeInstallTree(tree, QStringLiteral("1.2"), QStringLiteral("34"), marker());
            test::writeTreeFile(tree + QStringLiteral("/new"), "from the archive");
        },
        QStringLiteral("1.2"), QStringLiteral("34"));
    try {
        versionedInstaller(VersionedInstall(root), 0)(same, InstallMode::atQuit);
        ADD_FAILURE() << "installed over the current version";
    } catch (const UpdaterError& error) {
        // The archive is good in itself; what is refused is putting it in place of the version in
        // use, hence this stage.
        EXPECT_EQ(error.stage(), QStringLiteral("switch"));
        EXPECT_TRUE(error.description().contains(QStringLiteral("the current one")))
            << error.description().toStdString();
    }
    EXPECT_EQ(currentTarget(), QStringLiteral("versions/1.2-34"));
    EXPECT_TRUE(QFileInfo(versionFolder("1.2-34") + QStringLiteral("/bin/VeskMac")).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(versionFolder("1.2-34") + QStringLiteral("/new")));
}

// A folder of the new version left from an earlier install that was switched away from.
TEST_F(VersionedInstallTest, AStaleFolderOfTheNewVersionIsReplaced) {
    // A file the new tree lacks: merging into the old folder would keep it, replacing the folder
    // does not.
    test::writeTreeFile(versionFolder("1.3-35") + QStringLiteral("/stale"), "from an earlier install");
    versionedInstaller(VersionedInstall(root), 0)(goodUpdate(), InstallMode::atQuit);
    EXPECT_EQ(currentTarget(), QStringLiteral("versions/1.3-35"));
    EXPECT_FALSE(QFileInfo::exists(versionFolder("1.3-35") + QStringLiteral("/stale")));
    EXPECT_TRUE(QFileInfo(versionFolder("1.3-35") + QStringLiteral("/bin/VeskMac")).isExecutable());
}

TEST_F(VersionedInstallTest, ARelaunchThatFailsSwitchesBack) {
    // The third argument takes the place of the relaunch. It fails after `current` was switched,
    // so the installer has to point the link back before it passes the error on.
    const auto install = versionedInstaller(VersionedInstall(root), 0, [](const VersionedInstall&, qint64) {
        throw UpdaterError(UpdaterError::relaunchFailed, QStringLiteral("cannot start"));
    });
    try {
        install(goodUpdate(), InstallMode::atOnce);
        ADD_FAILURE() << "relaunched";
    } catch (const UpdaterError& error) {
        EXPECT_EQ(error.stage(), QStringLiteral("relaunch"));
    }
    EXPECT_EQ(currentTarget(), QStringLiteral("versions/1.2-34"));
    EXPECT_TRUE(QFileInfo(versionFolder("1.2-34") + QStringLiteral("/bin/VeskMac")).isExecutable());
}

// Versions older than the one before the running one go after a switch; never the running one
// nor the one `current` points at.
TEST_F(VersionedInstallTest, OldVersionsAreRemovedAfterASwitch) {
    // Through the installer, from 1.2 (34) to 1.3 (35): against the running version, or the one
    // `current` pointed at when the program runs from elsewhere.
    const struct {
        const char* name;
        const char* running; // empty: not one of the layout's
        QStringList left;
    } installs[] = {
        {"run from elsewhere",
         "",
         {QStringLiteral("1.1-33"), QStringLiteral("1.2-34"), QStringLiteral("1.3-35")}},
        // An earlier install at quit switched to 1.2 (34) while 1.1 (33) runs on.
        {"running a version older than current",
         "1.1-33",
         {QStringLiteral("1.0-32"), QStringLiteral("1.1-33"), QStringLiteral("1.2-34"),
          QStringLiteral("1.3-35")}},
    };
    // First case: the reference is 1.2-34, where `current` pointed before the install; 1.1-33
    // comes right before it and stays, 1.0-32 goes. Second case: the reference is the running
    // 1.1-33, so 1.0-32 is the one before it and all four stay.
    for (const auto& c : installs) {
        SCOPED_TRACE(c.name);
        // Written again for each case, as the install of the case before may have removed them.
        // Both trees are given version 1 (1), so it is the folder names that the order goes by.
        for (const char* name : {"1.0-32", "1.1-33"}) {
            test::writeFakeInstallTree(versionFolder(name), QStringLiteral("1"), QStringLiteral("1"),
                                       marker());
        }
        QDir(versionFolder("1.3-35")).removeRecursively();
        // After the first case `current` points at 1.3-35; without switching back, the next
        // install would be refused as one over the current version.
        VersionedInstall(root).switchTo(versionFolder("1.2-34"));
        const QString running = *c.running ? versionFolder(c.running) : QString();
        versionedInstaller(VersionedInstall(root, running), 0)(goodUpdate(), InstallMode::atQuit);
        EXPECT_EQ(QDir(root + QStringLiteral("/versions")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  c.left);
    }

    // Calls the clean-up directly, with `running` and `current` chosen freely. In the second case
    // 1.1-33 stays as the one before the running 1.2-34, 1.0-32 stays because `current` points at
    // it, and 1.0.1-32.5, covered by neither, goes. In the third, `notes` and `0.1-2.partial` are
    // not names of versions and are left alone.
    const struct {
        const char* name;
        std::vector<const char*> installed;
        const char* running; // empty: not one of the layout's
        const char* current;
        std::vector<const char*> left;
    } cases[] = {
        {"the one before the running one stays",
         {"1.0-32", "1.1-33", "1.2-34", "1.3-35"},
         "1.2-34",
         "1.3-35",
         {"1.1-33", "1.2-34", "1.3-35"}},
        {"current pointing at an old one keeps it",
         {"1.0-32", "1.0.1-32.5", "1.1-33", "1.2-34"},
         "1.2-34",
         "1.0-32",
         {"1.0-32", "1.1-33", "1.2-34"}},
        {"newer versions and other folders stay",
         {"0.9-30", "1.1-33", "1.2-34", "1.4-36", "notes", "0.1-2.partial"},
         "1.2-34",
         "1.2-34",
         {"0.1-2.partial", "1.1-33", "1.2-34", "1.4-36", "notes"}},
        {"nothing before the running one", {"1.2-34", "1.3-35"}, "1.2-34", "1.3-35", {"1.2-34", "1.3-35"}},
        {"a running program from elsewhere",
         {"1.0-32", "1.1-33", "1.3-35"},
         "",
         "1.3-35",
         {"1.0-32", "1.1-33", "1.3-35"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(root + QStringLiteral("/versions")).removeRecursively();
        for (const char* name : c.installed) {
            // Empty folders will do, since the names alone decide what goes.
            QDir().mkpath(versionFolder(name));
        }
        QFile::remove(root + QStringLiteral("/current"));
        ASSERT_TRUE(QFile::link(QStringLiteral("versions/") + QLatin1String(c.current),
                                root + QStringLiteral("/current")));
        // A folder outside the layout has no place in the order, so nothing is removed; unlike the
        // installer, this call does not fall back to `current`.
        const QString running =
            *c.running ? versionFolder(c.running) : folder.path() + QStringLiteral("/build");
        VersionedInstall(root).removeOldVersions(running);
        QStringList left;
        for (const char* name : c.left) {
            left << QLatin1String(name);
        }
        EXPECT_EQ(QDir(root + QStringLiteral("/versions")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  left);
    }
}

TEST_F(VersionedInstallTest, ASwitchThatFailsLeavesCurrentAndRemovesTheNewVersion) {
    // `current` is a folder here, not a link: the rename over it fails.
    const QString current = root + QStringLiteral("/current");
    // The folder of 1.2 (34) stays: removing a link does not touch what it points at. Writing
    // `keep` then creates `current` as a folder.
    ASSERT_TRUE(QFile::remove(current));
    test::writeTreeFile(current + QStringLiteral("/keep"), "kept");
    try {
        versionedInstaller(VersionedInstall(root), 0)(goodUpdate(), InstallMode::atOnce);
        ADD_FAILURE() << "switched";
    } catch (const UpdaterError& error) {
        EXPECT_EQ(error.stage(), QStringLiteral("switch")) << error.description().toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(current + QStringLiteral("/keep")));
    // 1.3-35 was already unpacked when the switch failed, and it must be gone again.
    EXPECT_EQ(QDir(root + QStringLiteral("/versions")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("1.2-34")});
    // The name the new link has until it is renamed over `current`; a failed rename must not leave
    // it behind.
    EXPECT_FALSE(QFileInfo::exists(current + QStringLiteral(".switching")));
    EXPECT_FALSE(QFileInfo::exists(marker()));
}

// What an install that stopped half-way left is removed however deep it goes, without following
// a link out of it, and never stands in the way of the next install of that version.
TEST_F(VersionedInstallTest, WhatAnInstallLeftHalfWayIsRemovedAndBlocksNothing) {
    const QString outside = folder.path() + QStringLiteral("/outside");
    test::writeTreeFile(outside + QStringLiteral("/kept"), "outside the tree");
    const QString partial = versionFolder("1.3-35.partial");
    // An unpack of a hand-made archive that stopped after writing entry.
    const auto stoppedUnpack = [&](const QByteArray& entry, const QString& into) {
        // unpackUpdateArchive writes the deep entry, then throws because its last check cannot
        // walk that far. Called by itself, without the installer that would clean up, it leaves
        // the written folders in `into`.
        const QString archive = folder.path() + QStringLiteral("/stopped.tar.gz");
        QFile::remove(archive);
        writeArchive(archive, goodEntries(marker()) + QList<ArchiveEntry>{file(entry, "x")});
        ASSERT_TRUE(QDir().mkpath(into));
        EXPECT_THROW(unpackUpdateArchive(archive, into), UpdaterError);
    };
    const struct {
        const char* name;
        std::function<void()> leave;
    } cases[] = {
        {"a stale file",
         [&] { test::writeTreeFile(partial + QStringLiteral("/stale"), "from an earlier try"); }},
        {"2,100 nested folders", [&] { stoppedUnpack(deepEntryName(), partial); }},
        {"25 nested names of 200 bytes", [&] { stoppedUnpack(longNamesEntryName(), partial); }},
        {"a link to a folder outside",
         [&] {
             ASSERT_TRUE(QDir().mkpath(partial));
             // Clearing the leftover has to remove the link and stop there; following it would
             // delete outside/kept, which is read back below.
             ASSERT_TRUE(QFile::link(outside, partial + QStringLiteral("/out")));
         }},
        {"the leftover a link to a folder outside", [&] { ASSERT_TRUE(QFile::link(outside, partial)); }},
        {"under the name of an install of this program",
         [&] { stoppedUnpack(longNamesEntryName(), versionFolder("1.3-35.partial-a1b2c3")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.leave();
        versionedInstaller(VersionedInstall(root), 0)(goodUpdate(), InstallMode::atQuit);
        EXPECT_EQ(currentTarget(), QStringLiteral("versions/1.3-35"));
        // QDir::System adds broken links and special files, which a plain listing leaves out.
        EXPECT_EQ(QDir(root + QStringLiteral("/versions"))
                      .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                  (QStringList{QStringLiteral("1.2-34"), QStringLiteral("1.3-35")}));
        EXPECT_FALSE(QFileInfo::exists(versionFolder("1.3-35") + QStringLiteral("/stale")));
        EXPECT_TRUE(QFileInfo(versionFolder("1.3-35") + QStringLiteral("/bin/VeskMac")).isExecutable());
        QFile kept(outside + QStringLiteral("/kept"));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("outside the tree"));
        // Needed for the next round: while `current` points at 1.3-35, installing that version is
        // refused.
        VersionedInstall(root).switchTo(versionFolder("1.2-34"));
    }
}

// A file system mounted inside a leftover (a disk the user mounted there, say) is not the
// install's: nothing on it is removed, the rest of the leftover goes, and the install goes on.
TEST_F(VersionedInstallTest, AFileSystemMountedInALeftoverIsLeftWhole) {
    const QString partial = versionFolder("1.3-35.partial");
    const QString mountPoint = partial + QStringLiteral("/lib/mounted");
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    // Lies beside the mount point, so the clean-up has to enter lib, remove this and still spare
    // the folder next to it.
    test::writeTreeFile(partial + QStringLiteral("/lib/stale"), "from an earlier try");
    const test::MountedTmpfs mounted(mountPoint, 1 << 20);
    // Mounting may not be permitted where the tests run; that says nothing about the installer, so
    // the test is skipped.
    if (!mounted.mounted()) {
        GTEST_SKIP() << mounted.whyNot().toStdString();
    }
    // Written after mounting, so it lies on the mounted file system and not in the folder beneath
    // it.
    test::writeTreeFile(mountPoint + QStringLiteral("/theirs/kept"), "not the install's");

    // The leftover cannot go entirely while something is mounted in it, so the install must manage
    // with that folder still present.
    versionedInstaller(VersionedInstall(root), 0)(goodUpdate(), InstallMode::atQuit);

    EXPECT_EQ(currentTarget(), QStringLiteral("versions/1.3-35"));
    QFile kept(mountPoint + QStringLiteral("/theirs/kept"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("not the install's"));
    EXPECT_FALSE(QFileInfo::exists(partial + QStringLiteral("/lib/stale")));
}

} // namespace
} // namespace vesk
