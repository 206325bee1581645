#include "VeskMac/library/LibraryWebsiteData.h"

#include "VeskMac/library/LibraryPageProcess.h"
#include "VeskMac/pagechannel/LibraryWebProfile.h"
#include "platform/foundation/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureInterface>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace vesk {

namespace {

const QString storeName = QStringLiteral("store");

// The engine keeps a little of every profile (its preferences) in a folder of its own, named
// after the profile, beside the program's data rather than in the profile's folder. The host
// runs under the program's names, so it is the program's data folder.
QString engineRoot() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/QtWebEngine");
}
QString engineFolder() {
    return engineRoot() + u'/' + LibraryWebsiteData::profileName();
}

// The engine may go on writing a profile's last state for a moment after its process is gone
// (a child of it still exiting): the folders are removed again until they stay gone for a while.
void removeUntilSettled(const QStringList& paths) {
    constexpr int quietRoundsWanted = 4;
    constexpr int maximumRounds = 40;
    int quietRounds = 0;
    for (int round = 0; round < maximumRounds && quietRounds < quietRoundsWanted; ++round) {
        ++quietRounds;
        for (const QString& path : paths) {
            if (QFileInfo::exists(path)) {
                QDir(path).removeRecursively();
                quietRounds = 0;
            }
        }
        QThread::msleep(50);
    }
}

} // namespace

QString LibraryWebsiteData::profilesRoot() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Vesk/LibraryWeb");
}

QString LibraryWebsiteData::storePath() {
    return QDir(profilesRoot()).filePath(storeName);
}

QString LibraryWebsiteData::makeStore() {
    const QString root = profilesRoot();
    files::createDirectories(root);
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return storePath();
}

QString LibraryWebsiteData::profileName() {
    return libraryWebProfileName();
}

const QStringList& LibraryWebsiteData::cacheFolders() {
    // The engine's HTTP cache on disk, and the pages' fetch cache (Cache Storage); the cache in
    // memory goes with the host. The service workers' scripts, compiled code and GPU caches are
    // website data of other kinds, and stay.
    static const QStringList folders{QStringLiteral("cache"),
                                     QStringLiteral("storage/Service Worker/CacheStorage")};
    return folders;
}

QFuture<void> LibraryWebsiteData::chainRemoval(std::function<void()> work) {
    // Runs on a worker after the removal before it.
    QFuture<void> previous = m_removal;
    m_removal = QtConcurrent::run([previous, work = std::move(work)]() mutable {
        previous.waitForFinished();
        work();
    });
    return m_removal;
}

QFuture<void> LibraryWebsiteData::pruneFormerProfiles(const QString& root) {
    const QString store = QDir(root).filePath(storeName);
    return chainRemoval([root, store, engine = engineRoot(), name = profileName()] {
        const QDir dir(root);
        for (const QString& entry : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (dir.filePath(entry) != store)
                QDir(dir.filePath(entry)).removeRecursively();
        }
        const QDir engineDir(engine);
        for (const QString& entry :
             engineDir.entryList({name + QStringLiteral("-*")}, QDir::Dirs | QDir::Hidden))
            QDir(engineDir.filePath(entry)).removeRecursively();
    });
}

void LibraryWebsiteData::pruneFormerProfilesOnce() {
    // Only looked into, never made: a root that cannot be made is said when a host would start.
    const QString root = profilesRoot();
    if (m_prunedRoots.contains(root))
        return;
    m_prunedRoots.insert(root);
    pruneFormerProfiles(root);
}

QCoro::Task<void> LibraryWebsiteData::removeAll() {
    const QString root = profilesRoot();
    const QString store = storePath();
    // A new window waits for the removal, the host's end included.
    QFutureInterface<void> hostGone;
    hostGone.reportStarted();
    chainRemoval([gone = hostGone.future()]() mutable { gone.waitForFinished(); });
    {
        // Told however this ends, or the removals after it would wait forever.
        const auto told = qScopeGuard([&hostGone] { hostGone.reportFinished(); });
        co_await m_process.end();
    }
    pruneFormerProfiles(root);
    QFuture<void> removal = chainRemoval([store, engine = engineFolder()] {
        removeUntilSettled({store, engine});
    });
    co_await removal;
}

QCoro::Task<void> LibraryWebsiteData::removeCached() {
    ++m_renewing;
    for (LibraryPageProcess::Page* page : m_process.pages()) {
        if (page->isOpen())
            page->holdForRenewal();
    }
    co_await m_process.end();
    QStringList caches;
    for (const QString& folder : cacheFolders())
        caches << QDir(storePath()).filePath(folder);
    QFuture<void> removal = chainRemoval([caches] { removeUntilSettled(caches); });
    co_await removal;
    if (--m_renewing > 0)
        co_return;
    for (LibraryPageProcess::Page* page : m_process.pages())
        page->resumeAfterRenewal();
}

QCoro::Task<void> LibraryWebsiteData::waitForRemoval() {
    QFuture<void> removal = m_removal;
    if (!removal.isFinished())
        co_await removal;
}

} // namespace vesk
