/*
 * Checks how an image is prepared for upload: the filename it gets, the JPEG bytes it carries and
 * the metadata JSON describing the original. Fixture images go through the static functions of
 * ImageUploadPayloadBuilder, and the output is decoded and parsed again, so sizes and fields are
 * judged from what would be sent. Bad images must end in one kind of error, while metadata that
 * cannot be encoded is merely left out. The tests share no state and need no order.
 */
#include "ImageFixtures.h"

#include "VeskAPI/errors/ProcessingError.h"
#include "VeskAPI/uploads/ImageUploadPayloadBuilder.h"

#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace vesk {
namespace {

namespace fx = test::fixtures;

// Bytes that cannot be decoded leave the image null, and a null image has the size 0x0, so a
// failed decode shows up as a size mismatch in the caller.
QSize sizeOf(const QByteArray& jpeg) {
    QImage image;
    image.loadFromData(jpeg, "JPEG");
    return image.size();
}

TEST(UploadFilename, KeepsAMatchingExtensionAndReplacesAnyOther) {
    // White space at the ends and the folder part are dropped. The comparison ignores case, so
    // .JPEG stays as written, but .jpg is replaced because it is not the type's own spelling. Only
    // the last suffix goes: the dots in 10.22.33 survive.
    const std::pair<std::optional<QString>, QString> cases[] = {
        {QStringLiteral(" Screenshot 2024-01-05 at 10.22.33.png "),
         QStringLiteral("Screenshot 2024-01-05 at 10.22.33.jpeg")},
        {QStringLiteral("IMG_0001.JPEG"), QStringLiteral("IMG_0001.JPEG")},
        {QStringLiteral("IMG_0001.jpg"), QStringLiteral("IMG_0001.jpeg")},
        {QStringLiteral("holiday"), QStringLiteral("holiday.jpeg")},
        {QStringLiteral("holiday.heic"), QStringLiteral("holiday.jpeg")},
        {QStringLiteral("photos/holiday.heic"), QStringLiteral("holiday.jpeg")},
    };
    for (const auto& [original, expected] : cases)
        EXPECT_EQ(
            ImageUploadPayloadBuilder::makeUploadFilename(original, UTType::jpeg(), QStringLiteral("upload")),
            expected);

    const QRegularExpression generated(
        QStringLiteral("^upload-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.jpeg$"));
    QStringList names;
    // No value, a null string and white space alone all count as no name, and each gets the prefix
    // followed by a UUID in upper case.
    for (const std::optional<QString>& blank :
         {std::optional<QString>(), std::optional(QString()), std::optional(QStringLiteral(" \n"))}) {
        names.append(
            ImageUploadPayloadBuilder::makeUploadFilename(blank, UTType::jpeg(), QStringLiteral("upload")));
        EXPECT_TRUE(generated.match(names.last()).hasMatch()) << names.last().toStdString();
    }
    // Two nameless uploads must not share a filename.
    EXPECT_NE(names[0], names[1]);
    // A type with no known extension falls back to .jpg, not .jpeg.
    EXPECT_EQ(ImageUploadPayloadBuilder::makeUploadFilename(QStringLiteral("notes.txt"),
                                                            UTType(QStringLiteral("com.example.unknown")),
                                                            QStringLiteral("upload")),
              QStringLiteral("notes.jpg"));
}

TEST(ImageUploadPayloadBuilder, AlwaysMakesABoundedJpegWithTheMetadataOfTheOriginal) {
    const QByteArray screenshot = fx::screenshotPng();
    const auto payload =
        ImageUploadPayloadBuilder::build(ImageAssetSource::data(screenshot), UTType::png(),
                                         {QStringLiteral(" Screenshot 2024-01-05 at 10.22.33.png "),
                                          std::nullopt, RemmetSourceType::screenshotUpload, std::nullopt},
                                         QStringLiteral("upload"), 2048);
    EXPECT_EQ(payload.contentType, UTType::jpeg());
    EXPECT_EQ(payload.filename, QStringLiteral("Screenshot 2024-01-05 at 10.22.33.jpeg"));
    // The longer side is brought down to 2048 and the width follows at the same factor, about
    // 0.81: 1170 becomes 946.
    EXPECT_EQ(sizeOf(payload.data), QSize(946, 2048));
    ASSERT_TRUE(payload.metadataJson);
    const auto metadata = ImageMetadataPayload::fromJson(payload.metadataJson->toUtf8());
    // The metadata describes the original, so it says PNG and keeps the .png name, trimmed,
    // although the payload itself is a JPEG.
    EXPECT_EQ(metadata.normalized.contentType, QStringLiteral("public.png"));
    EXPECT_EQ(metadata.normalized.originalFilename, QStringLiteral("Screenshot 2024-01-05 at 10.22.33.png"));
    EXPECT_EQ(metadata.normalized.pixelWidth, 1170);
    EXPECT_EQ(metadata.normalized.fileSizeBytes, screenshot.size());
    EXPECT_EQ(metadata.normalized.isScreenshot, true);

    // A small JPEG is still re-encoded; the bytes form is bounded by 2048 whatever it is given.
    const QByteArray small = fx::jpeg(fx::quadrants({300, 200}), 100);
    const auto reencoded =
        ImageUploadPayloadBuilder::build(small, UTType::jpeg(), {}, QStringLiteral("upload"));
    EXPECT_NE(reencoded.data, small);
    // The limit only shrinks; an image already inside it is not enlarged.
    EXPECT_EQ(sizeOf(reencoded.data), QSize(300, 200));
    // A 12-megapixel photo turned a quarter keeps its metadata's stored size and comes out upright.
    const QByteArray photo = fx::withOrientation(fx::twelveMegapixelJpeg(), 6);
    const auto upright =
        ImageUploadPayloadBuilder::build(photo, UTType::jpeg(), {}, QStringLiteral("upload"));
    // Stored as 4000x3000, it stands 3000x4000 after the turn; 2048/4000 is 0.512, and 3000 x
    // 0.512 gives 1536.
    EXPECT_EQ(sizeOf(upright.data), QSize(1536, 2048));
    const auto photoMetadata = ImageMetadataPayload::fromJson(upright.metadataJson->toUtf8());
    EXPECT_EQ(photoMetadata.normalized.pixelWidth, 4000);
    EXPECT_EQ(photoMetadata.normalized.orientation, 6);
    EXPECT_EQ(photoMetadata.normalized.cameraMake, QStringLiteral("Canon"));

    const QByteArray large = fx::jpeg(fx::quadrants({6000, 4000}));
    // 4000 x 2048/6000 is 1365.3, rounded to 1365.
    EXPECT_EQ(
        sizeOf(ImageUploadPayloadBuilder::build(large, UTType::jpeg(), {}, QStringLiteral("upload")).data),
        QSize(2048, 1365));
    // A requested limit of 10 is raised to 64, so the sides become 64 and 4000 x 64/6000 = 42.7,
    // rounded to 43.
    EXPECT_EQ(sizeOf(ImageUploadPayloadBuilder::build(ImageAssetSource::data(large), UTType::jpeg(), {},
                                                      QStringLiteral("upload"), 10)
                         .data),
              QSize(64, 43));
}

TEST(ImageUploadPayloadBuilder, UnreadableImagesThrowAndUnencodableMetadataIsLeftOut) {
    for (const QByteArray& bad : {QByteArray("text"), QByteArray(), fx::corruptPng(), fx::hugeHeaderPng()}) {
        try {
            ImageUploadPayloadBuilder::build(bad, UTType::png(), {}, QStringLiteral("upload"));
            // Reached only when nothing was thrown. An exception of another type is not caught
            // below and fails the test as well.
            ADD_FAILURE() << "built from " << bad.left(16).toHex().toStdString();
        } catch (const ProcessingError& error) {
            EXPECT_EQ(error.kind(), ProcessingError::Case::invalidImageData);
            EXPECT_EQ(error.localizedDescription(), QStringLiteral("The screenshot could not be decoded."));
        }
    }
    // JSON has no number for NaN, so this latitude makes the metadata impossible to encode while
    // the image itself stays good.
    const ImageMetadataLocationOverride nowhere{std::nan(""), 0, std::nullopt, QStringLiteral("user"), 1, {}};
    const auto payload = ImageUploadPayloadBuilder::build(fx::png(fx::quadrants({80, 80})), UTType::png(),
                                                          {std::nullopt, std::nullopt, std::nullopt, nowhere},
                                                          QStringLiteral("upload"));
    EXPECT_FALSE(payload.metadataJson.has_value());
    EXPECT_EQ(sizeOf(payload.data), QSize(80, 80));
}

} // namespace
} // namespace vesk
