/*
 * Checks reading and downscaling of real encoded images, made by the fixtures in several formats.
 * Most tests follow one pattern: draw four coloured quadrants, encode them, pass them through
 * ImageDownscaler, decode the result and read its size and corner colours. A wrong turn or mirror
 * image then shows up as a wrong four-letter string. Others check which error a bad input gives,
 * which properties are read from a file, and who may delete a source file. Tests that need files
 * work in their own temporary directory.
 */
#include "ImageFixtures.h"

#include "VeskAPI/errors/ProcessingError.h"
#include "VeskAPI/uploads/ImageAssetSource.h"
#include "platform/foundation/Files.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesk {
namespace {

namespace fx = test::fixtures;

// Bytes that cannot be decoded leave a null image, which then fails the size checks of the
// callers.
QImage decode(const QByteArray& bytes) {
    QImage image;
    image.loadFromData(bytes);
    return image;
}

// Which quadrant colour is near a corner: 'r', 'g', 'b', 'w' or '?'.
char colourAt(const QImage& image, bool right, bool bottom) {
    // Sampling an eighth in from the edges, at x 12 and 87 for a width of 100, keeps clear of the
    // middle seam, where scaling and lossy coding mix neighbouring colours.
    const int x = right ? image.width() * 7 / 8 : image.width() / 8;
    const int y = bottom ? image.height() * 7 / 8 : image.height() / 8;
    const QColor c = image.pixelColor(x, y);
    // The gap between 90 and 160 belongs to neither side. Compression may shift a colour a little,
    // but a blended one becomes '?' and fails.
    auto high = [](int v) { return v > 160; };
    auto low = [](int v) { return v < 90; };
    if (high(c.red()) && low(c.green()) && low(c.blue()))
        return 'r';
    if (low(c.red()) && high(c.green()) && low(c.blue()))
        return 'g';
    if (low(c.red()) && low(c.green()) && high(c.blue()))
        return 'b';
    if (high(c.red()) && high(c.green()) && high(c.blue()))
        return 'w';
    return '?';
}

// Corners of the upright image, in the order top left, top right, bottom left, bottom right.
QString corners(const QImage& image) {
    // The trailing zero ends the text for fromLatin1, which is given no length.
    const char text[] = {colourAt(image, false, false), colourAt(image, true, false),
                         colourAt(image, false, true), colourAt(image, true, true), 0};
    return QString::fromLatin1(text);
}

// Returns the kind of the ProcessingError that the call throws. Other exceptions are not caught
// and reach the test framework.
ProcessingError::Case failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const ProcessingError& error) {
        return error.kind();
    }
    // ADD_FAILURE records the failure without leaving the function, so a value still has to be
    // returned. No caller expects uploadFailed, so it cannot pass for a match.
    ADD_FAILURE() << "no ProcessingError";
    return ProcessingError::Case::uploadFailed;
}

// Each EXIF orientation of the stored 400 x 200 quadrants (red | green over blue | white):
// the upright size at a 100-pixel limit and the upright corners.
struct OrientationCase {
    int orientation;
    QSize size;
    const char* corners;
};
// Orientations 5 to 8 swap the sides, so 100 x 50 becomes 50 x 100. For 6, a quarter turn
// clockwise, stored rg over bw becomes br over wg, hence "brwg".
constexpr OrientationCase kOrientations[] = {
    {1, {100, 50}, "rgbw"}, {2, {100, 50}, "grwb"}, {3, {100, 50}, "wbgr"}, {4, {100, 50}, "bwrg"},
    {5, {50, 100}, "rbgw"}, {6, {50, 100}, "brwg"}, {7, {50, 100}, "wgbr"}, {8, {50, 100}, "gwrb"},
};

TEST(ImageDownscaler, EveryStoredOrientationComesBackUpright) {
    // Encoded once, so the rows differ in nothing but the orientation tag.
    const QByteArray stored = fx::jpeg(fx::quadrants({400, 200}), 95);
    for (const OrientationCase& c : kOrientations) {
        SCOPED_TRACE(c.orientation);
        const QByteArray input = fx::withOrientation(stored, c.orientation);
        // PNG output adds no loss of its own, which leaves the colour checks with the loss of the
        // stored JPEG.
        const auto payload =
            ImageDownscaler::downscale(ImageAssetSource::data(input), 100, UTType::png(), 1.0);
        EXPECT_EQ(payload.contentType, UTType::png());
        const QImage image = decode(payload.data);
        EXPECT_EQ(image.size(), c.size);
        EXPECT_EQ(corners(image), QString::fromLatin1(c.corners));
    }
}

TEST(ImageDownscaler, OrientationStoredInAPngIsAppliedToo) {
    const QByteArray input = fx::withOrientation(fx::png(fx::quadrants({400, 200})), 6);
    const QImage image =
        decode(ImageDownscaler::downscale(ImageAssetSource::data(input), 100, UTType::png(), 1).data);
    EXPECT_EQ(image.size(), QSize(50, 100));
    EXPECT_EQ(corners(image), QStringLiteral("brwg"));
}

// The limit applies to the longer side of the upright image, is never taken below 64, and does not
// enlarge a smaller image.
TEST(ImageDownscaler, BoundsTheLongerSideWithASixtyFourPixelFloor) {
    struct Case {
        QSize stored;
        int orientation;
        int maxPixelSize;
        QSize expected;
    };
    // Limits of 0 and -5 act as 64. At 65 the short side is 200 * 65 / 400 = 32.5 and rounds to
    // 33. The 4000 x 3000 image with orientation 6 stands upright as 3000 x 4000, so its width is
    // 3000 * 2048 / 4000 = 1536.
    const Case cases[] = {
        {{400, 200}, 1, 0, {64, 32}},          {{400, 200}, 1, -5, {64, 32}},
        {{400, 200}, 1, 64, {64, 32}},         {{400, 200}, 1, 65, {65, 33}},
        {{500, 300}, 1, 2048, {500, 300}},     {{4000, 3000}, 6, 2048, {1536, 2048}},
        {{4000, 3000}, 1, 2048, {2048, 1536}}, {{3000, 4000}, 1, 1000, {750, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2 o%3 max %4")
                         .arg(c.stored.width())
                         .arg(c.stored.height())
                         .arg(c.orientation)
                         .arg(c.maxPixelSize)
                         .toStdString());
        QByteArray input = fx::jpeg(fx::quadrants(c.stored));
        // Rows with orientation 1 keep a file without a tag, so the untagged case is covered as
        // well.
        if (c.orientation != 1)
            input = fx::withOrientation(input, c.orientation);
        const auto payload =
            ImageDownscaler::downscale(ImageAssetSource::data(input), c.maxPixelSize, UTType::jpeg(), 0.8);
        EXPECT_EQ(decode(payload.data).size(), c.expected);
    }
}

TEST(ImageDownscaler, AnAnimatedImageGivesItsFirstFrame) {
    const QImage image = decode(
        ImageDownscaler::downscale(ImageAssetSource::data(fx::animatedGif()), 64, UTType::png(), 1).data);
    // At 8 x 6 the frame is far below the limit and keeps its size.
    ASSERT_EQ(image.size(), QSize(8, 6));
    EXPECT_EQ(image.pixelColor(4, 3), QColor(Qt::red));
}

// Input that cannot be read and output that cannot be written must stay distinguishable by error
// kind.
TEST(ImageDownscaler, UnreadableImagesAndUnwritableTypesFailWithTheirErrors) {
    using Case = ProcessingError::Case;
    const std::pair<const char*, QByteArray> unreadable[] = {
        {"text", QByteArray("not an image at all")},
        {"empty", QByteArray()},
        {"corrupt", fx::corruptPng()},
        {"huge header", fx::hugeHeaderPng()},
    };
    for (const auto& [name, bytes] : unreadable) {
        SCOPED_TRACE(name);
        EXPECT_EQ(failureOf([&] {
                      ImageDownscaler::downscale(ImageAssetSource::data(bytes), 2048, UTType::jpeg(), 0.8);
                  }),
                  Case::invalidImageData);
    }
    // The input here is a valid PNG, so the failure can only come from writing HEIC.
    EXPECT_EQ(failureOf([&] {
                  ImageDownscaler::downscale(ImageAssetSource::data(fx::png(fx::quadrants({80, 80}))), 2048,
                                             UTType::heic(), 0.8);
              }),
              Case::imageEncodingFailed);
}

// Deleting is tied to the kind of source: cleanup removes a temporary file, leaves a plain file
// alone and may be repeated.
TEST(ImageAssetSource, BytesSizesAndCleanupFollowTheKindOfSource) {
    QTemporaryDir dir;
    const QString kept = dir.filePath(QStringLiteral("kept.png"));
    const QString temporary = dir.filePath(QStringLiteral("temporary.png"));
    const QByteArray bytes = fx::png(fx::quadrants({80, 40}));
    files::writeAtomically(kept, bytes);
    files::writeAtomically(temporary, bytes);

    EXPECT_EQ(ImageAssetSource::data(bytes).byteCount(), bytes.size());
    EXPECT_EQ(ImageAssetSource::data(bytes).fileURL(), std::nullopt);
    EXPECT_EQ(ImageAssetSource::file(kept).byteCount(), bytes.size());
    EXPECT_EQ(ImageAssetSource::file(kept).loadData(), bytes);
    EXPECT_EQ(ImageAssetSource::file(kept).fileURL(), kept);

    // Creating a source does not touch the disk; absence shows on use. The size and the image
    // source come back empty, while loading the bytes throws.
    const auto missing = ImageAssetSource::file(dir.filePath(QStringLiteral("missing.png")));
    EXPECT_EQ(missing.byteCount(), std::nullopt);
    EXPECT_THROW(missing.loadData(), FileError);
    EXPECT_FALSE(missing.makeImageSource().has_value());

    ImageAssetSource::file(kept).cleanupIfNeeded();
    EXPECT_TRUE(QFile::exists(kept));
    const auto scratch = ImageAssetSource::temporaryFile(temporary);
    EXPECT_EQ(decode(ImageDownscaler::downscale(scratch, 64, UTType::png(), 1).data).size(), QSize(64, 32));
    EXPECT_TRUE(QFile::exists(temporary)) << "downscaling never removes the caller's file";
    scratch.cleanupIfNeeded();
    EXPECT_FALSE(QFile::exists(temporary));
    // The file is already gone, and a second cleanup must still return quietly.
    scratch.cleanupIfNeeded();
}

// Properties hold what the file stores, before any interpretation: the latitude stays 40.51 with
// its "S" beside it, and ISO stays a list. Applying signs and picking values is left to the
// extraction.
TEST(ImageProperties, ExifTiffAndGpsBlocksComeFromTheFile) {
    const auto properties = readImageProperties(fx::cameraPhotoJpeg({400, 300}));
    ASSERT_TRUE(properties);
    EXPECT_EQ(properties->value(QStringLiteral("PixelWidth")).toLongLong(), 400);
    EXPECT_EQ(properties->value(QStringLiteral("PixelHeight")).toLongLong(), 300);
    EXPECT_EQ(properties->value(QStringLiteral("ColorModel")).toString(), QStringLiteral("RGB"));
    EXPECT_EQ(properties->value(QStringLiteral("Depth")).toLongLong(), 8);
    EXPECT_EQ(properties->value(QStringLiteral("HasAlpha")).toBool(), false);
    EXPECT_EQ(properties->value(QStringLiteral("DPIWidth")).toDouble(), 300.0);

    const QVariantMap tiff = properties->value(QStringLiteral("{TIFF}")).toMap();
    EXPECT_EQ(tiff.value(QStringLiteral("Make")).toString(), QStringLiteral("Canon"));
    EXPECT_EQ(tiff.value(QStringLiteral("DateTime")).toString(), QStringLiteral("2024:01:06 08:00:00"));
    const QVariantMap exif = properties->value(QStringLiteral("{Exif}")).toMap();
    EXPECT_EQ(exif.value(QStringLiteral("DateTimeOriginal")).toString(),
              QStringLiteral("2024:01:05 10:22:33"));
    EXPECT_EQ(exif.value(QStringLiteral("OffsetTimeOriginal")).toString(), QStringLiteral("+01:00"));
    EXPECT_DOUBLE_EQ(exif.value(QStringLiteral("ExposureTime")).toDouble(), 0.004);
    EXPECT_DOUBLE_EQ(exif.value(QStringLiteral("FNumber")).toDouble(), 2.8);
    EXPECT_EQ(exif.value(QStringLiteral("ISOSpeedRatings")).toList(), QVariantList{qint64(400)});
    const QVariantMap gps = properties->value(QStringLiteral("{GPS}")).toMap();
    EXPECT_NEAR(gps.value(QStringLiteral("Latitude")).toDouble(), 40.51, 1e-12);
    EXPECT_EQ(gps.value(QStringLiteral("LatitudeRef")).toString(), QStringLiteral("S"));
    EXPECT_EQ(gps.value(QStringLiteral("AltitudeRef")).toLongLong(), 1);

    EXPECT_FALSE(readImageProperties(QByteArray("plain text")).has_value());
    // Reading properties needs the header but no pixels, so the same image that the downscaler
    // refuses still reports a width of 100000.
    const auto huge = readImageProperties(fx::hugeHeaderPng());
    ASSERT_TRUE(huge) << "the header alone is readable";
    EXPECT_EQ(huge->value(QStringLiteral("PixelWidth")).toLongLong(), 100000);
}

// The latitude is stored as three fractions, 40/1 30/1 36/1, which read as 40 + 30/60 + 36/3600 =
// 40.51.
QList<fx::ExifTag> phoneTags(int orientation) {
    return {{QStringLiteral("Exif.Image.Orientation"), QStringLiteral("Short"), QString::number(orientation)},
            {QStringLiteral("Exif.Image.Make"), QStringLiteral("Ascii"), QStringLiteral("Apple")},
            {QStringLiteral("Exif.Image.Model"), QStringLiteral("Ascii"), QStringLiteral("iPhone 15")},
            {QStringLiteral("Exif.Photo.DateTimeOriginal"), QStringLiteral("Ascii"),
             QStringLiteral("2024:01:05 10:22:33")},
            {QStringLiteral("Exif.GPSInfo.GPSLatitudeRef"), QStringLiteral("Ascii"), QStringLiteral("N")},
            {QStringLiteral("Exif.GPSInfo.GPSLatitude"), QStringLiteral("Rational"),
             QStringLiteral("40/1 30/1 36/1")}};
}

TEST(HeifImages, EveryContainerOrientationComesBackUprightWithoutTurningByTheExifAgain) {
    // The container turns the stored 400 x 200 quadrants; the EXIF item says the same, as a
    // phone writes it, and must not turn the image a second time.
    for (const OrientationCase& c : kOrientations) {
        SCOPED_TRACE(c.orientation);
        // The orientation goes in twice, once for the container and once for the EXIF tag.
        // Applying both would turn 6 into a half turn, and the size would show it.
        const QByteArray input =
            fx::heif(fx::quadrants({400, 200}), fx::HeifCodec::hevc, c.orientation, phoneTags(c.orientation));
        const auto payload =
            ImageDownscaler::downscale(ImageAssetSource::data(input), 100, UTType::png(), 1.0);
        const QImage image = decode(payload.data);
        EXPECT_EQ(image.size(), c.size);
        EXPECT_EQ(corners(image), QString::fromLatin1(c.corners));
    }
}

// Runs the same checks for two codecs and for bytes and files, since a result must not depend on
// how the image is held or coded.
TEST(HeifImages, PropertiesComeFromTheContainerAndItsExifItemForBothCodecsAndBothSources) {
    QTemporaryDir dir;
    for (const auto codec : {fx::HeifCodec::hevc, fx::HeifCodec::av1}) {
        const bool hevc = codec == fx::HeifCodec::hevc;
        SCOPED_TRACE(hevc ? "hevc" : "av1");
        const QByteArray bytes = fx::heif(fx::quadrants({400, 300}), codec, 1, phoneTags(1));
        const QString path = dir.filePath(hevc ? QStringLiteral("photo.heic") : QStringLiteral("photo.heif"));
        files::writeAtomically(path, bytes);
        for (const ImageAssetSource& source : {ImageAssetSource::data(bytes), ImageAssetSource::file(path)}) {
            SCOPED_TRACE(source.kind() == ImageAssetSource::Kind::data ? "bytes" : "file");
            const auto properties = readImageProperties(source);
            ASSERT_TRUE(properties);
            EXPECT_EQ(properties->value(QStringLiteral("PixelWidth")).toLongLong(), 400);
            EXPECT_EQ(properties->value(QStringLiteral("PixelHeight")).toLongLong(), 300);
            EXPECT_EQ(properties->value(QStringLiteral("Depth")).toLongLong(), 8);
            EXPECT_EQ(properties->value(QStringLiteral("HasAlpha")).toBool(), false);
            EXPECT_EQ(properties->value(QStringLiteral("Orientation")).toLongLong(), 1);
            const QVariantMap tiff = properties->value(QStringLiteral("{TIFF}")).toMap();
            EXPECT_EQ(tiff.value(QStringLiteral("Make")).toString(), QStringLiteral("Apple"));
            EXPECT_EQ(tiff.value(QStringLiteral("Model")).toString(), QStringLiteral("iPhone 15"));
            EXPECT_EQ(
                properties->value(QStringLiteral("{Exif}")).toMap().value(QStringLiteral("DateTimeOriginal")),
                QStringLiteral("2024:01:05 10:22:33"));
            EXPECT_NEAR(properties->value(QStringLiteral("{GPS}"))
                            .toMap()
                            .value(QStringLiteral("Latitude"))
                            .toDouble(),
                        40.51, 1e-12);
            // 400 x 300 at a limit of 200 gives 200 x 150. The corners check that the pixels
            // decode as well as the properties.
            const QImage image = decode(ImageDownscaler::downscale(source, 200, UTType::jpeg(), 0.9).data);
            EXPECT_EQ(image.size(), QSize(200, 150));
            EXPECT_EQ(corners(image), QStringLiteral("rgbw"));
        }
    }
    // Without an EXIF item only the container speaks.
    const auto bare = readImageProperties(fx::heif(fx::quadrants({64, 48}), fx::HeifCodec::hevc));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->value(QStringLiteral("PixelWidth")).toLongLong(), 64);
    EXPECT_FALSE(bare->contains(QStringLiteral("{TIFF}")));
    // No orientation is made up when none is stored: the key is absent, not 1.
    EXPECT_FALSE(bare->contains(QStringLiteral("Orientation")));
}

TEST(HeifImages, ACutOffFileFailsAsUnreadable) {
    const QByteArray whole = fx::heif(fx::quadrants({400, 200}), fx::HeifCodec::hevc);
    // The cuts fall near the start, a little later and 40 bytes before the end. Even the nearly
    // complete file must fail and not give a partly filled picture.
    for (const qsizetype size : {qsizetype(12), qsizetype(200), whole.size() - 40}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(failureOf([&] {
                      ImageDownscaler::downscale(ImageAssetSource::data(whole.first(size)), 2048,
                                                 UTType::jpeg(), 0.8);
                  }),
                  ProcessingError::Case::invalidImageData);
    }
}

// Properties report the stored width and the tag as they are, 400 and 6, while the downscaled
// image is already turned to 50 x 100. Code that uses both must not apply the orientation again to
// the output.
TEST(PluginFormats, TiffAndWebpDecodeWithTheirStoredOrientationApplied) {
    const QImage stored = fx::quadrants({400, 200});
    const std::pair<const char*, QByteArray> cases[] = {{"tiff", fx::tiff(stored)},
                                                        {"webp", fx::webp(stored, 95)}};
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const QByteArray turned = fx::withOrientation(bytes, 6);
        const auto properties = readImageProperties(turned);
        ASSERT_TRUE(properties);
        EXPECT_EQ(properties->value(QStringLiteral("PixelWidth")).toLongLong(), 400);
        EXPECT_EQ(properties->value(QStringLiteral("Orientation")).toLongLong(), 6);
        const QImage image =
            decode(ImageDownscaler::downscale(ImageAssetSource::data(turned), 100, UTType::png(), 1).data);
        EXPECT_EQ(image.size(), QSize(50, 100));
        EXPECT_EQ(corners(image), QStringLiteral("brwg"));
    }
}

} // namespace
} // namespace vesk
