#include "VeskAPI/uploads/BackgroundUploadStore.h"
#include "VeskAPI/uploads/UploadNotifications.h"
#include "platform/foundation/Files.h"
#include "tests/support/RecordingLogBackend.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vesk {
namespace {

const QUuid idA = QUuid::fromString(QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000A"));
const QUuid idB = QUuid::fromString(QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000B"));

PendingUploadRecord record(QUuid id, QString body = QStringLiteral("/x")) {
    PendingUploadRecord r;
    r.id = id;
    r.bodyFilePath = std::move(body);
    r.contentTypeHeader = QStringLiteral("image/jpeg");
    r.createdAt = Instant(PendingUploadRecords::referenceDateOffset + 1.5);
    r.attempts = 0;
    return r;
}

int mode(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 0777);
}

class BackgroundUploadStoreTest : public ::testing::Test {
protected:
    test::TemporaryXdgHome home;
    test::ScopedRecordingLog log;
    BackgroundUploadStore store;
};

TEST_F(BackgroundUploadStoreTest, RecordsKeepTheirStoredForm) {
    EXPECT_EQ(PendingUploadRecords::encode({record(idA)}),
              QByteArray("[{\"id\":\"0A1B2C3D-0000-4000-8000-00000000000A\",\"bodyFilePath\":\"/x\","
                         "\"contentTypeHeader\":\"image/jpeg\",\"createdAt\":1.5,\"attempts\":0}]"));
    PendingUploadRecord epoch = record(idA);
    epoch.createdAt = Instant(PendingUploadRecords::referenceDateOffset);
    EXPECT_TRUE(PendingUploadRecords::encode({epoch}).contains("\"createdAt\":0,"));

    PendingUploadRecord full = record(idB);
    full.rawImagePath = QStringLiteral("/r");
    full.originalFilename = QStringLiteral("a.png");
    full.sourceType = QStringLiteral("share_url");
    full.sourceUrl = QStringLiteral("https://example.com");
    full.metadata = QStringLiteral("{}");
    full.contentTypeIdentifier = QStringLiteral("public.png");
    full.needsProcessing = true;
    full.saveToPhotos = false;
    full.attempts = 2;
    EXPECT_EQ(PendingUploadRecords::decode(PendingUploadRecords::encode({full, record(idA)})),
              (QList<PendingUploadRecord>{full, record(idA)}));

    const QByteArray withNull =
        "[{\"id\":\"0a1b2c3d-0000-4000-8000-00000000000a\",\"bodyFilePath\":\"/x\","
        "\"contentTypeHeader\":\"c\",\"createdAt\":1.5,\"attempts\":0,\"rawImagePath\":null,"
        "\"unknown\":1}]";
    const auto decoded = PendingUploadRecords::decode(withNull);
    ASSERT_EQ(decoded.size(), 1);
    EXPECT_EQ(decoded.first().id, idA);
    EXPECT_EQ(decoded.first().rawImagePath, std::nullopt);
}

TEST_F(BackgroundUploadStoreTest, AnUnreadableListReadsAsEmptyAndIsKeptAsideBeforeItIsReplaced) {
    const Preferences prefs = Preferences::standard();
    EXPECT_TRUE(store.loadRecords().isEmpty());
    const QByteArray unreadable = "[{\"id\":\"0A1B2C3D-0000-4000-8000-00000000000A\",\"bodyFilePath\":\"/x\","
                                  "\"contentTypeHeader\":\"c\",\"createdAt\":1.5}]"; // no attempts
    prefs.setData(BackgroundUploadStore::key, unreadable);
    EXPECT_TRUE(store.loadRecords().isEmpty());
    EXPECT_EQ(prefs.data(BackgroundUploadStore::key), unreadable) << "reading changes nothing";

    store.upsert(record(idB));
    EXPECT_EQ(prefs.data(BackgroundUploadStore::unreadableKey), unreadable);
    store.upsert(record(idA));
    EXPECT_EQ(store.loadRecords(), (QList<PendingUploadRecord>{record(idB), record(idA)}));
    EXPECT_EQ(log->messages(u"BackgroundUpload").size(), 1) << log->messages().join(u'\n').toStdString();

    // A second unreadable list later does not overwrite the first copy.
    prefs.setData(BackgroundUploadStore::key, "not json");
    store.remove(idA);
    EXPECT_EQ(prefs.data(BackgroundUploadStore::unreadableKey), unreadable);
    EXPECT_EQ(prefs.data(BackgroundUploadStore::unreadableKey + QStringLiteral(".1")),
              QByteArray("not json"));

    // A value of another kind than bytes is kept aside as it is.
    prefs.setString(BackgroundUploadStore::key, QStringLiteral("[]"));
    store.remove(idB);
    EXPECT_EQ(prefs.string(BackgroundUploadStore::unreadableKey + QStringLiteral(".2")),
              QStringLiteral("[]"));
    EXPECT_TRUE(store.loadRecords().isEmpty());
    EXPECT_EQ(log->messages(u"BackgroundUpload").size(), 3);
}

// The file still parses (JSON strings may hold a NUL), but the queue's bytes no longer decode.
TEST_F(BackgroundUploadStoreTest, AQueueDamagedInsideTheFileIsKeptAsItStandsBeforeItIsReplaced) {
    const Preferences prefs = Preferences::standard();
    store.saveRecords({record(idA), record(idB)});
    prefs.setBool(QStringLiteral("macos.showsMenuBarIcon"), true);
    QFile file(prefs.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    const qsizetype begin = bytes.indexOf("\"$data\": \"") + 10;
    const qsizetype end = bytes.indexOf('"', begin);
    ASSERT_GT(end - begin, 40);
    const qsizetype middle = (begin + end) / 2;
    const char original = bytes.at(middle);
    bytes[middle] = '\0';
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    // Same size and, within one clock tick, the same time: Qt's settings cache would take the
    // file for unchanged.
    file.flush();
    file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
    file.close();

    EXPECT_TRUE(store.loadRecords().isEmpty());
    EXPECT_TRUE(prefs.boolValue(QStringLiteral("macos.showsMenuBarIcon"))) << "the rest of the file reads";
    // Another setting rewrites the file, then the queue is replaced.
    prefs.setBool(QStringLiteral("macos.showsMenuBarIcon"), false);
    store.upsert(record(idB));
    EXPECT_EQ(store.loadRecords(), QList<PendingUploadRecord>{record(idB)});

    // The copy is the damaged value as it stood: with the one byte put back, both uploads return.
    const auto kept = prefs.object(BackgroundUploadStore::unreadableKey);
    ASSERT_TRUE(kept.has_value());
    QByteArray text = kept->toMap().value(QStringLiteral("$data")).toString().toLatin1();
    ASSERT_EQ(text.count('\0'), 1) << text.constData();
    text.replace('\0', original);
    EXPECT_EQ(PendingUploadRecords::decode(QByteArray::fromBase64(text)),
              (QList<PendingUploadRecord>{record(idA), record(idB)}));
    EXPECT_EQ(log->messages(u"BackgroundUpload").size(), 1) << log->messages().join(u'\n').toStdString();
}

TEST_F(BackgroundUploadStoreTest, UpsertReplacesTheFirstMatchAndRemoveDropsEveryMatch) {
    PendingUploadRecord second = record(idA);
    second.attempts = 7;
    store.saveRecords({record(idA), record(idB), second});
    PendingUploadRecord updated = record(idA);
    updated.attempts = 1;
    store.upsert(updated);
    EXPECT_EQ(store.loadRecords(), (QList<PendingUploadRecord>{updated, record(idB), second}));
    store.remove(idA);
    EXPECT_EQ(store.loadRecords(), QList<PendingUploadRecord>{record(idB)});
    store.remove(idA);
    EXPECT_EQ(store.loadRecords(), QList<PendingUploadRecord>{record(idB)});
}

TEST_F(BackgroundUploadStoreTest, BodyFilesAreUserOnlyInAUserOnlyFolder) {
    const QString first = store.writeBody("one", idA);
    const QString path = store.writeBody("two", idA);
    EXPECT_EQ(first, path);
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000A.multipart"));
    EXPECT_EQ(QFileInfo(path).absolutePath(),
              QDir(home.cache()).filePath(QStringLiteral("Vesk/BackgroundUploads")));
    EXPECT_EQ(files::readAll(path), QByteArray("two"));
    EXPECT_EQ(mode(path), 0600);
    EXPECT_EQ(mode(store.directoryURL()), 0700);

    store.removeBodyFile(idB);
    store.removeRawFile(idA);
    EXPECT_TRUE(log->messages().isEmpty());
    files::writeAtomically(QDir(store.directoryURL()).filePath(uuidText(idA) + QStringLiteral(".raw")),
                           "raw");
    store.removeRawFile(idA);
    store.removeBodyFile(idA);
    EXPECT_TRUE(QDir(store.directoryURL()).isEmpty());
}

TEST_F(BackgroundUploadStoreTest, OnlyFilesInsideTheUploadsFolderResolve) {
    const QString body = store.writeBody("x", idA);
    const QString folder = store.directoryURL();
    const QString outside = QDir(home.root()).filePath(QStringLiteral("secret.txt"));
    files::writeAtomically(outside, "secret");
    const QString link = QDir(folder).filePath(QStringLiteral("link.multipart"));
    ASSERT_TRUE(QFile::link(outside, link));

    EXPECT_EQ(store.resolveInside(body), QFileInfo(body).canonicalFilePath());
    EXPECT_EQ(store.resolveInside(folder + QStringLiteral("/../../secret.txt")), std::nullopt);
    EXPECT_EQ(store.resolveInside(outside), std::nullopt);
    EXPECT_EQ(store.resolveInside(link), std::nullopt) << "a link out of the folder is not inside it";
    EXPECT_EQ(store.resolveInside(folder), std::nullopt);
    EXPECT_EQ(store.resolveInside(QDir(folder).filePath(QStringLiteral("missing.multipart"))), std::nullopt);
    EXPECT_EQ(store.resolveInside(QStringLiteral("")), std::nullopt);
    EXPECT_EQ(store.resolveInside(std::nullopt), std::nullopt);
}

} // namespace
} // namespace vesk
