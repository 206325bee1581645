#pragma once
// Decides what every pasteboard entry of a drop is: exactly one item per entry, in order.
// Nothing fails out of here; every failure becomes an item.

#include "VeskMac/capture/DropItem.h"
#include "VeskMac/capture/DropPasteboardEntry.h"
#include "VeskMac/capture/LinkDetector.h"

#include <QCoro/QCoroTask>

namespace vesk {

class DropPayloadResolver {
public:
    // Web-location files larger than this are not read.
    static constexpr qint64 maximumLocationFileSize = 1024 * 1024;

    // One entry after another: a promised file holds back the entries behind it.
    QCoro::Task<QList<DropItem>> resolve(QList<DropPasteboardEntry> entries) const;
    QCoro::Task<DropItem> resolveEntry(DropPasteboardEntry entry) const;
    QCoro::Task<DropItem> resolvePromise(std::shared_ptr<PromisedFile> promise,
                                         DropPasteboardEntry entry) const;
    DropItem resolveFile(const QString& path, const std::optional<Url>& webAddress) const;
    DropItem resolveText(const QString& text) const;

    static bool isDirectory(const QString& path);
    // Refuses what is not a regular file, and files past the cap, before reading them.
    static std::optional<Url> webLink(const QString& locationFilePath);
    // The web link under "URL" of a web-location file's contents (any property-list format).
    static std::optional<Url> webLinkInLocationData(const QByteArray& bytes);

    LinkDetector linkDetector;
};

} // namespace vesk
