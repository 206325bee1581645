/*
 * Converts a MIME bundle from a drag or the clipboard into ordered pasteboard items that own their
 * data. The payloads are decoded to text first, then URIs and titled links are pulled out, and
 * finally the formats are walked in the source's order to build the first item. That item carries
 * the whole bundle, including text and image bytes, while each further URI becomes a small item of
 * its own. Order matters throughout, because later readers take the first type that suits them.
 */
#include "VeskMac/capture/DropPasteboard.h"

#include "VeskMac/capture/ContentTypes.h"

#include <QClipboard>
#include <QMimeData>
#include <QStringDecoder>
#include <QUrl>

namespace vesk {

FilePromiseReceiver::~FilePromiseReceiver() = default;

// None means the type is absent; a string that is present but empty comes back as an empty string.
std::optional<QString> PasteboardItem::string(const QString& type) const {
    const auto it = strings.constFind(type);
    if (it == strings.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QByteArray> PasteboardItem::dataFor(const QString& type) const {
    const auto it = data.constFind(type);
    if (it == data.constEnd())
        return std::nullopt;
    return *it;
}

QString decodeMimeText(const QByteArray& bytes) {
    if (bytes.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(bytes[0]);
        const auto b1 = static_cast<unsigned char>(bytes[1]);
        // The mark itself is cut off with mid(2), so it does not end up as an invisible first
        // character that would spoil URL parsing.
        if (b0 == 0xFF && b1 == 0xFE)
            return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
        if (b0 == 0xFE && b1 == 0xFF)
            return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    }
    // Without a mark, a NUL byte in an even-sized payload is taken as little-endian UTF-16: the
    // four bytes 'h' 0 't' 0 become "ht". An odd size cannot be whole UTF-16 units, so it falls
    // through to UTF-8.
    if (bytes.contains('\0') && bytes.size() % 2 == 0) {
        QString text = QStringDecoder(QStringDecoder::Utf16LE).decode(bytes);
        // A terminating NUL would otherwise stay in the text and break comparisons between URLs.
        while (text.endsWith(QChar(u'\0')))
            text.chop(1);
        return text;
    }
    return QString::fromUtf8(bytes);
}

namespace {

// The lines of a text/uri-list, comments and blanks left out (RFC 2483).
QStringList uriListEntries(const QByteArray& bytes) {
    QStringList uris;
    const QString text = decodeMimeText(bytes);
    for (QStringView line : QStringView(text).split(u'\n')) {
        // Splitting is on line feeds alone, so trimming also removes the carriage return of CRLF
        // line ends.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        uris.append(line.toString());
    }
    return uris;
}

struct TitledUrl {
    QString url;
    std::optional<QString> title;
};

// text/x-moz-url and _NETSCAPE_URL: lines of URL, then title, repeated.
QList<TitledUrl> titledUrls(const QByteArray& bytes) {
    QList<TitledUrl> result;
    const QStringList lines = decodeMimeText(bytes).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); i += 2) {
        const QString url = lines[i].trimmed();
        if (url.isEmpty())
            continue;
        std::optional<QString> title;
        if (i + 1 < lines.size() && !lines[i + 1].trimmed().isEmpty())
            title = lines[i + 1].trimmed();
        result.append({url, title});
    }
    return result;
}

bool isFileUri(const QString& uri) {
    return uri.startsWith(u"file:", Qt::CaseInsensitive);
}

// Several formats can map to one identifier, such as text/plain and text/plain;charset=utf-8. The
// type keeps the position where it was first seen.
void appendType(PasteboardItem& item, const QString& type) {
    if (!item.types.contains(type))
        item.types.append(type);
}

// One more URI of a text/uri-list, as an item of its own.
PasteboardItem uriItem(const QString& uri, const QList<TitledUrl>& titles) {
    PasteboardItem item;
    if (isFileUri(uri)) {
        item.types = {contentTypes::fileURL()};
        item.strings.insert(contentTypes::fileURL(), uri);
        return item;
    }
    // Any scheme other than file is stored as a link here; whether it is a web link is decided
    // when the entry is read.
    item.types = {contentTypes::url()};
    item.strings.insert(contentTypes::url(), uri);
    for (const TitledUrl& titled : titles) {
        // Titles are matched by the exact URL string, so another spelling of the same address
        // stays untitled. An entry without a title is passed over in case a later one has it.
        if (titled.url == uri && titled.title) {
            item.types.append(contentTypes::urlName());
            item.strings.insert(contentTypes::urlName(), *titled.title);
            break;
        }
    }
    return item;
}

} // namespace

DropPasteboard DropPasteboard::fromMimeData(const QMimeData& mimeData) {
    const QStringList formats = mimeData.formats();
    if (formats.isEmpty())
        return DropPasteboard();

    const QString uriListFormat = QStringLiteral("text/uri-list");
    const QStringList uris =
        formats.contains(uriListFormat) ? uriListEntries(mimeData.data(uriListFormat)) : QStringList();
    QList<TitledUrl> titles;
    for (const QString& format : {QStringLiteral("text/x-moz-url"), QStringLiteral("_NETSCAPE_URL")}) {
        if (formats.contains(format))
            titles.append(titledUrls(mimeData.data(format)));
    }

    // The first item holds the whole bundle; the first URI (or the first titled URL) is its link.
    PasteboardItem first;
    // The URI list takes precedence; titled links supply the URL only when the list is missing or
    // has no usable entries.
    std::optional<QString> firstUrl = uris.isEmpty() ? std::nullopt : std::optional<QString>(uris.first());
    if (!firstUrl && !titles.isEmpty())
        firstUrl = titles.first().url;
    // Types are appended in the order of the formats, which keeps the source's own preference. The
    // link and plain text strings are filled in after the loop, since several formats may announce
    // the same one.
    for (const QString& format : formats) {
        if (format == uriListFormat) {
            if (firstUrl)
                appendType(first, isFileUri(*firstUrl) ? contentTypes::fileURL() : contentTypes::url());
        } else if (format == u"text/x-moz-url" || format == u"_NETSCAPE_URL") {
            if (firstUrl && !isFileUri(*firstUrl))
                appendType(first, contentTypes::url());
            for (const TitledUrl& titled : titles) {
                if (titled.url == firstUrl && titled.title) {
                    appendType(first, contentTypes::urlName());
                    first.strings.insert(contentTypes::urlName(), *titled.title);
                    break;
                }
            }
        } else if (format.startsWith(u"text/plain")) {
            appendType(first, contentTypes::plainText());
        } else {
            const QString type = contentTypes::identifierForMimeType(format);
            appendType(first, type);
            // Bytes are copied for image types alone, and the first format that maps to a type
            // supplies them. Other formats leave just their type identifier, enough to report what
            // was dropped.
            if (contentTypes::conformsToImage(type) && !first.data.contains(type))
                first.data.insert(type, mimeData.data(format));
        }
    }
    if (firstUrl)
        first.strings.insert(isFileUri(*firstUrl) ? contentTypes::fileURL() : contentTypes::url(), *firstUrl);
    // Not QMimeData::hasText(): that also answers for a bare uri-list.
    if (formats.contains(QStringLiteral("text/plain"))) {
        first.strings.insert(contentTypes::plainText(), mimeData.text());
    } else {
        // Some sources offer plain text only with a parameter, such as text/plain;charset=utf-8.
        // The first such format is used, and its bytes are decoded here.
        for (const QString& format : formats) {
            if (format.startsWith(u"text/plain")) {
                first.strings.insert(contentTypes::plainText(), decodeMimeText(mimeData.data(format)));
                break;
            }
        }
    }

    QList<PasteboardItem> items{first};
    // Starts at 1 because the first URI already belongs to the bundle's item. Three URIs give
    // three items; a bundle with no URIs still gives one.
    for (qsizetype i = 1; i < uris.size(); ++i)
        items.append(uriItem(uris[i], titles));
    return DropPasteboard(std::move(items));
}

DropPasteboard DropPasteboard::fromClipboard(const QClipboard& clipboard) {
    // Reads the ordinary copy-and-paste clipboard, not the X11 mouse selection. The clipboard owns
    // the returned object, so its content is copied out at once.
    const QMimeData* mimeData = clipboard.mimeData(QClipboard::Clipboard);
    if (!mimeData)
        return DropPasteboard();
    return fromMimeData(*mimeData);
}

QStringList DropPasteboard::typeIdentifiers() const {
    QStringList types;
    for (const PasteboardItem& item : m_items) {
        for (const QString& type : item.types) {
            if (!types.contains(type))
                types.append(type);
        }
    }
    return types;
}

} // namespace vesk
