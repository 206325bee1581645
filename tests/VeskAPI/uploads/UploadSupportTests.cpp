/*
 * Checks how upload code classifies failures, spaces its retries, serialises notification payloads
 * and loads items handed over by other apps. The retry and payload tests call plain functions with
 * tables of input and expected output. The loading tests pass a provider to coroutine-style
 * loaders and drive each to its end with test::runTask, so an error surfaces as an exception the
 * test can match by type. One scripted provider is changed step by step within a test, so the
 * order of those steps matters.
 */
#include "VeskAPI/errors/ProcessingError.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "VeskAPI/models/RemmetSourceType.h"
#include "VeskAPI/uploads/ItemProvider.h"
#include "VeskAPI/uploads/R2UploadRetryPolicy.h"
#include "VeskAPI/uploads/UploadNotifications.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "tests/support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;

// Wraps the error in an exception_ptr because the retry policy takes errors in that form and has
// to look inside to find the type and status.
std::exception_ptr http(int status) {
    return std::make_exception_ptr(RemmetClientError::httpError(status, std::nullopt));
}
std::exception_ptr url(int code) {
    return std::make_exception_ptr(UrlError(code));
}

// A PUT is retried for 429, for 500 to 599, for an invalid server response and for two of the
// network errors. 499 and 600 sit just outside the server range and pin both of its ends. Being
// offline or cancelled is final, as are errors of a type the policy does not know.
TEST(R2UploadRetryPolicy, PutRetriesOnlyWhatCanSucceedLater) {
    const auto& policy = R2UploadRetryPolicy::defaultPolicy();
    const std::pair<std::exception_ptr, bool> cases[] = {
        {http(429), true},
        {http(500), true},
        {http(599), true},
        {http(400), false},
        {http(401), false},
        {http(404), false},
        {http(499), false},
        {http(600), false},
        {std::make_exception_ptr(RemmetClientError::invalidServerResponse()), true},
        {std::make_exception_ptr(RemmetClientError::unauthorized()), false},
        {std::make_exception_ptr(RemmetClientError::missingSession()), false},
        {url(UrlError::TimedOut), true},
        {url(UrlError::NetworkConnectionLost), true},
        {url(UrlError::NotConnectedToInternet), false},
        {url(UrlError::Cancelled), false},
        {std::make_exception_ptr(CancellationError()), false},
        {std::make_exception_ptr(std::runtime_error("other")), false},
    };
    for (const auto& [error, expected] : cases) {
        SCOPED_TRACE(describe(error).toStdString());
        EXPECT_EQ(policy.shouldRetryPut(error, 1), expected);
        EXPECT_EQ(policy.shouldRetryPut(error, 2), expected);
        // The attempt limit overrides the kind of error: even a 500, accepted at attempts 1 and 2,
        // is refused at 3.
        EXPECT_FALSE(policy.shouldRetryPut(error, 3));
    }
}

// Completion is judged more loosely than a PUT: 404 and unauthorized, both refused there, get one
// more try here. Cancellation stops it in both of its forms, CancellationError and the URL error
// code.
TEST(R2UploadRetryPolicy, CompletionRetriesOnceUnlessCancelled) {
    const auto& policy = R2UploadRetryPolicy::defaultPolicy();
    EXPECT_TRUE(policy.shouldRetryComplete(http(404), 1));
    EXPECT_TRUE(policy.shouldRetryComplete(std::make_exception_ptr(RemmetClientError::unauthorized()), 1));
    EXPECT_FALSE(policy.shouldRetryComplete(http(404), 2));
    EXPECT_FALSE(policy.shouldRetryComplete(std::make_exception_ptr(CancellationError()), 1));
    EXPECT_FALSE(policy.shouldRetryComplete(url(UrlError::Cancelled), 1));
}

TEST(R2UploadRetryPolicy, WaitsDoubleUpToTheCapPlusJitter) {
    R2UploadRetryPolicy noJitter;
    // With no jitter the result is exact whatever random number is drawn, which leaves the
    // doubling and the 4000 ms cap visible by themselves.
    noJitter.jitterUpper = 0;
    EXPECT_EQ(noJitter.delay(1), 1000ms);
    EXPECT_EQ(noJitter.delay(2), 2000ms);
    EXPECT_EQ(noJitter.delay(3), 4000ms);
    EXPECT_EQ(noJitter.delay(4), 4000ms);

    const auto& policy = R2UploadRetryPolicy::defaultPolicy();
    // The jitter is a random integer scaled by 2^53, the point up to which a double holds every
    // integer exactly. A draw k adds 500 ms * k / 2^53, so half of the bound adds 250 ms.
    const quint64 top = quint64(1) << 53;
    // Builds a random source that ignores the bound it is given and returns k, which makes the
    // jitter predictable.
    const auto fixed = [](quint64 k) { return [k](quint64) { return k; }; };
    EXPECT_EQ(policy.delay(1, fixed(0)), 1000ms);
    EXPECT_EQ(policy.delay(1, fixed(top)), 1500ms);
    EXPECT_EQ(policy.delay(1, fixed(top / 2)), 1250ms);
    EXPECT_EQ(policy.delay(1, fixed(top - 1)), 1499ms) << "the jitter is truncated to whole milliseconds";
    // Attempt 100 would overflow if the wait were simply doubled 99 times; the cap holds the base
    // at 4000 ms, and the full 500 ms of jitter goes on top of it.
    EXPECT_EQ(policy.delay(100, fixed(top)), 4500ms);
    quint64 bound = 0;
    // Records the bound that the policy asks for; the comma expression stores it and then returns
    // a draw of 0.
    policy.delay(1, [&](quint64 b) { return bound = b, quint64(0); });
    EXPECT_EQ(bound, top);
    for (int attempt : {0, 1, 2, 3, 100}) {
        const auto wait = policy.delay(attempt);
        // These calls use the policy's own random source, so only a range can be checked. Attempt
        // 0 is treated like attempt 1 and waits at least 1000 ms.
        const auto base = attempt <= 1 ? 1000ms : attempt == 2 ? 2000ms : 4000ms;
        EXPECT_GE(wait, base);
        EXPECT_LE(wait, base + 500ms);
    }
}

// Raw value lookup is exact, so case and surrounding spaces matter. Normalisation trims and
// ignores case, then also accepts alternative spellings: "SHARE_URL\n" ends up as shareSheetUrl.
// Blank or unknown text gives nullopt, and a mere prefix such as "share" does not match.
TEST(RemmetSourceType, ExactRawValuesAndAForgivingNormalisation) {
    EXPECT_EQ(fromRawValue<RemmetSourceType>(QStringLiteral("Siri")), std::nullopt);
    EXPECT_EQ(fromRawValue<RemmetSourceType>(QStringLiteral(" siri")), std::nullopt);
    const std::pair<std::optional<QString>, std::optional<RemmetSourceType>> cases[] = {
        {QStringLiteral("Siri"), RemmetSourceType::siri},
        {QStringLiteral(" siri"), RemmetSourceType::siri},
        {QStringLiteral("SHARE_URL\n"), RemmetSourceType::shareSheetUrl},
        {QStringLiteral("share_image"), RemmetSourceType::shareSheetImage},
        {QStringLiteral("app_photo_libary"), RemmetSourceType::appPhotoLibrary},
        {QStringLiteral("app_photo_library"), RemmetSourceType::appPhotoLibrary},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("  "), std::nullopt},
        {QStringLiteral("share"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(normalizeRemmetSourceType(text), expected)
            << text.value_or(QStringLiteral("<none>")).toStdString();
    EXPECT_EQ(json::encode(RemmetSourceType::googleMapsImport), QByteArray("\"google_maps_import\""));
}

// Absent fields are left out of the map altogether. When reading, a missing or malformed upload ID
// rejects the whole payload, whereas a bad optional field is only dropped.
TEST(UploadNotifications, PayloadsWriteOnlyPresentFieldsAndReadBackStrictly) {
    namespace Key = VeskUploadNotificationUserInfoKey;
    const QUuid id = QUuid::fromString(QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000A"));
    const VeskUploadNotificationPayload bare{id, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(bare.userInfo(),
              (QVariantMap{{Key::uploadID, QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000A")}}));
    const VeskUploadNotificationPayload full{id, QStringLiteral("item-1"),
                                             QStringLiteral("Upload file missing"),
                                             VeskCreateFailureReason::offline};
    EXPECT_EQ(full.userInfo().value(Key::createFailureReason), QStringLiteral("offline"));
    // The notification's name plays no part in reading, so an arbitrary one still gives back an
    // equal payload.
    EXPECT_EQ(VeskUploadNotificationPayload::fromNotification({QStringLiteral("any"), full.userInfo()}),
              full);

    const auto read = [](QVariantMap info) {
        return VeskUploadNotificationPayload::fromNotification({QStringLiteral("veskUploadFailed"), info});
    };
    EXPECT_EQ(read({}), std::nullopt);
    EXPECT_EQ(read({{Key::veskID, QStringLiteral("x")}}), std::nullopt);
    EXPECT_EQ(read({{Key::uploadID, 5}}), std::nullopt);
    EXPECT_EQ(read({{Key::uploadID, QStringLiteral("not a uuid")}}), std::nullopt);
    const QString lower = QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000a");
    // One map covers the separate rules. The ID is compared as a UUID, so lower case is accepted;
    // the item ID is trimmed; a message of only whitespace counts as absent; and the failure
    // reason must match its raw value exactly, so "Offline" is dropped although "offline" is
    // valid.
    const auto trimmed = read({{Key::uploadID, lower},
                               {Key::veskID, QStringLiteral("  item-1 ")},
                               {Key::errorMessage, QStringLiteral(" \n")},
                               {Key::createFailureReason, QStringLiteral("Offline")}});
    ASSERT_TRUE(trimmed);
    EXPECT_EQ(trimmed->uploadID, id);
    EXPECT_EQ(trimmed->veskID, QStringLiteral("item-1"));
    EXPECT_EQ(trimmed->errorMessage, std::nullopt);
    EXPECT_EQ(trimmed->createFailureReason, std::nullopt);
    EXPECT_EQ(read({{Key::uploadID, lower}, {Key::veskID, 3}})->veskID, std::nullopt);
}

// A provider whose callbacks say what a test scripts.
class ScriptedProvider final : public ItemProvider {
public:
    // Unset fields reach the callbacks as nullopt and a null exception_ptr, so a fresh provider
    // reports neither a result nor an error.
    std::optional<QVariant> object;
    std::optional<QByteArray> data;
    std::optional<QString> file;
    std::exception_ptr error;

    // The completion runs before this call returns, so the loaders must cope with a result that
    // arrives at once. The requested type is ignored, which lets a test deliver an object of the
    // wrong type.
    void loadObject(QMetaType, ObjectCallback completion) const override { completion(object, error); }
    void loadItem(const QString&, ItemCallback completion) const override { completion(object, error); }
    void loadDataRepresentation(const QString&, DataCallback completion) const override {
        completion(data, error);
    }
    void loadFileRepresentation(const QString&, FileCallback completion) const override {
        completion(file, error);
    }
};

// With neither value nor error, each loader has its own rule: data throws ProcessingError, an item
// yields nullopt and an object throws NSItemProviderAsyncError.
TEST(ItemProviderLoading, EachLoadResumesOnceWithItsRule) {
    namespace L = ItemProviderLoading;
    auto provider = std::make_shared<ScriptedProvider>();
    EXPECT_THROW(test::runTask(L::loadDataRepresentationAsync(provider, QStringLiteral("public.png"))),
                 ProcessingError);
    EXPECT_EQ(test::runTask(L::loadItemAsync(provider, QStringLiteral("public.url"))), std::nullopt);
    EXPECT_THROW(test::runTask(L::loadObjectAsync(provider, QMetaType::fromType<QUrl>())),
                 NSItemProviderAsyncError);
    // A string is not accepted where a QUrl was requested, though the same object loads when
    // QString is asked for.
    provider->object = QVariant(QStringLiteral("text, not a URL"));
    EXPECT_THROW(test::runTask(L::loadObjectAsync(provider, QMetaType::fromType<QUrl>())),
                 NSItemProviderAsyncError);
    EXPECT_EQ(test::runTask(L::loadObjectAsync(provider, QMetaType::fromType<QString>())).toString(),
              QStringLiteral("text, not a URL"));
    provider->data = QByteArray("bytes");
    EXPECT_EQ(test::runTask(L::loadDataRepresentationAsync(provider, QStringLiteral("public.png"))),
              QByteArray("bytes"));
    // The data and object set above are still in place, so these checks also show that an error
    // wins over a value delivered with it.
    provider->error = url(UrlError::TimedOut);
    EXPECT_THROW(test::runTask(L::loadDataRepresentationAsync(provider, QStringLiteral("public.png"))),
                 UrlError);
    EXPECT_THROW(test::runTask(L::loadItemAsync(provider, QStringLiteral("public.url"))), UrlError);
    EXPECT_THROW(test::runTask(L::loadPersistedFileRepresentation(provider, QStringLiteral("public.jpeg"))),
                 UrlError);
}

// Each load makes its own copy in the temp directory. The UUID in the name keeps two loads of the
// same photo.jpg apart, while the filename field keeps the original name.
TEST(ItemProviderLoading, AProvidedFileIsCopiedPrivatelyEveryTime) {
    namespace L = ItemProviderLoading;
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("photo.jpg"));
    files::writeAtomically(original, "jpeg bytes");
    auto provider = std::make_shared<ScriptedProvider>();
    EXPECT_THROW(test::runTask(L::loadPersistedFileRepresentation(provider, QStringLiteral("public.jpeg"))),
                 ProcessingError);
    provider->file = original;
    const auto first =
        test::runTask(L::loadPersistedFileRepresentation(provider, QStringLiteral("public.jpeg")));
    const auto second =
        test::runTask(L::loadPersistedFileRepresentation(provider, QStringLiteral("public.jpeg")));
    for (const PersistedFile& copy : {first, second}) {
        const QFileInfo info(copy.url);
        EXPECT_EQ(info.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^vesk-share-[0-9A-F-]{36}-photo\\.jpg$"))
                        .match(info.fileName())
                        .hasMatch())
            << info.fileName().toStdString();
        EXPECT_EQ(copy.filename, QStringLiteral("photo.jpg"));
        EXPECT_EQ(files::readAll(copy.url), QByteArray("jpeg bytes"));
    }
    EXPECT_NE(first.url, second.url);
    // The copies lie outside the QTemporaryDir, which therefore will not delete them.
    QFile::remove(first.url);
    QFile::remove(second.url);

    // A path that was delivered but does not exist fails while copying, with FileError, unlike the
    // ProcessingError for no path at all.
    provider->file = dir.filePath(QStringLiteral("gone.jpg"));
    EXPECT_THROW(test::runTask(L::loadPersistedFileRepresentation(provider, QStringLiteral("public.jpeg"))),
                 FileError);
}

// Type identifiers are matched to MIME formats, so public.png finds the image/png bytes while
// public.jpeg finds nothing and throws.
TEST(MimeDataItemProvider, ReadsClipboardAndDropContents) {
    namespace L = ItemProviderLoading;
    QMimeData mime;
    mime.setData(QStringLiteral("image/png"), "png bytes");
    mime.setUrls({QUrl(QStringLiteral("https://example.com/a"))});
    auto provider = std::make_shared<MimeDataItemProvider>(mime);
    EXPECT_EQ(test::runTask(L::loadDataRepresentationAsync(provider, QStringLiteral("public.png"))),
              QByteArray("png bytes"));
    EXPECT_THROW(test::runTask(L::loadDataRepresentationAsync(provider, QStringLiteral("public.jpeg"))),
                 ProcessingError);
    EXPECT_EQ(test::runTask(L::loadObjectAsync(provider, QMetaType::fromType<QUrl>())).toUrl(),
              QUrl(QStringLiteral("https://example.com/a")));
    const auto copy =
        test::runTask(L::loadPersistedFileRepresentation(provider, QStringLiteral("public.png")));
    EXPECT_EQ(files::readAll(copy.url), QByteArray("png bytes"));
    // Raw bytes come without a file name, so the copy gets a generic one with an extension that
    // fits the type.
    EXPECT_EQ(copy.filename, QStringLiteral("item.png"));
    QFile::remove(copy.url);
}

} // namespace
} // namespace vesk
