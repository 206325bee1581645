/*
 * Installs an update as a folder of its own and makes it live by renaming one symbolic link.
 * install() unpacks into a temporary folder, checks the tree, moves it to its final name and last
 * of all replaces `current`; each step throws on failure and the catch blocks remove what was
 * written. versionedInstaller() strings this together with the relaunch, the switch back and the
 * removal of old versions, in that order. The shared state is the disk itself: `current` is read
 * afresh whenever it is needed, so it must be read before install() if the old value matters.
 */
#include "platform/updater/VersionedInstall.h"

#include "platform/updater/TreeRemoval.h"
#include "platform/updater/UpdateArchive.h"
#include "platform/updater/UpdaterError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QVersionNumber>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace vesk {

namespace {

// Runs on the unpacked folder before it gets its final name, so a tree that fails here has not
// touched an installed version.
void checkTreeIsTheUpdate(const QString& tree, const UpdateItem& item) {
    const QFileInfo program(tree + u'/' + VersionedInstall::programInTree());
    // isFile() follows links, so a link to some executable elsewhere would pass it; isSymLink() is
    // what demands a real file inside the tree.
    if (!program.isFile() || program.isSymLink() || !program.isExecutable()) {
        unpackFailure(QStringLiteral("no program at ") + VersionedInstall::programInTree());
    }
    QFile versionFile(tree + u'/' + VersionedInstall::versionFileInTree());
    if (!versionFile.open(QIODevice::ReadOnly)) {
        unpackFailure(QStringLiteral("no ") + VersionedInstall::versionFileInTree());
    }
    // The read is capped at 4096 bytes. Broken JSON gives an empty object and so empty texts,
    // which cannot match: folderName() has already refused items with empty versions.
    const QJsonObject version = QJsonDocument::fromJson(versionFile.read(4096)).object();
    const QString shortVersion = version.value(QLatin1String("version")).toString();
    const QString build = version.value(QLatin1String("build")).toString();
    if (shortVersion != item.displayVersion || build != item.version) {
        unpackFailure(QStringLiteral("the tree is version %1 (%2), the feed offered %3 (%4)")
                          .arg(shortVersion, build, item.displayVersion, item.version));
    }
}

// Reads errno, so call it straight after the failed system call, before anything else can
// overwrite it.
QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Points link at target through a fresh link renamed over it: the switch is all or nothing.
void replaceLink(const QString& link, const QString& target) {
    const QString fresh = link + QStringLiteral(".switching");
    const QByteArray freshPath = QFile::encodeName(fresh);
    ::unlink(freshPath.constData());
    // symlink() fails when the name is taken, hence the unlink of a link left by an interrupted
    // switch just before.
    if (::symlink(QFile::encodeName(target).constData(), freshPath.constData()) != 0) {
        throw UpdaterError(UpdaterError::switchFailed, QStringLiteral("link: ") + systemError());
    }
    // rename() replaces the link itself and not the folder it points at, so a reader sees either
    // the old target or the new one.
    if (::rename(freshPath.constData(), QFile::encodeName(link).constData()) != 0) {
        // The text is fetched before the unlink, which may change errno.
        const QString error = systemError();
        ::unlink(freshPath.constData());
        throw UpdaterError(UpdaterError::switchFailed, QStringLiteral("rename: ") + error);
    }
}

QString unpackFolderPrefix(const QString& name) {
    return name + QStringLiteral(".partial");
}

// Removes what installs of this version left when they stopped half-way. What cannot be removed
// stays, and blocks nothing: each install unpacks into a folder of a new name.
void removeLeftovers(const QString& versions, const QString& name) {
    const QString prefix = unpackFolderPrefix(name);
    for (const QString& entry :
         QDir(versions).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // The dash belongs to the match: for "1.3-3" the prefix "1.3-3.partial-" leaves
        // "1.3-35.partial-Ab12Cd" alone.
        if (entry == prefix || entry.startsWith(prefix + u'-')) {
            removeTree(versions + u'/' + entry);
        }
    }
}

// A new, empty folder beside the versions to unpack into: "<name>.partial-XXXXXX".
QString makeUnpackFolder(const QString& versions, const QString& name) {
    if (!QDir().mkpath(versions)) {
        unpackFailure(QStringLiteral("cannot make ") + versions);
    }
    // mkdtemp() writes the chosen letters over the X's in this buffer, so it must be writable and
    // holds the real path afterwards. The folder lies beside the versions to keep the later rename
    // within one folder.
    QByteArray pattern =
        QFile::encodeName(versions + u'/' + unpackFolderPrefix(name) + QStringLiteral("-XXXXXX"));
    if (::mkdtemp(pattern.data()) == nullptr) {
        unpackFailure(QStringLiteral("cannot make a folder to unpack into: ") + systemError());
    }
    return QFile::decodeName(pattern);
}

// Puts the unpacked tree at target. A folder of that version already there (an earlier install
// that was switched away from) is swapped out in the same rename, and removed afterwards.
void moveIntoPlace(const QString& unpacked, const QString& target) {
    const QByteArray from = QFile::encodeName(unpacked);
    const QByteArray to = QFile::encodeName(target);
    // Succeeds when target is missing or an empty folder; a folder with content makes it fail and
    // leads on to the exchange.
    if (::rename(from.constData(), to.constData()) == 0) {
        return;
    }
    // After the exchange the path `unpacked` names the earlier tree, so removing it below does not
    // touch the new one.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
        // What stays of it is removed with the next install of this version.
        removeTree(unpacked);
        return;
    }
    // A file system without the exchange.
    if (!removeTree(target)) {
        throw UpdaterError(UpdaterError::switchFailed,
                           QStringLiteral("cannot remove the earlier folder of that version"));
    }
    // On this path target does not exist for a moment. That is tolerable because install() has
    // refused the version `current` points at.
    if (::rename(from.constData(), to.constData()) != 0) {
        throw UpdaterError(UpdaterError::switchFailed,
                           QStringLiteral("cannot rename the unpacked tree: ") + systemError());
    }
}

// The build of a version folder's name ("1.3-35" is 35); null for anything else.
QVersionNumber buildOfFolder(const QString& name) {
    // No dash gives -1 and a leading one 0; both are refused. The ".partial" test is needed as
    // well, since the random ending of "1.3-35.partial-123456" would otherwise read as a build.
    const qsizetype dash = name.lastIndexOf(u'-');
    if (dash <= 0 || name.contains(QLatin1String(".partial"))) {
        return {};
    }
    qsizetype suffix = 0;
    // suffix is where parsing stopped and must be the end of the text: "1.3-35" has its dash at 3,
    // leaving 6 - 3 - 1 = 2 characters, all parsed. For "1.3-35b" it stops at 2 of 3 and the
    // result is null.
    const QVersionNumber build = QVersionNumber::fromString(QStringView(name).mid(dash + 1), &suffix);
    return suffix == name.size() - dash - 1 ? build : QVersionNumber();
}

} // namespace

VersionedInstall::VersionedInstall(QString root, QString runningVersionFolder)
    : m_root(std::move(root)), m_running(std::move(runningVersionFolder)) {}

std::optional<VersionedInstall> VersionedInstall::containing(const QString& programPath) {
    const QFileInfo program(programPath);
    // Resolves links, so a start through <root>/current/bin arrives at the real version folder.
    // Empty when the file does not exist.
    const QString canonical = program.canonicalFilePath();
    if (canonical.isEmpty()) {
        return std::nullopt;
    }
    // <root>/versions/<name>/bin/VeskMac
    QDir version(QFileInfo(canonical).absolutePath());
    if (version.dirName() != QLatin1String("bin") || !version.cdUp()) {
        return std::nullopt;
    }
    QDir versions = version;
    if (!versions.cdUp() || versions.dirName() != QLatin1String("versions")) {
        return std::nullopt;
    }
    QDir root = versions;
    if (!root.cdUp()) {
        return std::nullopt;
    }
    VersionedInstall layout(root.absolutePath(), version.absolutePath());
    // A program whose version `current` no longer points at gets no layout, even though its path
    // has the right shape.
    if (!QFileInfo(layout.currentLink()).isSymLink() ||
        layout.currentVersionFolder() != version.absolutePath()) {
        return std::nullopt;
    }
    return layout;
}

QString VersionedInstall::currentVersionFolder() const {
    return QFileInfo(currentLink()).canonicalFilePath();
}

std::optional<QString> VersionedInstall::folderName(const UpdateItem& item) {
    // Slashes and a leading dot are ruled out, so the name cannot lead out of the versions folder.
    // Dashes are too, so "1.3" and "35" join to a name with one dash, which buildOfFolder() splits
    // at.
    static const QRegularExpression safe(QStringLiteral("^[0-9A-Za-z][0-9A-Za-z._+]{0,31}$"));
    if (!safe.match(item.displayVersion).hasMatch() || !safe.match(item.version).hasMatch()) {
        return std::nullopt;
    }
    return item.displayVersion + u'-' + item.version;
}

void VersionedInstall::install(const StagedUpdate& update) const {
    const auto name = folderName(update.item);
    if (!name) {
        unpackFailure(QStringLiteral("version texts that make no folder name"));
    }
    const QString target = versionsFolder() + u'/' + *name;
    const QString existing = QFileInfo(target).canonicalFilePath();
    // Replacing the current version would pull its files away from under its users. The empty test
    // matters: a missing target and a dangling `current` both resolve to an empty path and would
    // compare equal.
    if (!existing.isEmpty() && existing == currentVersionFolder()) {
        throw UpdaterError(UpdaterError::switchFailed, QStringLiteral("that version is the current one"));
    }
    removeLeftovers(versionsFolder(), *name);
    const QString unpacked = makeUnpackFolder(versionsFolder(), *name);
    try {
        unpackUpdateArchive(update.archivePath, unpacked, m_limits);
        checkTreeIsTheUpdate(unpacked, update.item);
        moveIntoPlace(unpacked, target);
    } catch (...) {
        // Covers a failed unpack, check or move alike; the bare throw passes the original
        // exception on.
        removeTree(unpacked);
        throw;
    }
    try {
        // Relative, so the whole root can move.
        replaceLink(currentLink(), QStringLiteral("versions/") + *name);
    } catch (...) {
        // replaceLink() throws only while `current` still has its old target, so the tree removed
        // here is not in use through the link.
        removeTree(target);
        throw;
    }
}

void VersionedInstall::switchTo(const QString& versionFolder) const {
    // Keeps the link relative, as install() writes it: "/r/versions/1.3-34" under root "/r"
    // becomes "versions/1.3-34".
    replaceLink(currentLink(), QDir(m_root).relativeFilePath(versionFolder));
}

QStringList VersionedInstall::removeOldVersions(const QString& runningVersionFolder) const {
    const QString running = QFileInfo(runningVersionFolder).canonicalFilePath();
    const QString current = currentVersionFolder();
    const QVersionNumber runningBuild = buildOfFolder(QFileInfo(running).fileName());
    // Without a known running build there is no point to count back from, so nothing is removed.
    if (running.isEmpty() || runningBuild.isNull() ||
        QFileInfo(running).absolutePath() != QFileInfo(versionsFolder()).canonicalFilePath()) {
        return {};
    }
    struct Installed {
        QString path;
        QVersionNumber build;
    };
    QList<Installed> installed;
    const QDir versions(versionsFolder());
    for (const QFileInfo& entry :
         versions.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        // Folders whose names carry no build, unfinished unpack folders among them, do not enter
        // the list and so are not removed.
        const QVersionNumber build = buildOfFolder(entry.fileName());
        if (!build.isNull()) {
            installed.append({entry.canonicalFilePath(), build});
        }
    }
    // The newest build older than the running one stays too: one step back is always there.
    QVersionNumber kept;
    // A null version sorts below the others, so the first older build is taken. With 33, 34, 35
    // and 36 installed and 35 running, kept ends as 34 and only 33 can go.
    for (const Installed& version : installed) {
        if (version.build < runningBuild && version.build > kept) {
            kept = version.build;
        }
    }
    QStringList removed;
    for (const Installed& version : installed) {
        // A null kept means nothing is older than the running build. The path tests protect
        // `current` even when it points at an older version.
        if (kept.isNull() || version.build >= kept || version.path == current || version.path == running) {
            continue;
        }
        // A folder that cannot be removed is left out of the result and is tried again on the next
        // call.
        if (removeTree(version.path)) {
            removed.append(QFileInfo(version.path).fileName());
        }
    }
    return removed;
}

void VersionedInstall::relaunch(qint64 waitForProcess) const {
    const QString program = currentLink() + u'/' + programInTree();
    if (!QFileInfo(program).isExecutable()) {
        throw UpdaterError(UpdaterError::relaunchFailed, QStringLiteral("no program through current"));
    }
    // The program and the process id are arguments, never part of the script.
    const QString script =
        QStringLiteral("while [ \"$1\" != 0 ] && kill -0 \"$1\" 2>/dev/null; do sleep 0.2; "
                       "done; exec \"$2\"");
    // sh takes the first argument after the script as $0, so the process id is $1 and the program
    // $2. kill -0 sends no signal and just asks whether the process exists. Success here means the
    // shell started; a failure of the later exec is not reported.
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"),
                                 {QStringLiteral("-c"), script, QStringLiteral("vesk-relaunch"),
                                  QString::number(waitForProcess), program})) {
        throw UpdaterError(UpdaterError::relaunchFailed, QStringLiteral("cannot start"));
    }
}

std::function<void(const StagedUpdate&, InstallMode)>
versionedInstaller(VersionedInstall layout, qint64 waitForProcess, Relauncher relaunch) {
    if (!relaunch) {
        relaunch = [](const VersionedInstall& installed, qint64 process) { installed.relaunch(process); };
    }
    return [layout = std::move(layout), waitForProcess,
            relaunch = std::move(relaunch)](const StagedUpdate& update, InstallMode mode) {
        // Read before install(), which moves `current`; it is the target for switching back.
        const QString previous = layout.currentVersionFolder();
        const QString running =
            layout.runningVersionFolder().isEmpty() ? previous : layout.runningVersionFolder();
        layout.install(update);
        if (mode == InstallMode::atOnce) {
            try {
                relaunch(layout, waitForProcess);
            } catch (...) {
                // The running version stays the one that opens next; the install can be tried again.
                if (!previous.isEmpty()) {
                    // The new tree stays in versions. As `current` has left it, install() will not
                    // refuse that version as the current one on another try.
                    layout.switchTo(previous);
                }
                throw;
            }
        }
        // Comes last so that the previous version is still on disk if the relaunch fails.
        layout.removeOldVersions(running);
    };
}

} // namespace vesk
