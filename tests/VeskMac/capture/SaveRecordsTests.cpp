// Save records: the refusal sentences, the failure built from an error, and the snapshot of
// a backend detail.

#include "VeskAPI/models/RemmetClientError.h"
#include "VeskAPI/models/RemmetDetailsV2.h"
#include "VeskMac/capture/SaveRecords.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vesk {
namespace {

// Checks plain value types by direct calls, with no saver and no event loop. Errors go into
// SaveFailure::from and come out as a stage, a status, a reason, a domain and a code; details go
// into VeskSnapshot::fromDetail and come out trimmed and with unusable values dropped. Sentences
// are compared in full, so a change of wording must be made here as well.
TEST(SaveStageTest, RawValuesReadBackExactly) {
    for (SaveStage stage : {SaveStage::preparing, SaveStage::uploading, SaveStage::creating})
        EXPECT_EQ(fromRawValue<SaveStage>(rawValue(stage)), stage);
    // The round trip above would still pass if a name changed in both directions; this pins the
    // text itself.
    EXPECT_EQ(rawValue(SaveStage::uploading), QStringLiteral("uploading"));
    // Reading is case-sensitive, so a capital letter gives no stage.
    EXPECT_FALSE(fromRawValue<SaveStage>(QStringLiteral("Creating")));
}

// A file name goes into the sentence where there is one; otherwise it speaks of what was dropped.
// ENOSPC and EDQUOT both read as a full disk, EROFS and EACCES both as a folder that cannot be
// written.
TEST(RejectReasonTest, MessagesAreTheUsersSentences) {
    struct Case {
        RejectReason reason;
        QString message;
    };
    // Counts are printed without a thousands separator, so 10'000 reads 10000. A backend message
    // is shown word for word: its placeholders are not filled in, and an empty one stays empty.
    const std::vector<Case> cases{
        {RejectReason::unsupportedFile(QStringLiteral("a.zip")),
         QStringLiteral("Vesk needs a link, an image, or a PDF")},
        {RejectReason::textWithoutLink(), QStringLiteral("Vesk needs a link, an image, or a PDF")},
        {RejectReason::lockedPDF(QStringLiteral("Tax.pdf")),
         QStringLiteral("Tax.pdf is locked. Unlock it in Preview, then drop it again.")},
        {RejectReason::unreadableFile(QStringLiteral("x.png")),
         QStringLiteral("Vesk couldn\u2019t read x.png.")},
        {RejectReason::unreadableFile(std::nullopt),
         QStringLiteral("Vesk couldn\u2019t read what you dropped.")},
        {RejectReason::uncopiedFile(QStringLiteral("photo.png"), ENOSPC),
         QStringLiteral("Vesk couldn\u2019t save photo.png: the disk is full.")},
        {RejectReason::uncopiedFile(QStringLiteral("photo.png"), EDQUOT),
         QStringLiteral("Vesk couldn\u2019t save photo.png: the disk is full.")},
        {RejectReason::uncopiedFile(std::nullopt, ENOSPC),
         QStringLiteral("Vesk couldn\u2019t save what you dropped: the disk is full.")},
        {RejectReason::uncopiedFile(QStringLiteral("a.pdf"), EROFS),
         QStringLiteral("Vesk couldn\u2019t save a.pdf: its cache folder can\u2019t be written.")},
        {RejectReason::uncopiedFile(std::nullopt, EACCES),
         QStringLiteral("Vesk couldn\u2019t save what you dropped: its cache folder can\u2019t be written.")},
        {RejectReason::tooManyItems(25), QStringLiteral("You dropped 25 things. Drop up to 20 at a time.")},
        {RejectReason::tooManyItems(10'000),
         QStringLiteral("You dropped 10000 things. Drop up to 20 at a time.")},
        {RejectReason::backend(QStringLiteral("blocked"), QStringLiteral("Nope %@ %lld")),
         QStringLiteral("Nope %@ %lld")},
        {RejectReason::backend(QStringLiteral("blocked"), QString()), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.reason.message(), c.message);
}

TEST(SaveFailureTest, MessagesForEachReason) {
    // Shared by a temporary failure, a needed sign-in and a missing reason, which have no sentence
    // of their own.
    const QString generic = QStringLiteral("Vesk couldn\u2019t save this. Try again.");
    EXPECT_EQ(SaveFailure::message(VeskCreateFailureReason::offline),
              QStringLiteral("Vesk couldn\u2019t reach the internet. Check your connection and try again."));
    EXPECT_EQ(SaveFailure::message(VeskCreateFailureReason::timedOut),
              QStringLiteral("Vesk took too long to answer. Try again."));
    EXPECT_EQ(SaveFailure::message(VeskCreateFailureReason::temporaryFailure), generic);
    EXPECT_EQ(SaveFailure::message(VeskCreateFailureReason::signInRequired), generic);
    EXPECT_EQ(SaveFailure::message(std::nullopt), generic);
}

TEST(SaveFailureTest, KeepsTheStatusReasonAndIdentityOfTheUnderlyingError) {
    const SaveFailure http =
        SaveFailure::from(SaveStage::creating,
                          std::make_exception_ptr(RemmetClientError::httpError(503, QStringLiteral("down"))));
    EXPECT_EQ(http.stage(), SaveStage::creating);
    EXPECT_EQ(http.statusCode(), 503);
    // The domain belongs to the error type, so an error with no message gives the same one.
    EXPECT_EQ(http.underlyingDomain(), RemmetClientError::httpError(503, std::nullopt).domain());
    // The code names the kind of client error; the 503 is found only in statusCode.
    EXPECT_EQ(http.code(), static_cast<qint64>(RemmetClientError::Case::httpError));

    const SaveFailure timeout = SaveFailure::from(SaveStage::uploading, UrlError(UrlError::TimedOut));
    EXPECT_EQ(timeout.reason(), VeskCreateFailureReason::timedOut);
    EXPECT_EQ(timeout.statusCode(), std::nullopt);
    EXPECT_EQ(timeout.domain(), QStringLiteral("NSURLErrorDomain"));
    // Domain and code are those Apple's URL loading uses for a timeout, so the failure keeps the
    // identity of its cause.
    EXPECT_EQ(timeout.code(), -1001);

    // Being unauthorized is an error case of its own and brings no status, not even 401.
    EXPECT_EQ(SaveFailure::from(SaveStage::creating, RemmetClientError::unauthorized()).statusCode(),
              std::nullopt);
    // Equal fields, different error objects: equal.
    EXPECT_EQ(SaveFailure::from(SaveStage::uploading, UrlError(UrlError::TimedOut)), timeout);
    // The stage takes part in equality: the same timeout while creating is another failure.
    EXPECT_NE(SaveFailure::from(SaveStage::creating, UrlError(UrlError::TimedOut)), timeout);
    // An exception of a foreign type still makes a failure, only without a status.
    const SaveFailure foreign =
        SaveFailure::from(SaveStage::preparing, std::make_exception_ptr(std::runtime_error("x")));
    EXPECT_EQ(foreign.statusCode(), std::nullopt);
}

TEST(VeskSnapshotTest, ReadsTheDetailAsTheShelfShowsIt) {
    RemmetDetailsV2 detail;
    detail.kind = QStringLiteral("article");
    // Nothing is left after trimming, so the snapshot has no title instead of a blank one.
    detail.title = QStringLiteral("   ");
    detail.summary = QStringLiteral("  A summary \n");
    // Upper case on purpose: the status is compared without regard to case, as "Processing" below
    // also shows.
    detail.processingStatus = QStringLiteral("PROCESSING");
    RemmetMediaRefV2 media;
    // No thumbnail is set yet, so the full picture's address is used in its place.
    media.url = QStringLiteral("https://cdn.example/full.jpg");
    detail.media = {media};
    VeskSnapshot snapshot = VeskSnapshot::fromDetail(detail);
    EXPECT_EQ(snapshot.title, std::nullopt);
    EXPECT_EQ(snapshot.kind, QStringLiteral("article"));
    EXPECT_TRUE(snapshot.isProcessing);
    EXPECT_EQ(snapshot.thumbnailURL->toString(), QStringLiteral("https://cdn.example/full.jpg"));
    EXPECT_EQ(snapshot.summary, QStringLiteral("A summary"));

    // Once there is a thumbnail it wins over the full address.
    detail.media[0].thumbnailUrl = QStringLiteral("https://cdn.example/thumb.jpg");
    EXPECT_EQ(VeskSnapshot::fromDetail(detail).thumbnailURL->toString(),
              QStringLiteral("https://cdn.example/thumb.jpg"));
    for (const char* status : {"pending", "Processing"})
        EXPECT_TRUE(VeskSnapshot::fromDetail([&] {
                        // Works on a copy, so `detail` keeps its own status for the checks that
                        // follow.
                        auto d = detail;
                        d.processingStatus = QString::fromUtf8(status);
                        return d;
                    }())
                        .isProcessing)
            << status;
    // Only pending and processing count as under way. An unknown word such as "working" and a
    // missing status both mean it is not.
    for (std::optional<QString> status :
         {std::optional<QString>(QStringLiteral("completed")),
          std::optional<QString>(QStringLiteral("failed")), std::optional<QString>(QStringLiteral("working")),
          std::optional<QString>()}) {
        detail.processingStatus = status;
        EXPECT_FALSE(VeskSnapshot::fromDetail(detail).isProcessing);
    }
    detail.media.clear();
    detail.title = QStringLiteral(" Title ");
    EXPECT_EQ(VeskSnapshot::fromDetail(detail).thumbnailURL, std::nullopt);
    EXPECT_EQ(VeskSnapshot::fromDetail(detail).title, QStringLiteral("Title"));
    // `media` was copied before the thumbnail was set, so this puts back an entry with only the
    // full address.
    detail.media = {media};
    // An address that does not parse gives no thumbnail at all.
    detail.media[0].url = QStringLiteral("not a url");
    EXPECT_EQ(VeskSnapshot::fromDetail(detail).thumbnailURL, std::nullopt);
}

} // namespace
} // namespace vesk
