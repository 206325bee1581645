/*
 * Checks the disk cache of my-lists through real files in a temporary container and through the
 * log lines it leaves. Tests either save with one cache object and read with a fresh one, or plant
 * raw bytes and watch how they load. A cache object keeps what it has loaded or saved and serves
 * that before touching the disk, so a test that wants the file read again builds a new object.
 * Unusable files are expected to be deleted, and failures to fall back to the copy in memory.
 */
#include "MyListsTestSupport.h"

#include "tests/support/RecordingLogBackend.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace vesk::test {
namespace {

const MyListsCacheScope scope{QStringLiteral("prod"), QStringLiteral("user-1"), false};

// Gives a test its own container folder, log and file manager. The constructor body points the
// manager at the folder once both members exist.
class MyListsCacheTest : public ::testing::Test {
protected:
    MyListsCacheTest() { files.container = containerDir.path(); }

    // Spelled out by hand rather than through cacheKey, so a change in the file naming shows up as
    // a failure here.
    QString filePath() const {
        return cacheFolder(containerDir.path()) + QStringLiteral("/prod__user-1__auto-false.json");
    }
    // Creates the folder first because QFile won't make missing parents. The file closes on
    // return, which flushes the bytes before a cache reads them. ASSERT_TRUE needs a void function
    // and leaves only this helper, not the calling test.
    void writeFile(const QByteArray& bytes) {
        QDir().mkpath(cacheFolder(containerDir.path()));
        QFile file(filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QStringList lines() { return log->messages(u"MyListsRepository"); }

    ScopedRecordingLog log;
    QTemporaryDir containerDir;
    CountingFileManager files;
};

// Sanitising replaces a whole user-perceived character, not a code unit: the thumbs-up with its
// skin tone takes four UTF-16 units yet gives one "-". Dots are replaced too, so ".." can't
// survive as a path step. Different inputs may meet in one result, as "a.b" and "a/b" do.
TEST_F(MyListsCacheTest, KeysSanitiseEachCharacter) {
    struct Case {
        QString component;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("k17:ab/c"), QStringLiteral("k17-ab-c")},
        {QStringLiteral("a.b"), QStringLiteral("a-b")},
        {QStringLiteral("a/b"), QStringLiteral("a-b")},
        {QStringLiteral(".."), QStringLiteral("--")},
        {QString(), QString()},
        {QStringLiteral("under_score-dash"), QStringLiteral("under_score-dash")},
        // Accented letters and other scripts' digits stay; a letter with its combining mark is
        // one character; an emoji with its skin tone is one character, so one "-".
        {QString::fromUtf8("é٣"), QString::fromUtf8("é٣")},
        {QString::fromUtf8("e\u0301x"), QString::fromUtf8("e\u0301x")},
        {QString::fromUtf8("a\U0001F44D\U0001F3FDb"), QStringLiteral("a-b")},
        {QStringLiteral("a b\tc"), QStringLiteral("a-b-c")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sanitizedKeyComponent(c.component), c.expected) << c.component.toStdString();
    }
    EXPECT_EQ(cacheKey({QStringLiteral("prod"), QStringLiteral("k17:ab/c"), false}),
              QStringLiteral("prod__k17-ab-c__auto-false"));
    EXPECT_EQ(cacheKey({QStringLiteral("dev"), QStringLiteral("u"), true}),
              QStringLiteral("dev__u__auto-true"));
}

TEST_F(MyListsCacheTest, RoundTripThroughTheContainerFile) {
    MyListsDiskCache cache(files, std::nullopt);
    // Lacks generated_by, access_level and preview_remmets; the checks below expect the saved item
    // to carry these keys all the same.
    QJsonObject defaultsLeftOut = summaryJson(QStringLiteral("l2"));
    const MyListsCache stored{3,
                              Instant(1714521600.123),
                              {summary(QStringLiteral("l1"), QStringLiteral("Trips")),
                               VeskListSummary::decode(JsonObjectReader(defaultsLeftOut))}};
    cache.saveCache(stored, scope);

    QFile file(filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Pins the key order as well as the values: a QJsonObject would sort its keys and start with
    // "items". The time must keep exactly its three fractional digits, .123.
    EXPECT_TRUE(
        bytes.startsWith(R"({"version":3,"lastSyncAt":"2024-05-01T00:00:00.123Z","items":[{"id":"l1",)"))
        << bytes.toStdString();
    const QJsonObject written = QJsonDocument::fromJson(bytes).object();
    const QJsonObject item = written.value(QStringLiteral("items")).toArray().at(1).toObject();
    for (const char* key : {"generated_by", "access_level", "preview_remmets"}) {
        EXPECT_TRUE(item.contains(QLatin1String(key))) << key;
    }
    // The mask covers the owner, user, group and other bits, so the file must be readable and
    // writable by its owner and nobody else (mode 0600).
    EXPECT_EQ(QFileInfo(filePath()).permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                QFileDevice::ReadUser |
                                                                QFileDevice::WriteUser);
    // Only the group and other bits are tested here, and both must be empty.
    EXPECT_EQ(QFileInfo(cacheFolder(containerDir.path())).permissions() & 0x0077, 0);

    // A new process reads the file back.
    MyListsDiskCache reopened(files, std::nullopt);
    const auto lists = reopened.cachedLists(scope);
    ASSERT_TRUE(lists.has_value());
    EXPECT_EQ(*lists, stored.items);
    // Asked for after cachedLists, which has brought the file into memory; the key is the scope's
    // text form, not the scope itself.
    const MyListsCache* loaded = reopened.loadedCache(cacheKey(scope));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->lastSyncAt, Instant(1714521600.123));
    EXPECT_TRUE(lines().isEmpty());
}

TEST_F(MyListsCacheTest, DatesReadWithOrWithoutFraction) {
    writeFile(R"({"version":3,"lastSyncAt":"2024-05-01T00:00:00Z","items":[]})");
    MyListsDiskCache cache(files, std::nullopt);
    ASSERT_TRUE(cache.cachedLists(scope).has_value());
    EXPECT_EQ(cache.loadedCache(cacheKey(scope))->lastSyncAt, Instant(1714521600.0));

    writeFile(R"({"version":3,"items":[]})");
    // The first object still holds the earlier file in memory, so only a new one sees the
    // rewritten bytes.
    MyListsDiskCache withoutDate(files, std::nullopt);
    // An empty list is a valid cached answer and differs from nullopt, which means nothing was
    // cached. A missing lastSyncAt doesn't spoil the file.
    EXPECT_EQ(withoutDate.cachedLists(scope), QList<VeskListSummary>{});
    EXPECT_FALSE(withoutDate.loadedCache(cacheKey(scope))->lastSyncAt.has_value());
}

TEST_F(MyListsCacheTest, AnOlderVersionIsDeletedSilently) {
    // Date and items are well formed, so the version number alone causes the rejection. An
    // outdated format is an expected state and leaves no log line, unlike the damaged files in the
    // next test.
    writeFile(R"({"version":2,"lastSyncAt":"2024-05-01T00:00:00.000Z","items":[]})");
    MyListsDiskCache cache(files, std::nullopt);
    EXPECT_FALSE(cache.cachedLists(scope).has_value());
    EXPECT_FALSE(QFile::exists(filePath()));
    EXPECT_EQ(cache.loadedCache(cacheKey(scope)), nullptr);
    EXPECT_TRUE(lines().isEmpty());
}

TEST_F(MyListsCacheTest, AnUnreadableFileIsLoggedAndDeleted) {
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* logged; // in the line after the prefix
    };
    // Each entry breaks one thing. The date has a blank where the accepted form has T, the item
    // has the fields of summaryJson except created_at, the third text stops in mid-object, and the
    // last lacks its list.
    const Case cases[] = {
        {"blank instead of T", R"({"version":3,"lastSyncAt":"2024-05-01 00:00:00.000Z","items":[]})",
         "Invalid date: 2024-05-01 00:00:00.000Z"},
        {"item without created_at",
         R"({"version":3,"items":[{"id":"l","list_type":"TODO","title":"t","owner_user_id":"o","role":"owner",
             "contributor_count":1,"remmet_count":1,"updated_at":1}]})",
         "The data couldn’t be read because it is missing."},
        {"not JSON", "{\"version\":", "The given data was not valid JSON."},
        {"no items", R"({"version":3})", "missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One log serves the whole loop; without clearing, the second case would find two lines
        // instead of one.
        log->clear();
        writeFile(c.bytes);
        MyListsDiskCache cache(files, std::nullopt);
        EXPECT_FALSE(cache.cachedLists(scope).has_value());
        EXPECT_FALSE(QFile::exists(filePath()));
        const QStringList logged = lines();
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(logged.at(0).startsWith(QStringLiteral("Failed to load my-lists cache: ")))
            << logged.at(0).toStdString();
        // The expected text holds a typographic apostrophe, so it has to be read as UTF-8.
        EXPECT_TRUE(logged.at(0).contains(QString::fromUtf8(c.logged))) << logged.at(0).toStdString();
    }
}

TEST_F(MyListsCacheTest, WithoutAContainerOnlyTheLoadedCopyServes) {
    files.container.reset();
    MyListsDiskCache cache(files, std::nullopt);
    EXPECT_FALSE(cache.cachedLists(scope).has_value());
    cache.saveCache(MyListsCache{3, Instant(5), {summary(QStringLiteral("l1"))}}, scope);
    EXPECT_EQ(files.writeCount(), 0);
    // The save reached no disk, yet the list comes back from memory.
    EXPECT_EQ(ids(*cache.cachedLists(scope)), QList<QString>{QStringLiteral("l1")});
    // One line comes from the failed first lookup and one from the save. The last lookup adds none
    // because it never needs the container.
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("App Group container unavailable for my-lists cache."),
                                    QStringLiteral("App Group container unavailable for my-lists cache.")}));
}

TEST_F(MyListsCacheTest, AFolderThatCannotBeMadeLeavesTheLoadedCopy) {
    // A plain file stands where a parent folder would be needed, so creating ".../file/cache" must
    // fail.
    QFile blocker(containerDir.path() + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    MyListsDiskCache cache(files, blocker.fileName() + QStringLiteral("/cache"));
    cache.saveCache(MyListsCache{3, Instant(5), {summary(QStringLiteral("l1"))}}, scope);
    const QStringList logged = lines();
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.at(0).startsWith(QStringLiteral("Failed to create my-lists cache directory: ")))
        << logged.at(0).toStdString();
    EXPECT_EQ(ids(*cache.cachedLists(scope)), QList<QString>{QStringLiteral("l1")});
    EXPECT_EQ(lines().size(), 1); // served from the loaded copy: no second attempt
}

TEST_F(MyListsCacheTest, AnExplicitFolderHoldsTheFilesDirectly) {
    // Not created here, so the save has to make it. The files go straight into it, without the
    // Library subfolders used under a container.
    const QString folder = containerDir.path() + QStringLiteral("/explicit");
    MyListsDiskCache cache(files, folder);
    cache.saveCache(MyListsCache{3, Instant(5), {}}, {QStringLiteral("prod"), QStringLiteral("a.b"), true});
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/prod__a-b__auto-true.json")));
    // a/b shares the file and the loaded copy.
    EXPECT_TRUE(cache.cachedLists({QStringLiteral("prod"), QStringLiteral("a/b"), true}).has_value());
}

} // namespace
} // namespace vesk::test
