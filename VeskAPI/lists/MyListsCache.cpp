/*
 * Keeps list summaries in process memory and in one JSON file per scope. A lookup tries the loaded
 * copy first, then the file, and a good file becomes the loaded copy. A save runs the other way:
 * memory first, then disk. Both stores use the key built from the scope, so its format decides
 * which file is found. File errors are caught here and end as a missing result or a skipped write.
 */
#include "VeskAPI/lists/MyListsCache.h"

#include "VeskConstants/RemmetLog.h"
#include "VeskConstants/VeskConstants.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/Error.h"

#include <QTextBoundaryFinder>

namespace vesk {

namespace {

void logError(const QString& message) {
    RemmetLog::error(message, RemmetLogCategory::MyListsRepository);
}

// The localized description, and for a decoding failure what failed (such as the date text),
// which the generic localized text alone would hide.
QString failureText(const std::exception_ptr& error) {
    QString text = localizedDescribe(error);
    try {
        // Rethrowing is the way to learn the type behind an exception_ptr. The pointer must not be
        // null, which holds for the caller here because it passes the exception it is handling.
        std::rethrow_exception(error);
    } catch (const DecodingError& decoding) {
        text += u' ' + decoding.debugDescription();
    } catch (...) {
    }
    return text;
}

Instant readSyncDate(const JsonValueReader& v) {
    const QString text = v.toString();
    // Two parsers are tried in turn, so a time is accepted with or without fractional seconds.
    auto instant = Instant::fromIso8601WithFraction(text);
    if (!instant) {
        instant = Instant::fromIso8601WithoutFraction(text);
    }
    if (!instant) {
        v.dataCorrupted(QStringLiteral("Invalid date: ") + text);
    }
    return *instant;
}

bool keepsCharacter(QStringView grapheme) {
    if (grapheme == u"-" || grapheme == u"_") {
        return true;
    }
    // A character is a letter or a number when its first scalar is one (combining marks
    // that follow belong to it).
    const char32_t first = grapheme.isEmpty() ? 0 : QStringView(grapheme).toUcs4().value(0);
    // Converting to UCS-4 joins surrogate pairs, so letters outside the basic plane are
    // recognised. An "e" followed by a combining accent is judged by the "e" and kept whole.
    return QChar::isLetterOrNumber(first);
}

} // namespace

MyListsCache MyListsCache::decode(const JsonObjectReader& r) {
    // A wrong version is not rejected here; readCacheFile compares it after decoding.
    return MyListsCache{r.required<qint64>("version"), r.optional("lastSyncAt", &readSyncDate),
                        r.list("items", &VeskListSummary::decode)};
}

void MyListsCache::encode(JsonObjectWriter& w) const {
    w.field("version", version).field("lastSyncAt", lastSyncAt, [](Instant at) { return at.iso8601(); });
    w.field("items", items);
}

QString sanitizedKeyComponent(const QString& component) {
    QString out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, component);
    qsizetype start = 0;
    while (start < component.size()) {
        // The finder starts at 0, so the first call gives the end of the first character. An emoji
        // made of several code units is one step and yields one "-".
        qsizetype end = finder.toNextBoundary();
        // A negative result means no further boundary; taking the rest keeps the loop moving to
        // its end.
        if (end < 0) {
            end = component.size();
        }
        const QStringView grapheme = QStringView(component).mid(start, end - start);
        if (keepsCharacter(grapheme)) {
            out += grapheme;
        } else {
            out += u'-';
        }
        start = end;
    }
    return out;
}

// For environment "a.b", user "x/1" and no auto lists, the key is "a-b__x-1__auto-false".
QString cacheKey(const MyListsCacheScope& scope) {
    return sanitizedKeyComponent(scope.environmentID) + u"__" + sanitizedKeyComponent(scope.userID) +
           u"__auto-" + (scope.includeAutoLists ? u"true" : u"false");
}

MyListsDiskCache::MyListsDiskCache(const FileManager& fileManager, std::optional<QString> cacheDirectory)
    : m_fileManager(&fileManager), m_cacheDirectory(std::move(cacheDirectory)) {}

std::optional<QString> MyListsDiskCache::directory() const {
    if (m_cacheDirectory) {
        return m_cacheDirectory;
    }
    const auto container = VeskConstants::appGroupContainerURL(*m_fileManager);
    if (!container) {
        return std::nullopt;
    }
    return *container + u"/Library/Application Support/VeskAPI/MyListsCache";
}

std::optional<QString> MyListsDiskCache::cacheFileURL(const MyListsCacheScope& scope) const {
    const auto folder = directory();
    if (!folder) {
        logError(QStringLiteral("App Group container unavailable for my-lists cache."));
        return std::nullopt;
    }
    // Lookups come through here as well, so even a read may create the folder.
    if (!m_fileManager->exists(*folder)) {
        try {
            m_fileManager->createDirectories(*folder);
        } catch (...) {
            logError(QStringLiteral("Failed to create my-lists cache directory: ") +
                     localizedDescribe(std::current_exception()));
            return std::nullopt;
        }
    }
    return *folder + u'/' + cacheKey(scope) + u".json";
}

std::optional<QList<VeskListSummary>> MyListsDiskCache::loadCacheFromDisk(const MyListsCacheScope& scope) {
    const auto path = cacheFileURL(scope);
    // A file that does not exist is the normal first-run case and is not logged.
    if (!path || !m_fileManager->exists(*path)) {
        return std::nullopt;
    }
    auto cache = readCacheFile(*path);
    if (!cache) {
        return std::nullopt;
    }
    m_loadedCaches.insert(cacheKey(scope), *cache);
    return cache->items;
}

std::optional<QList<VeskListSummary>> MyListsDiskCache::cachedLists(const MyListsCacheScope& scope) {
    // A loaded copy hides later changes to the file; loadCacheFromDisk reads past it.
    if (const MyListsCache* loaded = loadedCache(cacheKey(scope))) {
        return loaded->items;
    }
    return loadCacheFromDisk(scope);
}

std::optional<MyListsCache> MyListsDiskCache::readCacheFile(const QString& path) const {
    const auto discard = [&] {
        try {
            m_fileManager->remove(path);
        } catch (...) {
            // Nothing more to do: the next save replaces the file anyway.
        }
    };
    std::optional<MyListsCache> cache;
    try {
        cache = json::decode<MyListsCache>(m_fileManager->readAll(path), &MyListsCache::decode);
    } catch (...) {
        logError(QStringLiteral("Failed to load my-lists cache: ") + failureText(std::current_exception()));
        discard();
        return std::nullopt;
    }
    // Runs after a full decode: a version 2 file that still decodes is dropped here without a log
    // entry, while one that does not decode has already been logged and dropped above.
    if (cache->version != MyListsCache::currentVersion) {
        discard();
        return std::nullopt;
    }
    return cache;
}

void MyListsDiskCache::saveCache(const MyListsCache& cache, const MyListsCacheScope& scope) {
    // Comes before the path lookup, so the lists stay available in this process even if there is
    // no folder or the write fails.
    m_loadedCaches.insert(cacheKey(scope), cache);
    const auto path = cacheFileURL(scope);
    if (!path) {
        return;
    }
    try {
        // The version is written as the caller set it; anything but currentVersion would be
        // discarded at the next read.
        m_fileManager->writeAtomically(*path, json::encode(cache));
    } catch (...) {
        logError(QStringLiteral("Failed to save my-lists cache: ") +
                 localizedDescribe(std::current_exception()));
    }
}

// The pointer leads into the hash, so use it before the next load or save, which may move or
// replace the entry.
const MyListsCache* MyListsDiskCache::loadedCache(const QString& key) const {
    const auto it = m_loadedCaches.constFind(key);
    return it == m_loadedCaches.constEnd() ? nullptr : &*it;
}

} // namespace vesk
