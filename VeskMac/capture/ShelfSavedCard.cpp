/*
 * Turns a SavedBatch into the strings, the preview and the message rows the shelf draws for it.
 * Title and subtitle hinge on isProcessing(): once it is false the snapshot exists, and the code
 * after that check reads it without testing again. preview() picks a placeholder or a picture from
 * the first item and goes through a one-picture memory shared by all callers. When decoding is
 * deferred, the caller must hand the result to rememberPicture(), or the next card finds nothing
 * and asks for decoding again.
 */
#include "VeskMac/capture/ShelfSavedCard.h"

#include "VeskAPI/features/ContentKindStyle.h"
#include "platform/foundation/Localization.h"

#include <QBuffer>
#include <QImageReader>

namespace vesk {

using localization::VeskMac;

namespace {

// The pointer leads into the batch, so it is valid only as long as the batch lives and its items
// stay put. It is also null when the first item's preview is not a link.
const DroppedLink* firstLink(const SavedBatch& batch) {
    if (batch.vesks.empty())
        return nullptr;
    return std::get_if<DroppedLink>(&batch.vesks.front().preview);
}

// The short host, or the whole address when there is no host.
QString hostOrAddress(const Url& url) {
    return ShelfSavedCardContent::shortHost(url).value_or(url.toString());
}

// A 2048-pixel page decoded in full holds the GUI thread for about 10 ms and 13 MB; a JPEG read
// at the size it is shown decodes scaled, in less time and a seventh of the memory.
QImage decodedPreview(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    // Scaled to cover 600 x 240, a 2048 x 1536 picture becomes 600 x 450, which is smaller both
    // ways and is set. A 500 x 400 one would become 600 x 480, so it is read as it is, and so is a
    // picture whose size the reader can't tell in advance.
    if (const QSize size = reader.size(); size.isValid()) {
        const QSize cover = size.scaled(ShelfSavedCardContent::previewPixels, Qt::KeepAspectRatioByExpanding);
        if (cover.width() < size.width() && cover.height() < size.height())
            reader.setScaledSize(cover);
    }
    return reader.read();
}

// The shelf builds the card anew at every change of its phase (each snapshot of the item while
// the backend reads it): the last drop's picture is decoded once. GUI thread only.
struct LastPicture {
    QByteArray bytes;
    QImage picture;
};
LastPicture& lastPicture() {
    static LastPicture last;
    return last;
}

std::optional<QImage> rememberedPicture(const QByteArray& bytes) {
    const LastPicture& last = lastPicture();
    // A null QByteArray equals an empty one, so without the isNull() test empty bytes would match
    // before anything was remembered. A hit may hold a null picture: these bytes were tried and
    // did not decode.
    if (last.bytes.isNull() || bytes != last.bytes)
        return std::nullopt;
    return last.picture;
}

} // namespace

// The result refers to the palette's colours rather than copying them, so they must outlive it.
ShelfMessageColors shelfMessageColors(ShelfMessageTone tone) {
    switch (tone) {
    case ShelfMessageTone::neutral:
        return {VeskPalette::surfaceSubtle(), VeskPalette::textTertiary(), VeskPalette::textPrimary()};
    case ShelfMessageTone::notice:
        return {VeskPalette::noticeBackground(), VeskPalette::noticeIcon(), VeskPalette::noticeText()};
    case ShelfMessageTone::problem:
        return {VeskPalette::problemBackground(), VeskPalette::problemText(), VeskPalette::problemText()};
    }
    Q_UNREACHABLE();
}

QString shelfWorkingOutText() {
    return localized(VeskMac, "Working out what this is");
}

std::optional<QString> ShelfSavedCardContent::shortHost(const Url& url) {
    std::optional<QString> host = UrlComponents(url).percentEncodedHost();
    if (!host || host->isEmpty())
        return std::nullopt;
    if (host->startsWith(QLatin1String("www.")))
        return host->mid(4);
    return host;
}

bool ShelfSavedCardContent::isProcessing(const SavedBatch& batch) {
    return !batch.snapshot || batch.snapshot->isProcessing;
}

QString ShelfSavedCardContent::title(const SavedBatch& batch) {
    // The count wins over names and snapshot titles, even while the first item is still being
    // read.
    if (batch.vesks.size() >= 2)
        return localizedFormat(VeskMac, "%lld Vesks saved", static_cast<qint64>(batch.vesks.size()));
    // A dropped file's own name says more than any placeholder until the backend names it.
    const std::optional<QString> name = batch.vesks.empty() ? std::nullopt : batch.vesks.front().name;
    if (isProcessing(batch))
        return name.value_or(shelfWorkingOutText());
    if (batch.snapshot->title)
        return *batch.snapshot->title;
    if (name)
        return *name;
    if (const DroppedLink* link = firstLink(batch)) {
        if (link->title)
            return *link->title;
        return hostOrAddress(link->url);
    }
    // An image, or a batch without items (never shown, but drawn without fault).
    return localized(VeskMac, "Saved to Vesk");
}

std::optional<QString> ShelfSavedCardContent::subtitle(const SavedBatch& batch) {
    if (isProcessing(batch))
        return std::nullopt;
    QStringList parts;
    // The snapshot covers only the first item, so its kind is left out for several. One link gives
    // its kind, a dot and its host; two links give the first one's host alone.
    if (batch.vesks.size() == 1)
        parts << ContentKindStyle::displayName(batch.snapshot->kind);
    if (const DroppedLink* link = firstLink(batch))
        parts << hostOrAddress(link->url);
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" \u00B7 "));
}

void ShelfSavedCardContent::rememberPicture(const QByteArray& bytes, const QImage& picture) {
    lastPicture() = {bytes, picture};
}

ShelfSavedCardPreview ShelfSavedCardContent::preview(const SavedBatch& batch, bool decodeLater) {
    ShelfSavedCardPreview preview{
        std::nullopt, ShelfPreviewPlaceholder{QStringLiteral("photo"), std::nullopt}, std::nullopt};
    if (batch.snapshot)
        preview.thumbnailURL = batch.snapshot->thumbnailURL;
    if (batch.vesks.empty())
        return preview;
    const SavedVeskPreview& local = batch.vesks.front().preview;
    // Set ahead of the early return below, so a page left undecoded still shows its top.
    preview.showsTop = batch.vesks.front().itemKind == DropItemKind::pdf;
    if (const auto* link = std::get_if<DroppedLink>(&local)) {
        preview.local = ShelfPreviewPlaceholder{QStringLiteral("link"), hostOrAddress(link->url)};
    } else if (const auto* bytes = std::get_if<QByteArray>(&local)) {
        std::optional<QImage> picture = rememberedPicture(*bytes);
        if (!picture && decodeLater) {
            preview.undecoded = *bytes;
            return preview;
        }
        if (!picture) {
            // A failed decode is remembered too, as a null picture, so the same bytes are not
            // tried again at the next card; the placeholder then stays.
            picture = decodedPreview(*bytes);
            rememberPicture(*bytes, *picture);
        }
        if (!picture->isNull())
            preview.local = std::move(*picture);
    }
    return preview;
}

QString ShelfSavedNotes::skippedText(int count) {
    if (count == 1)
        return localized(VeskMac, "1 item wasn\u2019t saved. Vesk needs a link, an image, or a PDF.");
    return localizedFormat(VeskMac, "%lld items weren\u2019t saved. Vesk needs a link, an image, or a PDF.",
                           static_cast<qint64>(count));
}

std::vector<ShelfMessageContent> ShelfSavedNotes::messages(const SavedBatch& batch,
                                                           const std::optional<QString>& listTitle) {
    const QString info = QStringLiteral("info.circle");
    std::vector<ShelfMessageContent> messages;
    // The text names the list, so without a title this row is left out.
    if (batch.listAddFailed && listTitle)
        messages.push_back(
            {QStringLiteral("exclamationmark.circle"), ShelfMessageTone::problem, std::nullopt,
             localizedFormat(VeskMac,
                             "Saved, but Vesk couldn\u2019t add it to %@. Pick the list again to retry.",
                             *listTitle)});
    if (batch.skippedCount >= 1)
        messages.push_back({info, ShelfMessageTone::notice, std::nullopt, skippedText(batch.skippedCount)});
    if (!batch.vesks.empty() && batch.vesks.front().note) {
        const SavedVeskNote& note = *batch.vesks.front().note;
        QString text;
        switch (note.kind) {
        case SavedVeskNote::Case::imageWithoutLink:
            text = localized(
                VeskMac,
                "No link came with this image. Drag the address too if you want the page saved with it.");
            break;
        case SavedVeskNote::Case::pdfPagesKept:
            text = localizedFormat(VeskMac, "Saved the first %lld of %lld pages.",
                                   static_cast<qint64>(note.kept), static_cast<qint64>(note.total));
            break;
        }
        messages.push_back({info, ShelfMessageTone::notice, std::nullopt, text});
    }
    return messages;
}

} // namespace vesk
