#include "VeskMac/capture/DropPayloadResolver.h"

#include "VeskMac/capture/ContentTypes.h"
#include "VeskMac/capture/RegularFile.h"

#include <QFileInfo>

#include <plist/plist.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace vesk {
namespace {

DroppedLink linkOf(const DropPasteboardEntry& entry, Url url) {
    const std::optional<QString> name = entry.string(contentTypes::urlName());
    return DroppedLink{std::move(url), name ? nonEmptyTrimmed(*name) : std::nullopt, std::nullopt};
}

QString lastPathComponent(const QString& path) {
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

} // namespace

QCoro::Task<QList<DropItem>> DropPayloadResolver::resolve(QList<DropPasteboardEntry> entries) const {
    QList<DropItem> items;
    items.reserve(entries.size());
    for (DropPasteboardEntry& entry : entries) {
        DropItem item = co_await resolveEntry(std::move(entry));
        items.append(std::move(item));
    }
    co_return items;
}

QCoro::Task<DropItem> DropPayloadResolver::resolveEntry(DropPasteboardEntry entry) const {
    if (entry.promisedFile) {
        std::shared_ptr<PromisedFile> promise = entry.promisedFile;
        DropItem item = co_await resolvePromise(std::move(promise), std::move(entry));
        co_return item;
    }
    if (entry.fileURL)
        co_return resolveFile(*entry.fileURL, std::nullopt);
    if (std::optional<Url> url = entry.webURL())
        co_return DropItem::link(linkOf(entry, std::move(*url)));
    if (entry.image)
        co_return DropItem::image(DroppedImage{DropImageSource::data(entry.image->data, entry.image->type),
                                               std::nullopt, std::nullopt});
    if (std::optional<QString> text = entry.plainText())
        co_return resolveText(*text);
    co_return DropItem::unsupported(
        entry.types.isEmpty() ? std::nullopt : std::optional<QString>(entry.types.first()), std::nullopt);
}

QCoro::Task<DropItem> DropPayloadResolver::resolvePromise(std::shared_ptr<PromisedFile> promise,
                                                          DropPasteboardEntry entry) const {
    const std::optional<QString> type = promise->contentType();
    const std::optional<Url> web = entry.webURL();
    // A web-location shortcut whose entry already names the link needs no file.
    if (type && contentTypes::conformsToInternetLocation(*type) && web)
        co_return DropItem::link(linkOf(entry, *web));
    std::optional<QString> path;
    try {
        path = co_await promise->receive();
    } catch (...) {
        // A transfer that failed, or never finished in time.
    }
    if (!path)
        co_return DropItem::unreadable(promise->suggestedName());
    co_return resolveFile(*path, web);
}

DropItem DropPayloadResolver::resolveFile(const QString& path, const std::optional<Url>& webAddress) const {
    const QString name = lastPathComponent(path);
    if (isDirectory(path))
        return DropItem::unsupported(contentTypes::folder(), name);
    const std::optional<QString> type = contentTypes::typeForFilename(name);
    if (!type)
        return DropItem::unsupported(std::nullopt, name);
    if (contentTypes::conformsToPdf(*type))
        return DropItem::pdf(path);
    if (contentTypes::conformsToImage(*type))
        return DropItem::image(DroppedImage{DropImageSource::file(path), name, webAddress});
    if (contentTypes::conformsToInternetLocation(*type)) {
        if (std::optional<Url> link = webLink(path))
            return DropItem::link(DroppedLink{*link, QFileInfo(name).completeBaseName(), std::nullopt});
    }
    return DropItem::unsupported(*type, name);
}

DropItem DropPayloadResolver::resolveText(const QString& text) const {
    std::optional<Url> link = linkDetector.firstWebLink(text);
    if (!link)
        return DropItem::text(text);
    std::optional<QString> shared;
    if (text != link->toString())
        shared = text;
    return DropItem::link(DroppedLink{std::move(*link), std::nullopt, std::move(shared)});
}

bool DropPayloadResolver::isDirectory(const QString& path) {
    if (path.endsWith(QLatin1Char('/')))
        return true;
    return QFileInfo(path).isDir();
}

std::optional<Url> DropPayloadResolver::webLink(const QString& locationFilePath) {
    const RegularFile file = RegularFile::open(locationFilePath);
    if (!file.isOpen() || file.size() > maximumLocationFileSize)
        return std::nullopt;
    // A location file is a few hundred bytes; anything past the cap is not one.
    const std::optional<QByteArray> bytes = file.read(maximumLocationFileSize + 1);
    if (!bytes || bytes->size() > maximumLocationFileSize)
        return std::nullopt;
    return webLinkInLocationData(*bytes);
}

std::optional<Url> DropPayloadResolver::webLinkInLocationData(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root)
        return std::nullopt;
    const std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
    if (plist_get_node_type(root) != PLIST_DICT)
        return std::nullopt;
    const plist_t node = plist_dict_get_item(root, "URL");
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    // Read with its length: the string may hold a NUL, which no URL does, and which the
    // library's copying getter stops the process over.
    uint64_t length = 0;
    const char* value = plist_get_string_ptr(node, &length);
    if (!value || length > static_cast<uint64_t>(std::numeric_limits<qsizetype>::max()))
        return std::nullopt;
    const QByteArrayView utf8(value, static_cast<qsizetype>(length));
    if (utf8.contains('\0'))
        return std::nullopt;
    return webURL(QString::fromUtf8(utf8));
}

} // namespace vesk
