// Image preparation over the payload builder, and PDF pages rendered to JPEG.

#include "VeskMac/capture/ContentTypes.h"
#include "VeskMac/capture/ImagePreparer.h"
#include "VeskMac/capture/PDFPageRenderer.h"

#include "tests/VeskAPI/uploads/ImageFixtures.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>

namespace vesk {
namespace {

QByteArray pngBytes(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so it is filled before it is saved.
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A camera's EXIF: its make, and a quarter turn stored with the picture.
QList<test::fixtures::ExifTag> cameraTurnedAQuarter() {
    return {{QStringLiteral("Exif.Image.Make"), QStringLiteral("Ascii"), QStringLiteral("Acme")},
            {QStringLiteral("Exif.Image.Orientation"), QStringLiteral("Short"), QStringLiteral("6")}};
}

// A failed assertion here returns from this helper only, and the calling test carries on. The file
// is closed on return, so its bytes are on disk before the caller reads them.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A PDF whose pages have the given sizes in points; each page is left blank.
void writePdf(const QString& path, const QList<QSizeF>& pages, const QString& title = {}) {
    QPdfWriter writer(path);
    writer.setTitle(title);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // The painter opens the first page when it is constructed, so that page's size has to be set
    // before it. The list must hold at least one size.
    writer.setPageSize(QPageSize(pages.first(), QPageSize::Point));
    QPainter painter(&writer);
    // Starts at 1 because the first page is already open. A new size takes effect with the next
    // `newPage`, so it is set just before it.
    for (qsizetype i = 1; i < pages.size(); ++i) {
        writer.setPageSize(QPageSize(pages[i], QPageSize::Point));
        writer.newPage();
    }
}

// A hand-written PDF with one page of the given media box.
QByteArray pdfWithMediaBox(const char* box, bool withPage = true) {
    // Without a page the tree is empty, but object 3 is still written and simply not referred to,
    // so the cross-reference table keeps its four entries in both variants.
    const QByteArray kids = withPage ? "[3 0 R]" : "[]";
    const QByteArray count = withPage ? "1" : "0";
    QByteArray pdf = "%PDF-1.4\n";
    QList<int> offsets;
    // Each offset is taken just before its object is appended, which makes it the byte where that
    // object starts. The first is 9, the length of the header line with its newline.
    offsets << pdf.size();
    pdf += "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
    offsets << pdf.size();
    pdf += "2 0 obj << /Type /Pages /Kids " + kids + " /Count " + count + " >> endobj\n";
    offsets << pdf.size();
    pdf += QByteArray("3 0 obj << /Type /Page /Parent 2 0 R /MediaBox ") + box + " >> endobj\n";
    // Noted before the table is appended, since the trailer must give the byte at which the table
    // starts.
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 4\n0000000000 65535 f \n";
    // PDF readers expect entries of exactly 20 bytes, hence the padding to ten digits and the
    // blank before the newline: offset 9 becomes 0000000009 00000 n.
    for (int offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer << /Size 4 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Bytes that do not decode give a null image, which then fails the callers' size checks.
QImage decode(const QByteArray& jpeg) {
    return QImage::fromData(jpeg, "JPEG");
}

// The error a rendering ends in; none when it renders.
std::optional<PDFRenderError::Case> renderError(const PDFPageRenderer& renderer, const QString& file) {
    // Only rendering errors become a value. An exception of another type leaves the helper and
    // fails the test.
    try {
        renderer.render(file);
    } catch (const PDFRenderError& error) {
        return error.kind();
    }
    return std::nullopt;
}

class PreparationTest : public testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
};

// Bytes keep the type they were declared with, even though these are no WebP at all: the content
// is not examined. A file gets its type from the extension in its name, in upper or lower case,
// and without an extension it is a generic image.
TEST_F(PreparationTest, AssetSourceKeepsTheTypeOfBytesAndTypesFilesByName) {
    const auto [data, dataType] =
        ImagePreparer::assetSource(DropImageSource::data("bytes", UTType(contentTypes::webp())));
    EXPECT_EQ(data.kind(), ImageAssetSource::Kind::data);
    EXPECT_EQ(dataType, UTType(contentTypes::webp()));
    EXPECT_EQ(ImagePreparer::assetSource(DropImageSource::file(QStringLiteral("/x/a.PNG"))).second,
              UTType(contentTypes::png()));
    EXPECT_EQ(ImagePreparer::assetSource(DropImageSource::file(QStringLiteral("/x/noextension"))).second,
              UTType::image());
}

TEST_F(PreparationTest, DroppedImageBecomesABoundedJpegWithItsSourceInTheMetadata) {
    // The longer side comes down to the maximum and the other follows: 2048 / 4000 is 0.512, so
    // 4000 x 1000 becomes 2048 x 512.
    writeFile(path("wide.png"), pngBytes(QSize(4000, 1000), Qt::red));
    const PreparedImage prepared = ImagePreparer(2048).prepare(
        DroppedImage{DropImageSource::file(path("wide.png")), QStringLiteral("wide.png"),
                     Url::parse(QStringLiteral("https://x.example/wide.png"))});
    EXPECT_EQ(prepared.contentType, UTType::jpeg());
    EXPECT_EQ(decode(prepared.data).size(), QSize(2048, 512));
    ASSERT_TRUE(prepared.metadataJSON);
    EXPECT_TRUE(prepared.metadataJSON->contains(QStringLiteral("https://x.example/wide.png")));
    EXPECT_TRUE(prepared.metadataJSON->contains(QStringLiteral("share_sheet_image")));
}

TEST_F(PreparationTest, EveryImageFormatTheDropTargetTakesBecomesAnUprightBoundedJpeg) {
    namespace fx = test::fixtures;
    // Stored 800 x 400: red | green over blue | white, a quarter turn stored with it; upright
    // the left column is blue over white and the right red over green.
    const QImage stored = fx::quadrants({800, 400});
    const QList<fx::ExifTag> camera = cameraTurnedAQuarter();
    struct Case {
        const char* name;
        QByteArray bytes;
        QString type;
        bool hasExif;
    };
    // The turn is recorded in different places: in EXIF alone for TIFF and WebP, in both container
    // and EXIF for the HEIC, and in the container alone for the AV1 file. Turning the HEIC once
    // for each record would leave it the wrong way up.
    const Case cases[] = {
        {"photo.tiff", fx::withExif(fx::tiff(stored), camera), contentTypes::tiff(), true},
        {"photo.webp", fx::withExif(fx::webp(stored, 95), camera), contentTypes::webp(), true},
        // A phone's HEIC: the container turns the image and its EXIF item says so too.
        {"photo.heic", fx::heif(stored, fx::HeifCodec::hevc, 6, camera), contentTypes::heic(), true},
        // A HEIF of the other codec, turned by its container alone.
        {"photo.heif", fx::heif(stored, fx::HeifCodec::av1, 6), contentTypes::heif(), false},
    };
    for (const Case& c : cases) {
        writeFile(path(c.name), c.bytes);
        // Each picture goes in both as a path and as bytes with a declared type, and both must
        // give the same result.
        for (const bool asFile : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (asFile ? " file" : " bytes"));
            const DropImageSource source =
                asFile ? DropImageSource::file(path(c.name)) : DropImageSource::data(c.bytes, UTType(c.type));
            const PreparedImage prepared =
                ImagePreparer(400).prepare(DroppedImage{source, QString::fromLatin1(c.name), std::nullopt});
            EXPECT_EQ(prepared.contentType, UTType::jpeg());
            const QImage image = decode(prepared.data);
            // Upright, the picture is 400 x 800, and a maximum of 400 halves it. Without the turn
            // it would be 400 x 200. This stops the test before pixels outside the image are read.
            ASSERT_EQ(image.size(), QSize(200, 400));
            // Lossy coding shifts colours, so each channel may be off by less than 60. That still
            // tells the four colours apart, because they differ by 255 in at least one channel.
            const auto near = [&](int x, int y, QColor expected) {
                const QColor got = image.pixelColor(x, y);
                return std::abs(got.red() - expected.red()) < 60 &&
                       std::abs(got.green() - expected.green()) < 60 &&
                       std::abs(got.blue() - expected.blue()) < 60;
            };
            // Each quadrant is now 100 x 200, and the points lie at least 25 pixels inside theirs,
            // away from the colours blurring at the borders. A clockwise quarter turn brings the
            // stored lower left, blue, to the upper left and the stored upper left, red, to the
            // upper right.
            EXPECT_TRUE(near(25, 50, Qt::blue));
            EXPECT_TRUE(near(175, 50, Qt::red));
            EXPECT_TRUE(near(25, 350, Qt::white));
            EXPECT_TRUE(near(175, 350, Qt::green));

            ASSERT_TRUE(prepared.metadataJSON);
            // The normalized metadata describes the picture as it was dropped, so it names the
            // original type and size and not those of the JPEG.
            const QJsonObject normalized = QJsonDocument::fromJson(prepared.metadataJSON->toUtf8())
                                               .object()
                                               .value(QStringLiteral("normalized"))
                                               .toObject();
            EXPECT_EQ(normalized.value(QStringLiteral("contentType")).toString(), c.type);
            EXPECT_EQ(normalized.value(QStringLiteral("originalFilename")).toString(),
                      QString::fromLatin1(c.name));
            // Only the longer side is compared, so it does not matter whether the dimensions are
            // given as stored or upright.
            const int longer = std::max(normalized.value(QStringLiteral("pixelWidth")).toInt(),
                                        normalized.value(QStringLiteral("pixelHeight")).toInt());
            EXPECT_EQ(longer, 800);
            if (c.hasExif) {
                EXPECT_EQ(normalized.value(QStringLiteral("cameraMake")).toString(), QStringLiteral("Acme"));
                EXPECT_EQ(normalized.value(QStringLiteral("orientation")).toInt(), 6);
            } else {
                // This file was built without EXIF, so no make may turn up.
                EXPECT_FALSE(normalized.contains(QStringLiteral("cameraMake")));
            }
        }
    }
}

// A file the drop already read is prepared from those bytes: the same JPEG, type and metadata
// as from the file itself, and the same failure for what is no image.
TEST_F(PreparationTest, AFileReadAheadIsPreparedAsTheFileItself) {
    namespace fx = test::fixtures;
    const QImage stored = fx::quadrants({800, 400});
    const QList<fx::ExifTag> camera = cameraTurnedAQuarter();
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"photo.tiff", fx::withExif(fx::tiff(stored), camera)},
        {"photo.heic", fx::heif(stored, fx::HeifCodec::hevc, 6, camera)},
        // Typed by its name, which says nothing: a generic image either way.
        {"no-extension", pngBytes(QSize(300, 100), Qt::red)},
        {"fake.png", "not an image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path(c.name), c.bytes);
        const DroppedImage image{DropImageSource::file(path(c.name)), QString::fromLatin1(c.name),
                                 Url::parse(QStringLiteral("https://x.example/p"))};
        const ImagePreparer preparer(400);
        // The run from the file sets what is expected. If it throws, this stays empty and the run
        // from the bytes has to throw too, though the two errors are not compared.
        std::optional<PreparedImage> fromFile;
        try {
            fromFile = preparer.prepare(image);
        } catch (...) {
        }
        if (!fromFile) {
            EXPECT_ANY_THROW(preparer.prepare(image, c.bytes));
            continue;
        }
        EXPECT_EQ(preparer.prepare(image, c.bytes), *fromFile);
    }
}

// Three ways to be unreadable: text under an image name, a path with no file, and a file that
// starts as a PNG but holds only zeros after that.
TEST_F(PreparationTest, ImagesThatCannotBeReadFailAndAHugeSparseFileFailsQuickly) {
    writeFile(path("fake.png"), "not an image");
    EXPECT_ANY_THROW(ImagePreparer().prepare(DroppedImage{DropImageSource::file(path("fake.png")), {}, {}}));
    EXPECT_ANY_THROW(
        ImagePreparer().prepare(DroppedImage{DropImageSource::file(path("missing.png")), {}, {}}));
    {
        QFile file(path("huge.png"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The eight bytes of the PNG signature, so the file cannot be turned away as some other
        // format by its first bytes.
        file.write("\x89PNG\r\n\x1a\n");
        // Growing the file this way writes no data, so on a file system with sparse files it takes
        // almost no space. The cast comes before the shift because 2 << 30 does not fit a 32-bit
        // int.
        ASSERT_TRUE(file.resize(qint64(2) << 30));
    }
    EXPECT_ANY_THROW(ImagePreparer().prepare(DroppedImage{DropImageSource::file(path("huge.png")), {}, {}}));
}

TEST_F(PreparationTest, PdfPagesScaleTheirLongerSideToTheMaximum) {
    writePdf(path("letter.pdf"), {QSizeF(612, 792)});
    writePdf(path("wide.pdf"), {QSizeF(100, 50)});
    const PDFPageRenderer renderer;
    const RenderedPDF letter = renderer.render(path("letter.pdf"));
    ASSERT_EQ(letter.pages.size(), 1);
    EXPECT_EQ(letter.pageCount, 1);
    const QImage page = decode(letter.pages[0]);
    // 612 x 2048 / 792 is about 1582.5, which comes out as 1583.
    EXPECT_EQ(page.size(), QSize(1583, 2048));
    // Nothing was drawn: the transparent page comes out white.
    EXPECT_GE(qGray(page.pixel(10, 10)), 250);
    // A second sample near the opposite corner, so that a page painted only in part would show.
    // The limit is 250 and not 255 because JPEG may shift white a little.
    EXPECT_GE(qGray(page.pixel(1500, 2000)), 250);
    // Small pages are enlarged as well: 100 x 50 points grow by 20.48.
    EXPECT_EQ(decode(renderer.render(path("wide.pdf")).pages[0]).size(), QSize(2048, 1024));
}

// Blanks around a title are trimmed. A title with nothing left after that counts as none, just
// like a document without one.
TEST_F(PreparationTest, TheDocumentsOwnTitleComesWithItsPages) {
    const struct {
        const char* name;
        QString written;
        std::optional<QString> read;
    } cases[] = {
        {"titled", QStringLiteral("Autumn menu"), QStringLiteral("Autumn menu")},
        {"with blanks around", QStringLiteral("  Autumn menu "), QStringLiteral("Autumn menu")},
        {"blank", QStringLiteral("   "), std::nullopt},
        {"untitled", QString(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writePdf(path("titled.pdf"), {QSizeF(100, 100)}, c.written);
        // A maximum side of 64 keeps the pages tiny, since only the title matters here.
        EXPECT_EQ(PDFPageRenderer(30, 64, 0.8).render(path("titled.pdf")).title, c.read);
    }
}

TEST_F(PreparationTest, LongDocumentsAreCutAtTheMaximumInPageOrder) {
    // All pages are 200 wide and at most 59 high, so with a maximum of 200 the scale is 1 and page
    // i comes out exactly 20 + i high. A skipped or swapped page would show in its height.
    QList<QSizeF> sizes;
    for (int i = 0; i < 40; ++i)
        sizes.append(QSizeF(200, 20 + i)); // heights tell the pages apart
    writePdf(path("long.pdf"), sizes);
    const RenderedPDF rendered = PDFPageRenderer(30, 200, 0.8).render(path("long.pdf"));
    // The count is the document's own, 40, although only 30 pages were rendered, so a caller can
    // tell that the document was cut.
    EXPECT_EQ(rendered.pageCount, 40);
    ASSERT_EQ(rendered.pages.size(), 30);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(decode(rendered.pages[i]).size(), QSize(200, 20 + i)) << i;
}

TEST_F(PreparationTest, BrokenDocumentsEndInTheirErrors) {
    writeFile(path("text.pdf"), "hello, not a PDF");
    writeFile(path("zero.pdf"), pdfWithMediaBox("[0 0 0 0]"));
    // The media box is a normal one, so the error can only come from the missing page.
    writeFile(path("empty.pdf"), pdfWithMediaBox("[0 0 612 792]", false));
    const auto errorOf = [](const QString& file) { return renderError(PDFPageRenderer(), file); };
    EXPECT_EQ(errorOf(path("text.pdf")), PDFRenderError::Case::unreadable);
    EXPECT_EQ(errorOf(path("missing.pdf")), PDFRenderError::Case::unreadable);
    // The PDF engine reads a degenerate media box as a letter page, so it still renders.
    EXPECT_EQ(errorOf(path("zero.pdf")), std::nullopt);
    EXPECT_EQ(errorOf(path("empty.pdf")), PDFRenderError::Case::empty);
}

TEST_F(PreparationTest, ADocumentPastTheSizeLimitIsRefusedBeforeItIsOpened) {
    // A real page followed by 2 GiB of nothing (sparse on disk): the engine would search it all.
    writePdf(path("huge.pdf"), {QSizeF(612, 792)});
    {
        QFile file(path("huge.pdf"));
        // Opening for writing alone would truncate the file and lose the page just written.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(qint64(2) << 30));
    }
    EXPECT_EQ(renderError(PDFPageRenderer(), path("huge.pdf")), PDFRenderError::Case::tooLarge);

    // The limit is a size the file may have.
    writePdf(path("small.pdf"), {QSizeF(100, 100)});
    // Taken from the file on disk, as the length of a generated PDF is not known beforehand. A
    // limit equal to the size lets the file through, and one byte less refuses it.
    const qint64 size = QFileInfo(path("small.pdf")).size();
    EXPECT_EQ(renderError(PDFPageRenderer(30, 64, 0.8, size), path("small.pdf")), std::nullopt);
    EXPECT_EQ(renderError(PDFPageRenderer(30, 64, 0.8, size - 1), path("small.pdf")),
              PDFRenderError::Case::tooLarge);
}

TEST_F(PreparationTest, ACancelledRenderingThrowsCancellation) {
    writePdf(path("two.pdf"), {QSizeF(100, 100), QSizeF(100, 100)});
    CancellationSource source;
    // Cancelled before the rendering starts, so the token is already set at the first check and
    // the call has to throw instead of returning pages.
    source.cancel();
    EXPECT_THROW(PDFPageRenderer(30, 64).render(path("two.pdf"), source.token()), CancellationError);
}

TEST(PDFPageSizeTest, PagesWithoutAUsableSizeHaveNoPixelSize) {
    struct Case {
        QSizeF points;
        std::optional<QSize> pixels;
    };
    // NaN compares false with everything, so a test for zero or less does not catch it, and an
    // infinite side gives no usable scale. Both need a check of their own.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // One zero side is still usable when the other is positive: 0 x 792 scales to 0 x 2048 and the
    // width is raised to 1. When both sides are zero or negative, or either is not finite, there
    // is no size.
    for (const Case& c :
         {Case{{612, 792}, QSize(1583, 2048)}, Case{{100, 50}, QSize(2048, 1024)},
          Case{{0, 792}, QSize(1, 2048)}, Case{{0, 0}, std::nullopt}, Case{{-5, -5}, std::nullopt},
          Case{{nan, nan}, std::nullopt}, Case{{inf, 10}, std::nullopt}, Case{{nan, 10}, std::nullopt}}) {
        EXPECT_EQ(PDFPageRenderer().pixelSize(c.points), c.pixels)
            << c.points.width() << "x" << c.points.height();
    }
}

} // namespace
} // namespace vesk
