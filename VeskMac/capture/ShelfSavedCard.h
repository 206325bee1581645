#pragma once
// What the shelf shows of a saved drop: the card's title, subtitle and preview, and the
// messages that go with it (list not added, items skipped, the first item's note). Pure
// functions of the batch; the shelf's widgets draw them.

#include "VeskMac/capture/ShelfModel.h"
#include "VeskMac/shell/VeskPalette.h"
#include "platform/foundation/Url.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace vesk {

enum class ShelfMessageTone { neutral, notice, problem };

struct ShelfMessageColors {
    const DynamicColor& background;
    const DynamicColor& icon;
    const DynamicColor& text;
};
ShelfMessageColors shelfMessageColors(ShelfMessageTone tone);

// One message row: a symbol, a tone, an optional bold first line and the text.
struct ShelfMessageContent {
    QString icon;
    ShelfMessageTone tone = ShelfMessageTone::neutral;
    std::optional<QString> title;
    QString message;

    friend bool operator==(const ShelfMessageContent&, const ShelfMessageContent&) = default;
};

// A tinted box with a symbol and an optional caption, for items without a picture.
struct ShelfPreviewPlaceholder {
    QString systemImage;
    std::optional<QString> caption;

    friend bool operator==(const ShelfPreviewPlaceholder&, const ShelfPreviewPlaceholder&) = default;
};

// The card's picture: the backend's thumbnail when it has one, drawn over the local preview,
// which stays while the thumbnail loads and when it fails.
struct ShelfSavedCardPreview {
    std::optional<Url> thumbnailURL;
    std::variant<QImage, ShelfPreviewPlaceholder> local;
    // The dropped picture, when it is left for the caller to decode: local is then the
    // placeholder it shows should the bytes not decode.
    std::optional<QByteArray> undecoded;
    // A page (a PDF's first): the frame shows its top, where its title is, not its middle.
    bool showsTop = false;
};

struct ShelfSavedCardContent {
    // A dropped file's name stands in while the backend has no title (and while it reads the
    // item), in place of the placeholder titles.
    static QString title(const SavedBatch& batch);
    // Shown only once the backend has read the item.
    static std::optional<QString> subtitle(const SavedBatch& batch);
    // A dropped image or page is decoded only as large as it must be to cover previewPixels,
    // never enlarged. The card is built anew at every snapshot of the saved item, so the last
    // drop's picture is kept once decoded. Decoded here, on the calling thread, unless
    // decodeLater: then a picture not decoded before comes back undecoded, for the caller to
    // decode off the GUI thread and hand to rememberPicture(). GUI thread only.
    static ShelfSavedCardPreview preview(const SavedBatch& batch, bool decodeLater = false);
    // Keeps a picture decoded from these bytes (null when they did not decode) for the next card.
    static void rememberPicture(const QByteArray& bytes, const QImage& picture);
    // The picture's frame (the shelf card's 300 x 120) at twice the pixel density.
    static constexpr QSize previewPixels{600, 240};
    // While the backend still reads the item: a progress bar in place of the subtitle.
    static bool isProcessing(const SavedBatch& batch);
    // The spacing of the title column.
    static int textSpacing(const SavedBatch& batch) { return isProcessing(batch) ? 8 : 4; }

    // The host as written in the URL (percent-encoded), without a leading "www."; none
    // without a host.
    static std::optional<QString> shortHost(const Url& url);
};

struct ShelfSavedNotes {
    // Zero to three messages, in order: list not added, items skipped, the first item's note.
    static std::vector<ShelfMessageContent> messages(const SavedBatch& batch,
                                                     const std::optional<QString>& listTitle);
    static QString skippedText(int count);
};

// The progress bar's accessible label, and the card's title while the item is read.
QString shelfWorkingOutText();

} // namespace vesk
