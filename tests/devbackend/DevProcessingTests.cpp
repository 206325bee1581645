// The local rules that give an item its kind, title and summary.

#include "tools/devbackend/lib/DevProcessing.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>

namespace vesk::devbackend {
namespace {

// The title comes from the last path segment: "slow-bread-baking" gives "Slow bread baking",
// "report_2024.pdf" loses its extension, and "a%20b/" is decoded with its trailing slash ignored.
// With no path, the host takes its place, lowercased and then given a capital first letter. Text
// that is no link becomes its own title.
TEST(DevProcessingTest, ALinkIsNamedByItsPathOrElseItsHost) {
    const struct {
        QString url;
        QString title;
        QString summary;
        std::optional<QString> provider;
    } rows[] = {
        {QStringLiteral("https://www.example.org/guides/slow-bread-baking"),
         QStringLiteral("Slow bread baking"), QStringLiteral("A page on example.org"),
         QStringLiteral("example.org")},
        {QStringLiteral("https://example.com/files/report_2024.pdf"), QStringLiteral("Report 2024"),
         QStringLiteral("A page on example.com"), QStringLiteral("example.com")},
        {QStringLiteral("https://example.com/a%20b/"), QStringLiteral("A b"),
         QStringLiteral("A page on example.com"), QStringLiteral("example.com")},
        {QStringLiteral("https://News.Example.com"), QStringLiteral("News.example.com"),
         QStringLiteral("A page on news.example.com"), QStringLiteral("news.example.com")},
        {QStringLiteral("https://b\u00fccher.de/regal"), QStringLiteral("Regal"),
         QStringLiteral("A page on xn--bcher-kva.de"), QStringLiteral("xn--bcher-kva.de")},
        {QStringLiteral("not a link"), QStringLiteral("Not a link"), QStringLiteral("A saved link."),
         std::nullopt},
    };
    for (const auto& row : rows) {
        const ProcessingResult result = processing::forLink(row.url);
        // The checks are EXPECT, so one bad row doesn't hide the rows after it; the streamed URL
        // tells which row failed.
        EXPECT_EQ(result.kind, QStringLiteral("article")) << row.url.toStdString();
        EXPECT_EQ(result.title, row.title) << row.url.toStdString();
        EXPECT_EQ(result.summary, row.summary) << row.url.toStdString();
        EXPECT_EQ(result.contentProvider, row.provider) << row.url.toStdString();
    }
}

TEST(DevProcessingTest, MediaGiveTheirSizeAndDateOrSayTheyCannotBeRead) {
    // Deletes the directory and its files when it goes out of scope, so it has to outlive the loop
    // that reads them.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Returns the full path for use in the table. ASSERT_TRUE can't be used inside, as it needs a
    // function returning void. The file is closed, and so flushed, when the lambda returns.
    const auto write = [&dir](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::red);
    // Encoded in memory so that the same bytes can make both the dated and the plain file.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "JPEG"));
    const QString dated = write(QStringLiteral("dated.jpg"), jpeg);
    {
        // Only the copy on disk gets the date; the bytes in jpeg stay as they were, so plain.jpg
        // expects a summary without "taken". The inner scope releases the Exiv2 image before
        // forMedia opens the file.
        auto file = Exiv2::ImageFactory::open(dated.toStdString());
        file->readMetadata();
        file->exifData()["Exif.Photo.DateTimeOriginal"] = "2024:05:01 12:30:00";
        file->writeMetadata();
    }
    const struct {
        QString path;
        // Passed in by the caller, and it picks the fallback: unreadable bytes give "Image" under
        // image/png but "PDF" and kind "article" under application/pdf. A path that was never
        // written expects the same result as a corrupt image.
        QString contentType;
        QString kind;
        QString title;
        QString summary;
    } rows[] = {
        {dated, QStringLiteral("image/jpeg"), QStringLiteral("other"), QStringLiteral("Image 64 × 48"),
         QStringLiteral("64 × 48 pixels, taken 2024:05:01 12:30:00")},
        {write(QStringLiteral("plain.jpg"), jpeg), QStringLiteral("image/jpeg"), QStringLiteral("other"),
         QStringLiteral("Image 64 × 48"), QStringLiteral("64 × 48 pixels")},
        {write(QStringLiteral("junk.png"), QByteArray(100, 'z')), QStringLiteral("image/png"),
         QStringLiteral("other"), QStringLiteral("Image"),
         QStringLiteral("An image this backend cannot read.")},
        {write(QStringLiteral("junk.pdf"), QByteArrayLiteral("%PDF-1.4 nothing else")),
         QStringLiteral("application/pdf"), QStringLiteral("article"), QStringLiteral("PDF"),
         QStringLiteral("A PDF this backend cannot read.")},
        {dir.filePath(QStringLiteral("missing")), QStringLiteral("image/png"), QStringLiteral("other"),
         QStringLiteral("Image"), QStringLiteral("An image this backend cannot read.")},
    };
    for (const auto& row : rows) {
        const ProcessingResult result = processing::forMedia(row.path, row.contentType);
        EXPECT_EQ(result.kind, row.kind) << row.path.toStdString();
        EXPECT_EQ(result.title, row.title) << row.path.toStdString();
        EXPECT_EQ(result.summary, row.summary) << row.path.toStdString();
    }
}

} // namespace
} // namespace vesk::devbackend
