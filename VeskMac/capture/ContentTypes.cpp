#include "VeskMac/capture/ContentTypes.h"

#include <QFileInfo>
#include <QMimeDatabase>

#include <array>

namespace vesk::contentTypes {
namespace {

struct Entry {
    QStringView identifier;
    QStringView mime;
    bool isImage;
};

constexpr std::array<Entry, 18> table{{
    {u"public.png", u"image/png", true},
    {u"public.tiff", u"image/tiff", true},
    {u"public.jpeg", u"image/jpeg", true},
    {u"public.heic", u"image/heic", true},
    {u"public.heif", u"image/heif", true},
    {u"com.compuserve.gif", u"image/gif", true},
    {u"org.webmproject.webp", u"image/webp", true},
    {u"com.microsoft.bmp", u"image/bmp", true},
    {u"public.svg-image", u"image/svg+xml", true},
    {u"public.camera-raw-image", u"", true},
    {u"public.image", u"", true},
    {u"com.adobe.pdf", u"application/pdf", false},
    {u"public.utf8-plain-text", u"text/plain", false},
    {u"public.html", u"text/html", false},
    {u"public.json", u"application/json", false},
    {u"public.zip-archive", u"application/zip", false},
    {u"com.apple.web-internet-location", u"application/x-mswinurl", false},
    {u"public.folder", u"inode/directory", false},
}};

const Entry* byIdentifier(QStringView identifier) {
    for (const Entry& entry : table) {
        if (entry.identifier == identifier)
            return &entry;
    }
    return nullptr;
}

} // namespace

QString identifierForMimeType(const QString& mimeType) {
    const QString bare = mimeType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (bare == u"image/jpg" || bare == u"image/pjpeg")
        return jpeg();
    for (const Entry& entry : table) {
        if (!entry.mime.isEmpty() && entry.mime == bare)
            return entry.identifier.toString();
    }
    return bare;
}

std::optional<QString> mimeTypeForIdentifier(const QString& identifier) {
    if (const Entry* entry = byIdentifier(identifier))
        return entry->mime.isEmpty() ? std::nullopt : std::optional<QString>(entry->mime.toString());
    if (identifier.contains(QLatin1Char('/')))
        return identifier;
    return std::nullopt;
}

std::optional<QString> typeForFilename(const QString& fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix.isEmpty())
        return std::nullopt;
    // Extensions the MIME database reads differently, or not at all.
    if (suffix == u"webloc")
        return webInternetLocation();
    if (suffix == u"heic")
        return heic();
    if (suffix == u"heif")
        return heif();
    static const QMimeDatabase database;
    const QMimeType mime = database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    if (!mime.isValid() || mime.isDefault())
        return std::nullopt;
    return identifierForMimeType(mime.name());
}

bool conformsToImage(const QString& identifier) {
    if (const Entry* entry = byIdentifier(identifier))
        return entry->isImage;
    return identifier.startsWith(u"image/");
}

bool conformsToPdf(const QString& identifier) {
    return identifier == pdf();
}

bool conformsToInternetLocation(const QString& identifier) {
    return identifier == webInternetLocation() || identifier == internetLocation() ||
           identifier == u"com.apple.internet-location";
}

} // namespace vesk::contentTypes
