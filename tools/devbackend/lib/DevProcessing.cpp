/*
 * Derives a title, a summary and a kind from a saved link, a note or an uploaded file, without
 * fetching anything. Links and notes are handled as plain strings; for an upload, forMedia reads
 * the file and hands it to the PDF or the image reader. A file that cannot be read gives fixed
 * texts instead of an error. The functions share no state, so they can be called in any order.
 */
#include "tools/devbackend/lib/DevProcessing.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPdfDocument>
#include <QUrl>

#include <exiv2/exiv2.hpp>

namespace vesk::devbackend::processing {

namespace {

// Skips blank lines and collapses inner whitespace before cutting, so "\n  Hello   world" gives
// "Hello world". Text with nothing but whitespace gives an empty string, which callers replace
// with their own title.
QString firstLine(const QString& text, int limit) {
    for (const QString& line : text.split(u'\n')) {
        const QString trimmed = line.simplified();
        if (!trimmed.isEmpty()) {
            return trimmed.left(limit);
        }
    }
    return {};
}

// "2024:05:01 12:30:00" as the camera wrote it, or nothing.
std::optional<QString> captureDate(const QByteArray& bytes) {
    // Exiv2 throws on data it does not recognise, so the date is optional: any such failure only
    // leaves it out of the summary.
    try {
        auto image =
            Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()), bytes.size());
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        // The order counts, as the first key found wins. DateTimeOriginal is when the picture was
        // taken; DateTime can be a later change and serves as the fallback.
        for (const char* key : {"Exif.Photo.DateTimeOriginal", "Exif.Image.DateTime"}) {
            const auto it = exif.findKey(Exiv2::ExifKey(key));
            if (it != exif.end()) {
                return QString::fromStdString(it->toString());
            }
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

ProcessingResult forImage(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Takes the size without decoding the pixels. It is invalid for empty data and for formats the
    // reader does not know.
    const QSize size = reader.size();
    ProcessingResult result;
    result.kind = QStringLiteral("other");
    if (!size.isValid()) {
        result.title = QStringLiteral("Image");
        result.summary = QStringLiteral("An image this backend cannot read.");
        return result;
    }
    result.title = QStringLiteral("Image %1 × %2").arg(size.width()).arg(size.height());
    result.summary = QStringLiteral("%1 × %2 pixels").arg(size.width()).arg(size.height());
    if (const auto date = captureDate(bytes)) {
        result.summary += QStringLiteral(", taken %1").arg(*date);
    }
    return result;
}

ProcessingResult forPdf(const QString& filePath) {
    QPdfDocument document;
    const QPdfDocument::Error error = document.load(filePath);
    ProcessingResult result;
    result.kind = QStringLiteral("article");
    if (error != QPdfDocument::Error::None) {
        result.title = QStringLiteral("PDF");
        result.summary = QStringLiteral("A PDF this backend cannot read.");
        return result;
    }
    const int pages = document.pageCount();
    // Only the first page's text is read, and only if there is one.
    const QString text = pages > 0 ? document.getAllText(0).text() : QString();
    const QString title = document.metaData(QPdfDocument::MetaDataField::Title).toString().simplified();
    // The document's own title wins, then the first line with text, then the fixed word below.
    result.title = !title.isEmpty() ? title : firstLine(text, 120);
    if (result.title.isEmpty()) {
        result.title = QStringLiteral("PDF");
    }
    result.summary = (pages == 1 ? QStringLiteral("1 page") : QStringLiteral("%1 pages").arg(pages));
    const QString excerpt = text.simplified().left(200);
    if (!excerpt.isEmpty()) {
        result.summary += QStringLiteral(": ") + excerpt;
    }
    return result;
}

} // namespace

ProcessingResult forLink(const QString& url) {
    // Strict parsing leaves a malformed address empty, so host and path are empty too; the title
    // then falls back to the raw text and the summary to "A saved link."
    const QUrl parsed(url, QUrl::StrictMode);
    ProcessingResult result;
    result.kind = QStringLiteral("article");
    // The ASCII form: it also names the provider, a field name on the wire.
    const QString host = parsed.host(QUrl::FullyEncoded).toLower();
    const QString bareHost = host.startsWith(QStringLiteral("www.")) ? host.mid(4) : host;
    const QStringList segments = parsed.path().split(u'/', Qt::SkipEmptyParts);
    QString last = segments.isEmpty() ? QString() : QUrl::fromPercentEncoding(segments.last().toUtf8());
    last.replace(u'-', u' ').replace(u'_', u' ');
    // Cuts a file extension: "my-first_post.html" has become "my first post.html" and ends as "my
    // first post". A dot in first place is kept, since cutting there would leave nothing.
    if (const qsizetype dot = last.lastIndexOf(u'.'); dot > 0) {
        last.truncate(dot);
    }
    last = last.simplified();
    result.title = last.isEmpty() ? (bareHost.isEmpty() ? url.left(120) : bareHost) : last.left(120);
    // An empty url leaves the title empty, and then there is no first character to change.
    if (!result.title.isEmpty()) {
        result.title[0] = result.title[0].toUpper();
    }
    result.summary =
        bareHost.isEmpty() ? QStringLiteral("A saved link.") : QStringLiteral("A page on %1").arg(bareHost);
    if (!bareHost.isEmpty()) {
        result.contentProvider = bareHost;
    }
    return result;
}

ProcessingResult forText(const QString& text) {
    ProcessingResult result;
    result.kind = QStringLiteral("other");
    result.title = firstLine(text, 80);
    if (result.title.isEmpty()) {
        result.title = QStringLiteral("Note");
    }
    result.summary = text.simplified().left(200);
    return result;
}

ProcessingResult forMedia(const QString& filePath, const QString& contentType) {
    QFile file(filePath);
    // A file that cannot be opened counts as empty and, unless it was declared a PDF, ends as an
    // unreadable image.
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // Either sign is enough, so a PDF uploaded under another type is still read as one.
    if (contentType == u"application/pdf" || bytes.startsWith("%PDF-")) {
        return forPdf(filePath);
    }
    return forImage(bytes);
}

} // namespace vesk::devbackend::processing
