#pragma once
// Installs verified update archives beside the running version and switches to them.
//
// Layout on disk (a user-writable folder, ~/.local/lib/vesk by default):
//   <root>/versions/<short>-<build>/   one version's install tree, as `cmake --install` makes it
//   <root>/current -> versions/<...>   the version that runs; the launcher entry and the bin
//                                      link start <root>/current/bin/VeskMac
//
// Update archive: a tar (plain or gzip) of one version's install tree, entry names relative
// to the tree ("bin/VeskMac" or "./bin/VeskMac"), holding only folders, regular files and
// symbolic links that stay inside the tree, with the tree's version in "lib/vesk/version.json"
// ({"version": "1.3", "build": "35"}). tools/make-update-archive.sh builds one.
//
// An install unpacks into a new versions/<name>.partial-XXXXXX, checks the tree, renames it to
// versions/<name> and then points `current` at it in one rename(2). Until that rename nothing
// the running program or the launcher uses has changed; a failure leaves `current` as it was
// and removes what it wrote, however deep. What an earlier install of that version left
// half-way is removed first; a leftover that cannot be removed blocks nothing. Once switched,
// versions older than the one before the running one are removed.
//
// Everything here blocks (unpacking takes a while): the updater runs it on its worker.

#include "platform/updater/UpdateArchive.h"
#include "platform/updater/Updater.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

class VersionedInstall {
public:
    // The program inside each version's tree.
    static QString programInTree() { return QStringLiteral("bin/VeskMac"); }
    static QString versionFileInTree() { return QStringLiteral("lib/vesk/version.json"); }

    // runningVersionFolder: the version folder the running program was started from, when it
    // runs from this layout.
    explicit VersionedInstall(QString root, QString runningVersionFolder = {});

    // The layout the program at programPath runs from: programPath is
    // <root>/versions/<name>/bin/VeskMac and <root>/current points at that version. Nothing for
    // a program run from anywhere else (a build folder, a plain install).
    static std::optional<VersionedInstall> containing(const QString& programPath);

    const QString& root() const { return m_root; }
    const QString& runningVersionFolder() const { return m_running; }
    void setUnpackLimits(const UnpackLimits& limits) { m_limits = limits; }
    QString currentLink() const { return m_root + QStringLiteral("/current"); }
    QString versionsFolder() const { return m_root + QStringLiteral("/versions"); }
    // What `current` resolves to, canonical; empty when it does not resolve.
    QString currentVersionFolder() const;

    // Unpacks, checks and switches to the staged archive. Throws UpdaterError with the stage
    // "unpack" or "switch"; on a throw `current` is unchanged.
    void install(const StagedUpdate& update) const;
    // Points `current` back at a version folder (after a failed relaunch). Throws UpdaterError
    // ("switch").
    void switchTo(const QString& versionFolder) const;
    // Removes the version folders older than the newest one before runningVersionFolder's,
    // never the one `current` points at nor the running one; nothing when the running folder is
    // not one of this layout's versions. The names removed.
    QStringList removeOldVersions(const QString& runningVersionFolder) const;
    // Starts <root>/current/bin/VeskMac once the process waitForProcess has ended (at once when
    // it is 0): the running program's single-instance channel would otherwise take the new
    // program's launch as a second one. Throws UpdaterError ("relaunch").
    void relaunch(qint64 waitForProcess) const;

    // The folder name of a version, or nothing when the feed's texts do not make a safe one.
    static std::optional<QString> folderName(const UpdateItem& item);

private:
    QString m_root;
    QString m_running;
    UnpackLimits m_limits;
};

// Starts the version `current` points at (VersionedInstall::relaunch unless replaced).
using Relauncher = std::function<void(const VersionedInstall&, qint64 waitForProcess)>;

// An installer and relauncher for the updater over a layout: installs, and for an install at
// once starts the new version, switching back when it cannot be started; then removes the old
// versions. Blocking: the updater calls it on its worker.
std::function<void(const StagedUpdate&, InstallMode)>
versionedInstaller(VersionedInstall layout, qint64 waitForProcess, Relauncher relaunch = {});

} // namespace vesk
