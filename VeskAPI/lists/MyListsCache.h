#pragma once
// The my-lists cache: one JSON file per environment, user and auto-list flag, and the copies
// loaded into the process. Problems with folders and files are logged and never reach a
// caller: a read then finds no cache, a write leaves only the loaded copy.
//
// Main-thread confined: only the my-lists repository uses it, one call at a time.

#include "VeskAPI/lists/ListRecords.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Instant.h"
#include "platform/foundation/Json.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// Whose lists a cache holds.
struct MyListsCacheScope {
    QString environmentID;
    QString userID;
    bool includeAutoLists = false;

    friend bool operator==(const MyListsCacheScope&, const MyListsCacheScope&) = default;
};

struct MyListsCache {
    static constexpr qint64 currentVersion = 3;

    qint64 version = currentVersion;
    std::optional<Instant> lastSyncAt; // ISO 8601 text in the file
    QList<VeskListSummary> items;

    static MyListsCache decode(const JsonObjectReader& r);
    void encode(JsonObjectWriter& w) const;
};

// Letters and numbers (in the Unicode sense, per user-perceived character), "-" and "_" stay;
// every other character becomes one "-". Keeps "/", "." and ".." out of file names.
QString sanitizedKeyComponent(const QString& component);
// "<environment>__<user>__auto-<true|false>", both parts sanitised.
QString cacheKey(const MyListsCacheScope& scope);

class MyListsDiskCache {
public:
    // fileManager must outlive the cache. Without a directory, the files live in the
    // app-group container under Library/Application Support/VeskAPI/MyListsCache.
    MyListsDiskCache(const FileManager& fileManager, std::optional<QString> cacheDirectory);

    // The scope's file, its folder created when missing; none (logged) without a folder.
    std::optional<QString> cacheFileURL(const MyListsCacheScope& scope) const;
    // The file's lists, which also become the loaded copy.
    std::optional<QList<VeskListSummary>> loadCacheFromDisk(const MyListsCacheScope& scope);
    // The loaded copy's lists, else the file's.
    std::optional<QList<VeskListSummary>> cachedLists(const MyListsCacheScope& scope);
    // A file that cannot be read or decoded (logged) or is of another version is deleted.
    std::optional<MyListsCache> readCacheFile(const QString& path) const;
    // The loaded copy first, whatever happens on disk; then the file, atomically.
    void saveCache(const MyListsCache& cache, const MyListsCacheScope& scope);

    const MyListsCache* loadedCache(const QString& key) const;

private:
    std::optional<QString> directory() const;

    const FileManager* m_fileManager;
    std::optional<QString> m_cacheDirectory;
    QHash<QString, MyListsCache> m_loadedCaches; // replaced, never removed
};

} // namespace vesk
