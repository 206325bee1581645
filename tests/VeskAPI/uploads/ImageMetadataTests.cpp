/*
 * Checks how image metadata becomes a payload and then JSON text. Most tests feed hand-made
 * property maps to extract and compare the normalized values and the provenance that explains
 * them; the last ones start from image bytes, so reading the file is covered too. Screenshot
 * scoring is called directly with name, size, camera and software evidence, and the same scoring
 * shows up again inside extract's payloads. The wire tests compare complete strings, so key order,
 * number format and escaping are all part of what is held fixed. Tables name their rows through
 * SCOPED_TRACE, and no test depends on another.
 */
#include "ImageFixtures.h"

#include "VeskAPI/uploads/ImageMetadataExtractor.h"
#include "VeskAPI/uploads/ScreenshotDetection.h"
#include "platform/foundation/DecodingError.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>

namespace vesk {
namespace {

namespace X = ImageMetadataExtractor;
namespace fx = test::fixtures;

// Expected instants are built from a UTC wall clock and returned as double, the type the payload's
// capture time is compared in. Milliseconds of this era lie far below 2^53, so the conversion is
// exact and the tests can compare with plain equality.
double utcMs(int y, int mo, int d, int h, int mi, int s) {
    return static_cast<double>(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toMSecsSinceEpoch());
}

// An empty map leaves its block out entirely, so a row without EXIF data tests a missing block and
// not a present but empty one.
ImageProperties withExif(QVariantMap exif, QVariantMap tiff = {}) {
    ImageProperties p;
    if (!exif.isEmpty())
        p.insert(QStringLiteral("{Exif}"), exif);
    if (!tiff.isEmpty())
        p.insert(QStringLiteral("{TIFF}"), tiff);
    return p;
}

// The source is picked by which text exists, before anyone knows whether that text parses. An
// original of "yesterday" therefore still wins over a valid digitized time, and the result names a
// source but has no time.
TEST(CaptureTime, OneSourceIsChosenByWhichTextsArePresent) {
    struct Case {
        const char* name;
        ImageProperties properties;
        // Empty while source is set means that a text was found but gave no instant.
        std::optional<double> ms;
        std::optional<qint64> offset;
        std::optional<QString> source;
        std::optional<double> confidence;
        QStringList rationale;
    };
    const QString original = QStringLiteral("DateTimeOriginal");
    const QString originalOffset = QStringLiteral("OffsetTimeOriginal");
    const QString digitized = QStringLiteral("DateTimeDigitized");
    const QString digitizedOffset = QStringLiteral("OffsetTimeDigitized");
    // The rows with a valid date share this wall clock, so their instants differ only by the
    // offset: 10:22:33 at +01:00 is 09:22:33 UTC, at -08:00 it is 18:22:33, and at +05:30 it is
    // 04:52:33.
    const QString when = QStringLiteral("2024:01:05 10:22:33");
    // "Present" speaks of the offset text, not of its validity: "0100" is reported as present
    // although it yields neither minutes nor a time. A blank offset counts as missing.
    const QStringList present{QStringLiteral("EXIF capture timestamp present"),
                              QStringLiteral("EXIF timezone offset present")};
    const QStringList missing{QStringLiteral("EXIF capture timestamp present"),
                              QStringLiteral("EXIF timezone offset missing")};
    const QString exifOriginal = QStringLiteral("exif:DateTimeOriginal");
    const QString exifDigitized = QStringLiteral("exif:DateTimeDigitized");
    // Confidence depends on the source and on a usable numeric offset. The original gives 0.9 with
    // one and 0.7 without; digitized gives 0.7 and 0.6; the TIFF date gives 0.5. "Z" is read as
    // UTC and its text is present, yet it yields no minutes and so stays at 0.7. Without an offset
    // the wall clock is taken as UTC.
    const Case cases[] = {
        {"original with offset", withExif({{original, when}, {originalOffset, QStringLiteral("+01:00")}}),
         utcMs(2024, 1, 5, 9, 22, 33), 60, exifOriginal, 0.9, present},
        {"original without offset", withExif({{original, when}}), utcMs(2024, 1, 5, 10, 22, 33), std::nullopt,
         exifOriginal, 0.7, missing},
        {"offset without colon", withExif({{original, when}, {originalOffset, QStringLiteral("+0100")}}),
         utcMs(2024, 1, 5, 9, 22, 33), 60, exifOriginal, 0.9, present},
        {"negative offset", withExif({{original, when}, {originalOffset, QStringLiteral(" -08:00 ")}}),
         utcMs(2024, 1, 5, 18, 22, 33), -480, exifOriginal, 0.9, present},
        {"offset Z", withExif({{original, when}, {originalOffset, QStringLiteral("Z")}}),
         utcMs(2024, 1, 5, 10, 22, 33), std::nullopt, exifOriginal, 0.7, present},
        {"offset without sign", withExif({{original, when}, {originalOffset, QStringLiteral("0100")}}),
         std::nullopt, std::nullopt, exifOriginal, 0.7, present},
        {"blank offset", withExif({{original, when}, {originalOffset, QStringLiteral("  ")}}),
         utcMs(2024, 1, 5, 10, 22, 33), std::nullopt, exifOriginal, 0.7, missing},
        {"only digitized, offset", withExif({{digitized, when}, {digitizedOffset, QStringLiteral("+05:30")}}),
         utcMs(2024, 1, 5, 4, 52, 33), 330, exifDigitized, 0.7, present},
        {"only digitized", withExif({{digitized, when}}), utcMs(2024, 1, 5, 10, 22, 33), std::nullopt,
         exifDigitized, 0.6, missing},
        {"only tiff",
         withExif({}, {{QStringLiteral("DateTime"), when}}),
         utcMs(2024, 1, 5, 10, 22, 33),
         std::nullopt,
         QStringLiteral("tiff:DateTime"),
         0.5,
         {QStringLiteral("TIFF DateTime present")}},
        {"unparseable original beats digitized",
         withExif({{original, QStringLiteral("yesterday")}, {digitized, when}}), std::nullopt, std::nullopt,
         exifOriginal, 0.7, missing},
        {"impossible date", withExif({{original, QStringLiteral("2024:02:30 10:22:33")}}), std::nullopt,
         std::nullopt, exifOriginal, 0.7, missing},
        {"dashes are not the stored form", withExif({{original, QStringLiteral("2024-01-05 10:22:33")}}),
         std::nullopt, std::nullopt, exifOriginal, 0.7, missing},
        {"a number is no date text",
         withExif({{original, qint64(20240105)}}),
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {}},
        {"nothing", ImageProperties{}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The properties go through the whole extraction and not through a date helper, so
        // choosing the source, parsing and provenance are tested together.
        const auto payload = X::extract(c.properties, std::nullopt, UTType::jpeg());
        EXPECT_EQ(payload.normalized.captureTimeMs, c.ms);
        EXPECT_EQ(payload.normalized.captureTimeOffsetMinutes, c.offset);
        // A row without a source expects the whole provenance entry to be absent, not an entry
        // with empty fields. The continue keeps the dereferences below away from that empty
        // optional.
        if (!c.source) {
            EXPECT_FALSE(payload.provenance.captureTime.has_value());
            continue;
        }
        // ASSERT leaves the test here on failure; with EXPECT the next lines would dereference an
        // empty optional.
        ASSERT_TRUE(payload.provenance.captureTime);
        EXPECT_EQ(payload.provenance.captureTime->source, c.source);
        EXPECT_EQ(payload.provenance.captureTime->confidence, c.confidence);
        // List equality covers order as well, so the timestamp reason has to come before the
        // offset reason.
        EXPECT_EQ(payload.provenance.captureTime->rationale, c.rationale);
    }
}

// Normalizing and counting are separate steps: the first only tidies the text, the second decides
// whether it has minutes.
TEST(CaptureTime, OffsetsNormalizeAndCountMinutes) {
    // "+0530" gains its colon and then counts 5 * 60 + 30 = 330. "Z" and the unsigned "0100" pass
    // through unchanged but give no minutes. "+0x:30" gives 30, so hour digits that cannot be read
    // add nothing while the minutes still count. Blank and absent texts both normalize to none.
    const std::tuple<std::optional<QString>, std::optional<QString>, std::optional<qint64>> cases[] = {
        {QStringLiteral("+0530"), QStringLiteral("+05:30"), 330},
        {QStringLiteral("+05:30"), QStringLiteral("+05:30"), 330},
        {QStringLiteral("-08:00"), QStringLiteral("-08:00"), -480},
        {QStringLiteral("Z"), QStringLiteral("Z"), std::nullopt},
        {QStringLiteral("0100"), QStringLiteral("0100"), std::nullopt},
        {QStringLiteral("+0x:30"), QStringLiteral("+0x:30"), 30},
        {QStringLiteral(" "), std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& [input, normalized, minutes] : cases) {
        SCOPED_TRACE(input.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(X::normalizeOffset(input), normalized);
        // offsetMinutes needs a text, so it runs just for inputs that survive normalizing.
        if (normalized) {
            EXPECT_EQ(X::offsetMinutes(*normalized), minutes);
        }
    }
}

// A reference letter decides the sign and the stored number supplies the magnitude; a caller's
// place then replaces latitude, longitude and source.
TEST(Place, CoordinatesReadTheirReferencesAndTheOverrideWins) {
    struct Case {
        const char* name;
        QVariantMap gps;
        std::optional<ImageMetadataLocationOverride> place;
        std::optional<double> latitude;
        std::optional<double> longitude;
        std::optional<double> altitude;
        // Names where the pair of coordinates came from. Altitude alone, or longitude without a
        // readable latitude, keeps its value but gets no source.
        std::optional<QString> source;
    };
    const QString lat = QStringLiteral("Latitude"), latRef = QStringLiteral("LatitudeRef");
    const QString lon = QStringLiteral("Longitude"), lonRef = QStringLiteral("LongitudeRef");
    const QString alt = QStringLiteral("Altitude"), altRef = QStringLiteral("AltitudeRef");
    // The altitude is left empty on purpose for these rows: the override must not erase the 7.0
    // read from the image, and without a GPS block the altitude stays empty.
    const ImageMetadataLocationOverride chosen{
        1.5, 2.5, std::nullopt, QStringLiteral("user"), 1.0, {QStringLiteral("Chosen on the map")}};
    const QString gpsTag = QStringLiteral("exif:gps");
    // With "N", -40.7 becomes 40.7, and with "S", 40.7 becomes -40.7; with no letter the stored
    // sign is kept. Lists are degrees, minutes, seconds: 40 + 30/60 + 36/3600 = 40.51, and two
    // elements give 40.5. A list of one element is rejected. Altitude reference 1 means below sea
    // level and negates 12 to -12.
    const Case cases[] = {
        {"south",
         {{lat, 40.7}, {latRef, QStringLiteral("S")}, {lon, 3.0}},
         std::nullopt,
         -40.7,
         3.0,
         std::nullopt,
         gpsTag},
        {"north of a negative",
         {{lat, -40.7}, {latRef, QStringLiteral("N")}, {lon, 3.0}},
         std::nullopt,
         40.7,
         3.0,
         std::nullopt,
         gpsTag},
        {"no reference keeps the sign",
         {{lat, -40.7}, {lon, 3.0}},
         std::nullopt,
         -40.7,
         3.0,
         std::nullopt,
         gpsTag},
        {"lower-case west",
         {{lat, 1.0}, {lon, 3.0}, {lonRef, QStringLiteral("w")}},
         std::nullopt,
         1.0,
         -3.0,
         std::nullopt,
         gpsTag},
        {"degrees minutes seconds",
         {{lat, QVariantList{40, 30, 36}}, {lon, QVariantList{40, 30}}},
         std::nullopt,
         40.51,
         40.5,
         std::nullopt,
         gpsTag},
        {"one element",
         {{lat, QVariantList{40}}, {lon, 3.0}},
         std::nullopt,
         std::nullopt,
         3.0,
         std::nullopt,
         std::nullopt},
        {"text degrees",
         {{lat, QStringLiteral("12.25")}, {lon, QStringLiteral("+3")}},
         std::nullopt,
         12.25,
         3.0,
         std::nullopt,
         gpsTag},
        {"below sea level",
         {{alt, 12}, {altRef, 1}},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         -12.0,
         std::nullopt},
        {"above sea level",
         {{alt, 12}, {altRef, 0}},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         12.0,
         std::nullopt},
        {"override keeps the image's altitude",
         {{lat, 40.7}, {lon, 3.0}, {alt, 7}},
         chosen,
         1.5,
         2.5,
         7.0,
         QStringLiteral("user")},
        {"override without gps", {}, chosen, 1.5, 2.5, std::nullopt, QStringLiteral("user")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageProperties properties;
        // An empty map stands for an image with no GPS block at all, which is what the "override
        // without gps" row needs.
        if (!c.gps.isEmpty())
            properties.insert(QStringLiteral("{GPS}"), c.gps);
        X::CallerFields caller;
        caller.locationOverride = c.place;
        const auto payload = X::extract(properties, std::nullopt, UTType::jpeg(), caller);
        // Presence is asserted first so that the dereference under the next condition is valid. It
        // also catches a latitude that appears where none is expected.
        ASSERT_EQ(payload.normalized.gpsLatitude.has_value(), c.latitude.has_value());
        if (c.latitude) {
            // Minutes and seconds are added as fractions, so 40.51 may differ from the literal in
            // its last bits. The longitudes in the table, such as 40.5 and -3.0, are exact in
            // binary and are compared directly.
            EXPECT_NEAR(*payload.normalized.gpsLatitude, *c.latitude, 1e-12);
        }
        EXPECT_EQ(payload.normalized.gpsLongitude, c.longitude);
        EXPECT_EQ(payload.normalized.gpsAltitude, c.altitude);
        // A missing location entry is folded into "no source", which lets one column describe both
        // the GPS rows and the rows without a full pair.
        EXPECT_EQ(payload.provenance.location ? payload.provenance.location->source : std::nullopt, c.source);
    }
}

// These readers turn loosely typed property values into optionals: a value of the wrong shape
// gives nothing and does not fall back to zero or an empty text.
TEST(MetadataReaders, AcceptOnlyWhatEachReaderReads) {
    // A fractional number is cut toward zero, not rounded, while the text "12.5" further down is
    // refused outright.
    EXPECT_EQ(X::metadataInt(3.9), 3);
    EXPECT_EQ(X::metadataInt(QStringLiteral("+12")), 12);
    EXPECT_EQ(X::metadataInt(QStringLiteral("-12")), -12);
    // Number text is not trimmed first, so a leading space makes it unreadable, although a leading
    // plus sign is accepted.
    EXPECT_EQ(X::metadataInt(QStringLiteral(" 12")), std::nullopt);
    EXPECT_EQ(X::metadataInt(QStringLiteral("12.5")), std::nullopt);
    EXPECT_EQ(X::metadataInt(QStringLiteral("")), std::nullopt);
    EXPECT_EQ(X::metadataDouble(QStringLiteral("2.5e1")), 25.0);
    // Hexadecimal floating text is understood: 0x1p3 is 1 * 2^3 = 8, negated by the sign. A comma
    // is not a decimal separator and makes the text unreadable.
    EXPECT_EQ(X::metadataDouble(QStringLiteral("-0x1p3")), -8.0);
    EXPECT_EQ(X::metadataDouble(QStringLiteral("1,5")), std::nullopt);
    EXPECT_EQ(X::metadataString(QStringLiteral("  Canon \n")), QStringLiteral("Canon"));
    // Text that is blank after trimming counts as absent, which is why blank tags and blank file
    // names behave as if they had not been given.
    EXPECT_EQ(X::metadataString(QStringLiteral(" \t")), std::nullopt);
    EXPECT_EQ(X::metadataString(5), std::nullopt);
    // Words are matched without regard to the capital in "Yes", and numbers must be exactly 0 or
    // 1. A 2, as number or as text, is no answer and must not turn into true.
    const std::pair<QVariant, std::optional<bool>> bools[] = {
        {QStringLiteral("Yes"), true},
        {QStringLiteral("no"), false},
        {QStringLiteral("1"), true},
        {QStringLiteral("2"), std::nullopt},
        {1, true},
        {0.0, false},
        {2, std::nullopt},
        {true, true},
    };
    for (const auto& [value, expected] : bools)
        EXPECT_EQ(X::metadataBool(value), expected) << value.toString().toStdString();

    // The list handling for ISO is reached through extract, so this helper wraps the value in an
    // EXIF block and reads back the normalized field.
    const auto iso = [](QVariant value) {
        return X::extract(withExif({{QStringLiteral("ISOSpeedRatings"), value}}), std::nullopt,
                          UTType::jpeg())
            .normalized.iso;
    };
    // EXIF allows several ratings; the first is taken. An empty list gives no value, and a plain
    // number works without a list around it.
    EXPECT_EQ(iso(QVariantList{100, 200}), 100.0);
    EXPECT_EQ(iso(QVariantList{}), std::nullopt);
    EXPECT_EQ(iso(320), 320.0);
}

// The score is a running sum of weights, and each piece of evidence that counts adds its reason.
// The rows fix the weights, the order of the reasons and the yes or no that follows.
TEST(ScreenshotDetection, ScoresFollowTheEvidenceInOrder) {
    struct Case {
        const char* name;
        UTType type;
        std::optional<QString> filename;
        std::optional<qint64> width;
        std::optional<qint64> height;
        bool camera;
        std::optional<QString> software;
        bool isScreenshot;
        // Written as a sum in the order the evidence is listed, because adding doubles in another
        // order can change the last bits.
        double score;
        QStringList reasons;
    };
    // This wording stands for the 0.6 weight of a recognised name form. The next one is the weaker
    // 0.35 for a name that merely contains screenshot words, as in "screen shot.png".
    const QString pattern = QStringLiteral("Filename matches iOS screenshot pattern");
    const QString word = QStringLiteral("Filename indicates screenshot");
    const QString exact = QStringLiteral("Dimensions match common screenshot sizes");
    const QString scaled = QStringLiteral("Dimensions align with scaled iPhone screenshot sizes");
    const QString camera = QStringLiteral("Camera make/model present");
    const QString noCamera = QStringLiteral("No camera make/model present");
    const QString png = QStringLiteral("PNG format common for screenshots");
    const QString idWord = QStringLiteral("UTType identifier contains screenshot");
    // With the name pattern, 0.6 - 0.05 = 0.55 is still a screenshot, while a mere word with 0.35
    // + 0.1 + 0.05 = 0.5 is not. The camera photo has just the -0.05 and ends at 0, so the score
    // does not go negative. Sizes match in either orientation; 585 x 1266 is half of 1170 x 2532,
    // and 587 x 1264 is within two percent of that half. Exact sizes add 0.2, scaled ones 0.12.
    const Case cases[] = {
        {"phone screenshot",
         UTType::png(),
         QStringLiteral("Screenshot 2024-01-05 at 10.22.33.png"),
         1170,
         2532,
         false,
         std::nullopt,
         true,
         0.6 + 0.2 + 0.1 + 0.05,
         {pattern, exact, noCamera, png}},
        {"camera photo",
         UTType::jpeg(),
         QStringLiteral("IMG_0042.JPG"),
         4032,
         3024,
         true,
         std::nullopt,
         false,
         0,
         {camera}},
        {"pattern beats camera",
         UTType::jpeg(),
         QStringLiteral("screenshot_5.jpg"),
         std::nullopt,
         std::nullopt,
         true,
         std::nullopt,
         true,
         0.6 - 0.05,
         {pattern, camera}},
        {"word below its threshold",
         UTType::png(),
         QStringLiteral("my screen capture.png"),
         std::nullopt,
         std::nullopt,
         false,
         std::nullopt,
         false,
         0.35 + 0.1 + 0.05,
         {word, noCamera, png}},
        {"size alone",
         UTType::png(),
         std::nullopt,
         1170,
         2532,
         false,
         std::nullopt,
         false,
         0.2 + 0.1 + 0.05,
         {exact, noCamera, png}},
        {"size and a word",
         UTType::png(),
         QStringLiteral("screen shot.png"),
         1170,
         2532,
         false,
         std::nullopt,
         true,
         0.35 + 0.2 + 0.1 + 0.05,
         {word, exact, noCamera, png}},
        {"landscape",
         UTType::jpeg(),
         std::nullopt,
         2532,
         1170,
         false,
         std::nullopt,
         false,
         0.2 + 0.1,
         {exact, noCamera}},
        {"half size",
         UTType::jpeg(),
         std::nullopt,
         585,
         1266,
         false,
         std::nullopt,
         false,
         0.12 + 0.1,
         {scaled, noCamera}},
        {"within two percent",
         UTType::jpeg(),
         std::nullopt,
         587,
         1264,
         false,
         std::nullopt,
         false,
         0.12 + 0.1,
         {scaled, noCamera}},
        {"square", UTType::jpeg(), std::nullopt, 1000, 1000, false, std::nullopt, false, 0.1, {noCamera}},
        {"identifier word",
         UTType(QStringLiteral("com.example.screenshot-image")),
         std::nullopt,
         1170,
         2532,
         false,
         std::nullopt,
         true,
         0.3 + 0.2 + 0.1,
         {idWord, exact, noCamera}},
        {"ios software",
         UTType::jpeg(),
         std::nullopt,
         std::nullopt,
         std::nullopt,
         false,
         QStringLiteral("iOS 17.2"),
         false,
         0.1 + 0.05,
         {noCamera, QStringLiteral("Software tag indicates iOS")}},
        {"screenshot software",
         UTType::jpeg(),
         std::nullopt,
         std::nullopt,
         std::nullopt,
         false,
         QStringLiteral("Screenshot"),
         false,
         0.1 + 0.2,
         {noCamera, QStringLiteral("Software tag mentions screenshot")}},
        {"blank name",
         UTType::jpeg(),
         QStringLiteral("   "),
         std::nullopt,
         std::nullopt,
         false,
         std::nullopt,
         false,
         0.1,
         {noCamera}},
        {"uuid name",
         UTType::jpeg(),
         QStringLiteral("Screenshot_0A1B2C3D-0000-4000-8000-00000000ABCD.jpg"),
         std::nullopt,
         std::nullopt,
         false,
         std::nullopt,
         true,
         0.6 + 0.1,
         {pattern, noCamera}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A make alone counts as camera evidence, since the argument after it stays empty in all
        // rows.
        const std::optional<QString> make = c.camera ? std::optional(QStringLiteral("Apple")) : std::nullopt;
        const auto result = ScreenshotDetection::assessScreenshot(c.type, c.filename, c.width, c.height, make,
                                                                  std::nullopt, c.software);
        EXPECT_EQ(result.isScreenshot, c.isScreenshot);
        // Allows a few units in the last place between the literal sum and the computed one.
        EXPECT_DOUBLE_EQ(result.score, c.score);
        EXPECT_EQ(result.provenance.source, QStringLiteral("heuristic"));
        // The confidence repeats the score unchanged, even when the answer is no. It is the
        // strength of the screenshot evidence, not the certainty of the decision.
        EXPECT_EQ(result.provenance.confidence, result.score);
        EXPECT_EQ(result.provenance.rationale, c.reasons);
    }
    // The sum that lands on a threshold in decimal lands on or above it in doubles.
    const auto onThreshold = ScreenshotDetection::assessScreenshot(
        UTType(QStringLiteral("com.example.screenshot-image")), std::nullopt, 1170, 2532, std::nullopt,
        std::nullopt, std::nullopt);
    // The sum is 0.3 + 0.2 + 0.1. If changed weights or a changed order put it one step below 0.6,
    // a decision made with >= would flip, and the near comparison above would not notice.
    EXPECT_GE(onThreshold.score, 0.6);
}

// With no properties and no caller fields, the content type and the screenshot decision remain.
// Absent fields are left out of the text and not written as null.
TEST(MetadataWireForm, AMinimalPayloadIsWrittenByteForByte) {
    // The score comes from two weak hints, no camera and PNG: 0.1 + 0.05, which in doubles is
    // 0.15000000000000002. The text below carries those digits, so numbers are written so that
    // they read back exactly.
    const auto payload = X::extract(std::nullopt, std::nullopt, UTType::png());
    EXPECT_EQ(
        X::encodePayload(payload),
        QStringLiteral("{\"normalized\":{\"contentType\":\"public.png\",\"isScreenshot\":false,"
                       "\"screenshotConfidence\":0.15000000000000002},\"provenance\":{\"isScreenshot\":"
                       "{\"confidence\":0.15000000000000002,\"rationale\":[\"No camera make/model present\","
                       "\"PNG format common for screenshots\"],\"source\":\"heuristic\"}},"
                       "\"provenanceEnabled\":true,\"version\":1}"));
}

// Fields are filled by hand here, because the aim is the writer alone: sorted keys, number format
// and escaping. A new payload field needs a value here and its place in the expected text.
TEST(MetadataWireForm, EveryFieldSortedWithRawTextAsAString) {
    ImageMetadataPayload payload;
    // Raw metadata is itself JSON text, but it travels as one string. Its quotes come out escaped
    // in the expected form, and it does not become a nested object.
    payload.raw = QStringLiteral("{\"PixelWidth\":3024,\"{Exif}\":{\"FNumber\":1.8}}");
    auto& n = payload.normalized;
    n.originalFilename = QStringLiteral("IMG \"1\".heic");
    n.sourceType = QStringLiteral("share_sheet_image");
    n.sourceUrl = QStringLiteral("https://example.com/a?b=1");
    n.contentType = QStringLiteral("public.heic");
    n.fileSizeBytes = 1234567;
    n.pixelWidth = 3024;
    n.pixelHeight = 4032;
    n.orientation = 6;
    n.colorModel = QStringLiteral("RGB");
    n.depth = 8;
    n.hasAlpha = false;
    // A whole number is written without a decimal point, as 72, even in a field that can hold
    // 72.5.
    n.dpiWidth = 72;
    n.dpiHeight = 72.5;
    n.cameraMake = QStringLiteral("Apple");
    n.cameraModel = QStringLiteral("iPhone 15");
    n.lensModel = QStringLiteral("Main");
    n.software = QStringLiteral("17.2");
    n.exposureTime = 0.004;
    n.fNumber = 1.8;
    n.iso = 64;
    n.focalLength = 6.86;
    // Large whole numbers must come out in full and without an exponent. The writer also does not
    // check fields against each other: this instant is 10:22:33 UTC although the offset next to it
    // says -480.
    n.captureTimeMs = 1704450153000;
    n.captureTimeOffsetMinutes = -480;
    n.captureTimeOriginal = QStringLiteral("2024:01:05 10:22:33");
    n.captureTimeDigitized = QStringLiteral("2024:01:05 10:22:34");
    n.captureTimeTiff = QStringLiteral("2024:01:05 10:22:35");
    n.gpsLatitude = -40.51;
    // Small values do switch to an exponent, written with two digits as 1e-07.
    n.gpsLongitude = 1e-7;
    n.gpsAltitude = -12;
    n.gpsSpeed = 0.1;
    n.gpsImgDirection = 359.99;
    n.gpsTimestamp = QStringLiteral("10:22:33.00");
    n.gpsDateStamp = QStringLiteral("2024:01:05");
    n.isScreenshot = false;
    n.screenshotConfidence = 0;
    // An empty rationale is still written, as [], whereas provenance entries that were never set
    // are left out.
    payload.provenance.location = MetadataConfidence{QStringLiteral("exif:gps"), 0.9, QStringList{}};
    EXPECT_EQ(
        X::encodePayload(payload),
        QStringLiteral(
            "{\"normalized\":{\"cameraMake\":\"Apple\",\"cameraModel\":\"iPhone "
            "15\",\"captureTimeDigitized\":"
            "\"2024:01:05 10:22:34\",\"captureTimeMs\":1704450153000,\"captureTimeOffsetMinutes\":-480,"
            "\"captureTimeOriginal\":\"2024:01:05 10:22:33\",\"captureTimeTiff\":\"2024:01:05 10:22:35\","
            "\"colorModel\":\"RGB\",\"contentType\":\"public.heic\",\"depth\":8,\"dpiHeight\":72.5,"
            "\"dpiWidth\":72,"
            "\"exposureTime\":0.004,\"fNumber\":1.8,\"fileSizeBytes\":1234567,\"focalLength\":6.86,"
            "\"gpsAltitude\":-12,"
            "\"gpsDateStamp\":\"2024:01:05\",\"gpsImgDirection\":359.99,\"gpsLatitude\":-40.51,"
            "\"gpsLongitude\":1e-07,"
            "\"gpsSpeed\":0.1,\"gpsTimestamp\":\"10:22:33.00\",\"hasAlpha\":false,\"isScreenshot\":false,"
            "\"iso\":64,"
            "\"lensModel\":\"Main\",\"orientation\":6,\"originalFilename\":\"IMG "
            "\\\"1\\\".heic\",\"pixelHeight\":4032,"
            "\"pixelWidth\":3024,\"screenshotConfidence\":0,\"software\":\"17.2\",\"sourceType\":\"share_"
            "sheet_image\","
            "\"sourceUrl\":\"https://example.com/a?b=1\"},\"provenance\":{\"location\":{\"confidence\":0.9,"
            "\"rationale\":[],\"source\":\"exif:gps\"}},\"provenanceEnabled\":true,\"raw\":"
            "\"{\\\"PixelWidth\\\":3024,\\\"{Exif}\\\":{\\\"FNumber\\\":1.8}}\",\"version\":1}"));
    // And it reads back as the same payload.
    EXPECT_EQ(ImageMetadataPayload::fromJson(X::encodePayload(payload)->toUtf8()), payload);
}

// JSON has no form for NaN or infinity. One such value anywhere makes the encoder return nothing,
// not a text with that field dropped.
TEST(MetadataWireForm, ANumberThatIsNotFiniteLeavesNoTextAtAll) {
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        auto payload = X::extract(std::nullopt, std::nullopt, UTType::png());
        payload.normalized.gpsSpeed = bad;
        EXPECT_EQ(X::encodePayload(payload), std::nullopt);
        // Clearing the first bad value makes sure that the second failure comes from the
        // provenance number alone.
        payload.normalized.gpsSpeed.reset();
        payload.provenance.isScreenshot->confidence = bad;
        EXPECT_EQ(X::encodePayload(payload), std::nullopt);
    }
    // A stored number that reads as infinity reaches the payload and spoils it, as documented.
    const auto spoiled = X::extract(ImageProperties{{QStringLiteral("DPIWidth"), QStringLiteral("inf")}},
                                    std::nullopt, UTType::png());
    // The text "inf" is read as a number, so the infinity comes from the image's own properties
    // and not from a caller.
    EXPECT_EQ(X::encodePayload(spoiled), std::nullopt);
}

// Unlike the payload, this form keeps a fixed key order, latitude first, and does not sort. An
// empty altitude is omitted.
TEST(LocationOverride, EncodesWithoutAbsentAltitudeAndNeedsItsSource) {
    const ImageMetadataLocationOverride place{
        1.5, -2, std::nullopt, QStringLiteral("user"), 1, {QStringLiteral("Chosen")}};
    EXPECT_EQ(place.toJson(),
              QByteArray("{\"latitude\":1.5,\"longitude\":-2,\"source\":\"user\",\"confidence\":1,"
                         "\"rationale\":[\"Chosen\"]}"));
    EXPECT_EQ(ImageMetadataLocationOverride::fromJson(*place.toJson()), place);
    // The source is required, and leaving it out throws instead of reading as an empty text.
    EXPECT_THROW(ImageMetadataLocationOverride::fromJson(
                     "{\"latitude\":1.5,\"longitude\":-2,\"confidence\":1,\"rationale\":[]}"),
                 DecodingError);
    // An explicit null altitude reads the same as a missing one.
    EXPECT_EQ(ImageMetadataLocationOverride::fromJson(
                  "{\"latitude\":1,\"longitude\":2,\"altitude\":null,\"source\":\"s\",\"confidence\":1,"
                  "\"rationale\":[]}")
                  .altitude,
              std::nullopt);
}

// Runs the path from encoded bytes to payload, with caller fields on top of what the file says.
TEST(MetadataExtraction, ACameraPhotoFileFillsItsFields) {
    const QByteArray photo = fx::cameraPhotoJpeg({400, 300});
    X::CallerFields caller;
    // The spaces around the name are there to show that it is trimmed before it is stored.
    caller.filename = QStringLiteral("  IMG_0042.JPG ");
    caller.sourceType = RemmetSourceType::appPhotoCamera;
    caller.sourceUrl = QStringLiteral("file:///photos/IMG_0042.JPG");
    const auto payload = X::extract(photo, UTType::jpeg(), caller);
    const auto& n = payload.normalized;
    EXPECT_EQ(n.pixelWidth, 400);
    EXPECT_EQ(n.pixelHeight, 300);
    EXPECT_EQ(n.cameraMake, QStringLiteral("Canon"));
    EXPECT_EQ(n.cameraModel, QStringLiteral("EOS R6"));
    EXPECT_EQ(n.lensModel, QStringLiteral("RF 24-105mm"));
    EXPECT_EQ(n.exposureTime, 0.004);
    EXPECT_EQ(n.fNumber, 2.8);
    EXPECT_EQ(n.iso, 400.0);
    EXPECT_EQ(n.focalLength, 50.0);
    EXPECT_EQ(n.dpiWidth, 300.0);
    // The photo's own time is 10:22:33 at +01:00. Its TIFF date is a day later, so taking the
    // wrong source would show here.
    EXPECT_EQ(n.captureTimeMs, utcMs(2024, 1, 5, 9, 22, 33));
    EXPECT_EQ(n.captureTimeOffsetMinutes, 60);
    EXPECT_EQ(n.captureTimeTiff, QStringLiteral("2024:01:06 08:00:00"));
    ASSERT_TRUE(n.gpsLatitude && n.gpsLongitude);
    EXPECT_NEAR(*n.gpsLatitude, -40.51, 1e-9);
    // 73 degrees 59 minutes, negative for west.
    EXPECT_NEAR(*n.gpsLongitude, -(73 + 59 / 60.0), 1e-9);
    EXPECT_EQ(n.gpsAltitude, -12.0);
    EXPECT_EQ(n.originalFilename, QStringLiteral("IMG_0042.JPG"));
    EXPECT_EQ(n.sourceType, QStringLiteral("app_photo_camera"));
    EXPECT_EQ(n.sourceUrl, QStringLiteral("file:///photos/IMG_0042.JPG"));
    EXPECT_EQ(n.contentType, QStringLiteral("public.jpeg"));
    EXPECT_EQ(n.fileSizeBytes, photo.size());
    EXPECT_EQ(n.isScreenshot, false);
    ASSERT_TRUE(payload.raw);
    EXPECT_TRUE(payload.raw->startsWith(QStringLiteral("{\"ColorModel\":\"RGB\",\"DPIHeight\":300,")))
        << payload.raw->toStdString();
    // Raw keeps the stored pair, 12 with reference 1, while the normalized altitude above is
    // already -12.
    EXPECT_TRUE(payload.raw->contains(QStringLiteral("\"{GPS}\":{\"Altitude\":12,\"AltitudeRef\":1,")));

    const auto screenshot = X::extract(fx::screenshotPng(), UTType::png(),
                                       {QStringLiteral("Screenshot 2024-01-05 at 10.22.33.png"), {}, {}, {}});
    EXPECT_EQ(screenshot.normalized.isScreenshot, true);
    // Name pattern, exact size, no camera and PNG together: 0.6 + 0.2 + 0.1 + 0.05.
    EXPECT_DOUBLE_EQ(*screenshot.normalized.screenshotConfidence, 0.95);
    EXPECT_EQ(screenshot.normalized.hasAlpha, true);
}

// Undecodable bytes are not an error for extraction: the image fields stay empty, but name, source
// type and byte count are still reported.
TEST(MetadataExtraction, BytesThatAreNoImageKeepOnlyTheCallerFieldsAndTheDecision) {
    const auto payload =
        X::extract(QByteArray("not an image"), UTType::png(),
                   {QStringLiteral("screenshot_1.png"), {}, RemmetSourceType::screenshotUpload, {}});
    EXPECT_FALSE(payload.raw.has_value());
    EXPECT_FALSE(payload.normalized.pixelWidth.has_value());
    EXPECT_EQ(payload.normalized.fileSizeBytes, 12);
    EXPECT_EQ(payload.normalized.sourceType, QStringLiteral("screenshot_upload"));
    EXPECT_EQ(payload.normalized.isScreenshot, true);
    // The size weight is missing because no dimensions could be read. The name pattern, the absent
    // camera and the declared PNG type still count.
    EXPECT_DOUBLE_EQ(*payload.normalized.screenshotConfidence, 0.6 + 0.1 + 0.05);
}

} // namespace
} // namespace vesk
