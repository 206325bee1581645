#pragma once
// The library page's website data on disk: the one profile of the signed-in user (cookies,
// storage, caches) under the user's private data folder, and the engine's own folder for it.
// Removing it ends the page host first (the engine writes the profile out until its process is
// gone); removals run one after another on a worker, and a new window waits for the last one.
// Main thread only.

#include <QFuture>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>

namespace vesk {

class LibraryPageProcess;

class LibraryWebsiteData {
public:
    explicit LibraryWebsiteData(LibraryPageProcess& process) : m_process(process) {}

    // The folder that holds the profile's folder; made only by makeStore().
    static QString profilesRoot();
    // The profile's folder under the root.
    static QString storePath();
    // Makes the root (0700) for a host about to start and answers the profile's folder; throws
    // FileError when it cannot be made (a file in its way, a read-only data folder).
    static QString makeStore();
    // The engine's name of the profile, under which it keeps a little of it beside the program's
    // data.
    static QString profileName();
    // What of the profile's folder the caches' removal takes: the engine's disk cache and the
    // pages' fetch cache. Relative to the profile's folder.
    static const QStringList& cacheFolders();

    // Removes every folder of the library's website data and any an older version left; the
    // host ends first.
    QCoro::Task<void> removeAll();
    // Drops the caches: the host ends (its cache in memory with it), the cache folders go
    // (cookies, storage and every other kind of data stay), and a new host loads in each page
    // what it showed, once: that is the page's reload.
    QCoro::Task<void> removeCached();
    // Returns once a removal still running has finished.
    QCoro::Task<void> waitForRemoval();
    // The caches are being removed: no page opens until they are gone.
    bool isRenewing() const { return m_renewing > 0; }

    // Folders of the per-launch profiles older versions made go once per root, off the main
    // thread.
    void pruneFormerProfilesOnce();

private:
    QFuture<void> chainRemoval(std::function<void()> work);
    QFuture<void> pruneFormerProfiles(const QString& root);

    LibraryPageProcess& m_process;
    int m_renewing = 0;
    QSet<QString> m_prunedRoots;
    QFuture<void> m_removal;
};

} // namespace vesk
