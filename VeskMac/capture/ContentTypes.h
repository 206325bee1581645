#pragma once
// Type identifiers of dropped and pasted content. Linux speaks MIME types; the capture code
// speaks identifiers ("public.png"), so drags, pastes and files are named the same way.
// A MIME type without an identifier of its own keeps its MIME name as its identifier.

#include <QString>
#include <QStringList>

#include <optional>

namespace vesk::contentTypes {

inline QString fileURL() {
    return QStringLiteral("public.file-url");
}
inline QString url() {
    return QStringLiteral("public.url");
}
inline QString urlName() {
    return QStringLiteral("public.url-name");
}
inline QString plainText() {
    return QStringLiteral("public.utf8-plain-text");
}
inline QString html() {
    return QStringLiteral("public.html");
}
inline QString folder() {
    return QStringLiteral("public.folder");
}
inline QString image() {
    return QStringLiteral("public.image");
}
inline QString png() {
    return QStringLiteral("public.png");
}
inline QString tiff() {
    return QStringLiteral("public.tiff");
}
inline QString jpeg() {
    return QStringLiteral("public.jpeg");
}
inline QString heic() {
    return QStringLiteral("public.heic");
}
inline QString heif() {
    return QStringLiteral("public.heif");
}
inline QString gif() {
    return QStringLiteral("com.compuserve.gif");
}
inline QString webp() {
    return QStringLiteral("org.webmproject.webp");
}
inline QString pdf() {
    return QStringLiteral("com.adobe.pdf");
}
inline QString internetLocation() {
    return QStringLiteral("public.internet-location");
}
inline QString webInternetLocation() {
    return QStringLiteral("com.apple.web-internet-location");
}
inline QString promiseMetaData() {
    return QStringLiteral("com.apple.NSFilePromiseItemMetaData");
}
inline QString promisedContentType() {
    return QStringLiteral("com.apple.pasteboard.promised-file-content-type");
}
inline QString promisedSuggestedName() {
    return QStringLiteral("com.apple.pasteboard.promised-suggested-file-name");
}

// "image/png" -> "public.png"; "text/plain;charset=utf-8" -> "public.utf8-plain-text";
// a MIME type the table does not know -> itself, lower-cased, parameters dropped.
QString identifierForMimeType(const QString& mimeType);
// The preferred MIME type of an identifier; the identifier itself when it is a MIME name.
std::optional<QString> mimeTypeForIdentifier(const QString& identifier);

// The type of a file name's extension, as a type of data; none for no extension or one that
// names nothing known. Decided by the name alone, never by the contents.
std::optional<QString> typeForFilename(const QString& fileName);

bool conformsToImage(const QString& identifier);
bool conformsToPdf(const QString& identifier);
bool conformsToInternetLocation(const QString& identifier);

} // namespace vesk::contentTypes
