// The saved card's texts and preview for each state of a saved drop, and the messages that
// go with it.

#include "VeskMac/capture/ShelfSavedCard.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// Feeds hand-built batches to ShelfSavedCardContent and ShelfSavedNotes and compares the texts,
// pictures and messages they return, with no card widget involved. The small builders make links,
// images and PDFs, and batch joins them with an optional snapshot, whose absence means the item
// has not been read yet. Pictures are encoded in memory, so the tests need neither files nor a
// network. Decoded pictures can outlive a single preview call, which one test checks through
// QImage cache keys. The last test covers the message colours.
Url url(const char* text) {
    // The parse result is dereferenced without a check, so a case must pass an address that
    // parses.
    return *Url::parse(QString::fromUtf8(text));
}

// Links in one batch share the id "v"; cases differ by address and title. Leaving the title out
// makes the card fall back to the host.
SavedVesk linkVesk(const char* address, std::optional<QString> title = std::nullopt) {
    return SavedVesk{QStringLiteral("v"), DropItemKind::link,
                     DroppedLink{url(address), std::move(title), std::nullopt}, std::nullopt};
}

// Cases that only look at texts pass empty bytes, since a title or message does not need a picture
// that decodes.
SavedVesk imageVesk(QByteArray bytes, std::optional<SavedVeskNote> note = std::nullopt) {
    return SavedVesk{QStringLiteral("i"), DropItemKind::image, std::move(bytes), note};
}

// A PDF as the save makes it, with its name (its page is not drawn here).
SavedVesk pdfVesk(const char* name) {
    // The bytes stay empty and the name goes in the last field, which the card uses as a title
    // until a better one is read.
    return SavedVesk{QStringLiteral("p"), DropItemKind::pdf, QByteArray(), std::nullopt,
                     QString::fromUtf8(name)};
}

QByteArray pngBytes() {
    // Unequal sides let a later size check notice swapped width and height.
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QBuffer writes into bytes through the pointer, and must be open for writing before the image
    // is saved to it.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A snapshot with processing set still counts as unread: its title and kind are held back, but its
// thumbnail is already used.
VeskSnapshot snapshot(std::optional<QString> title, const char* kind, bool processing,
                      std::optional<Url> thumbnail = std::nullopt) {
    return VeskSnapshot{std::move(title), QString::fromUtf8(kind), processing, std::move(thumbnail),
                        std::nullopt};
}

// Leaving out the snapshot differs from passing one that is processing, though the card reports
// both as processing.
SavedBatch batch(std::vector<SavedVesk> vesks, std::optional<VeskSnapshot> snap = std::nullopt) {
    SavedBatch b;
    b.vesks = std::move(vesks);
    b.snapshot = std::move(snap);
    return b;
}

// Expected for a single item still being read, unless it is a PDF, which shows its name instead.
const QString working = QStringLiteral("Working out what this is");

// Top half red, bottom half blue, in the given format.
QByteArray twoToneBytes(QSize size, const char* format) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    // Blue starts at half the height, so 2048 rows turn blue from row 1024 on. RGB32 keeps one
    // 32-bit value per pixel, which is what allows the cast to QRgb.
    for (int y = size.height() / 2; y < size.height(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(image.scanLine(y)), size.width(), qRgb(0, 0, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // For JPEG the 80 is a lossy quality, so colours come back slightly changed and the checks use
    // limits instead of exact values. PNG keeps them exact.
    image.save(&buffer, format, 80);
    return bytes;
}

TEST(ShelfSavedCardTest, TitleAndSubtitlePerState) {
    const struct {
        const char* name;
        SavedBatch batch;
        QString title;
        std::optional<QString> subtitle;
        bool processing;
    } cases[] = {
        {"several items, whatever the snapshot says",
         batch({linkVesk("https://a.example"), linkVesk("https://b.example"), imageVesk(pngBytes())},
               snapshot(QStringLiteral("Ignored"), "restaurant", false)),
         QStringLiteral("3 Vesks saved"), QStringLiteral("a.example"), false},
        {"several images, read",
         batch({imageVesk({}), imageVesk({})}, snapshot(std::nullopt, "product", false)),
         QStringLiteral("2 Vesks saved"), std::nullopt, false},
        {"several items, still read", batch({imageVesk({}), imageVesk({})}), QStringLiteral("2 Vesks saved"),
         std::nullopt, true},
        {"one link, no snapshot yet", batch({linkVesk("https://www.example.com/a")}), working, std::nullopt,
         true},
        {"one link, processing",
         batch({linkVesk("https://example.com")}, snapshot(QStringLiteral("T"), "product", true)), working,
         std::nullopt, true},
        {"one link, read with a title and kind",
         batch({linkVesk("https://www.example.com/a")},
               snapshot(QStringLiteral("Pasta place"), "restaurant", false)),
         QStringLiteral("Pasta place"), QStringLiteral("Restaurant \u00B7 example.com"), false},
        {"one link, read without a title: the link's title",
         batch({linkVesk("https://example.com", QStringLiteral("Dropped title"))},
               snapshot(std::nullopt, "product", false)),
         QStringLiteral("Dropped title"), QStringLiteral("Product \u00B7 example.com"), false},
        {"one link, no titles at all: the short host",
         batch({linkVesk("https://www.shop.example/x")}, snapshot(std::nullopt, "product", false)),
         QStringLiteral("shop.example"), QStringLiteral("Product \u00B7 shop.example"), false},
        {"one link without a host: the address",
         batch({linkVesk("mailto:someone@example.com")}, snapshot(std::nullopt, "product", false)),
         QStringLiteral("mailto:someone@example.com"),
         QStringLiteral("Product \u00B7 mailto:someone@example.com"), false},
        {"one image, read without a title",
         batch({imageVesk(pngBytes())}, snapshot(std::nullopt, "product", false)),
         QStringLiteral("Saved to Vesk"), QStringLiteral("Product"), false},
        {"one image, read with a title",
         batch({imageVesk(pngBytes())}, snapshot(QStringLiteral("Chair"), "product", false)),
         QStringLiteral("Chair"), QStringLiteral("Product"), false},
        {"one PDF, no snapshot yet: its name", batch({pdfVesk("Dinner menu.pdf")}),
         QStringLiteral("Dinner menu.pdf"), std::nullopt, true},
        {"one PDF, processing: its name",
         batch({pdfVesk("Dinner menu.pdf")}, snapshot(QStringLiteral("T"), "article", true)),
         QStringLiteral("Dinner menu.pdf"), std::nullopt, true},
        {"one PDF, read without a title: its name",
         batch({pdfVesk("Dinner menu.pdf")}, snapshot(std::nullopt, "article", false)),
         QStringLiteral("Dinner menu.pdf"), QStringLiteral("Article"), false},
        {"one PDF, read with a title",
         batch({pdfVesk("Dinner menu.pdf")}, snapshot(QStringLiteral("Autumn menu"), "article", false)),
         QStringLiteral("Autumn menu"), QStringLiteral("Article"), false},
        {"several PDFs", batch({pdfVesk("a.pdf"), pdfVesk("b.pdf")}), QStringLiteral("2 Vesks saved"),
         std::nullopt, true},
        {"an unknown kind is shown as sent",
         batch({imageVesk({})}, snapshot(std::nullopt, "new_kind", false)), QStringLiteral("Saved to Vesk"),
         QStringLiteral("new_kind"), false},
        {"no items, no snapshot", batch({}), working, std::nullopt, true},
        {"no items, read", batch({}, snapshot(std::nullopt, "product", false)),
         QStringLiteral("Saved to Vesk"), std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShelfSavedCardContent::title(c.batch), c.title);
        EXPECT_EQ(ShelfSavedCardContent::subtitle(c.batch), c.subtitle);
        EXPECT_EQ(ShelfSavedCardContent::isProcessing(c.batch), c.processing);
        // Spacing follows the processing flag, not the number of lines: 8 while the item is being
        // read, 4 afterwards, even where there is no subtitle.
        EXPECT_EQ(ShelfSavedCardContent::textSpacing(c.batch), c.processing ? 8 : 4);
    }
}

TEST(ShelfSavedCardTest, ShortHostDropsOnlyALeadingWwwDot) {
    const struct {
        const char* address;
        std::optional<QString> host;
    } cases[] = {
        {"https://www.example.com/a", QStringLiteral("example.com")},
        {"https://example.com", QStringLiteral("example.com")},
        {"https://wwwexample.com", QStringLiteral("wwwexample.com")},
        {"https://shop.www.example", QStringLiteral("shop.www.example")},
        {"https://WWW.Example.com", QStringLiteral("WWW.Example.com")},
        {"https://caf%C3%A9.example/x", QStringLiteral("caf%C3%A9.example")},
        {"file:///tmp/x", std::nullopt},
        {"mailto:a@b.example", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(ShelfSavedCardContent::shortHost(url(c.address)), c.host);
    }
}

// A page or photo is decoded only as large as the card's frame needs at twice its density,
// the whole picture and never enlarged.
TEST(ShelfSavedCardTest, TheLocalPictureIsDecodedAtTheSizeItCovers) {
    // The sizes fit a target of 600 by 240 that the picture must cover, scaled by the larger of
    // the two ratios and never above 1. For 1583 by 2048 the ratios are 0.379 and 0.117, so the
    // result is 600 by 776. For 640 by 200 the height would need 1.2, so the picture keeps its
    // size.
    const struct {
        const char* name;
        QSize dropped;
        const char* format;
        QSize shown;
    } cases[] = {
        {"a letter page as the PDF renderer makes it", {1583, 2048}, "JPEG", {600, 776}},
        {"a landscape photo", {2048, 1536}, "JPEG", {600, 450}},
        {"exactly twice the frame", {1200, 480}, "JPEG", {600, 240}},
        {"a picture the frame would enlarge", {640, 200}, "JPEG", {640, 200}},
        {"a wide strip, not cut", {2000, 100}, "PNG", {2000, 100}},
        {"a large PNG", {1600, 1600}, "PNG", {600, 600}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ShelfSavedCardPreview preview =
            ShelfSavedCardContent::preview(batch({imageVesk(twoToneBytes(c.dropped, c.format))}));
        // std::get throws when the preview holds a placeholder, so this check has to stop the test
        // before the next line.
        ASSERT_TRUE(std::holds_alternative<QImage>(preview.local));
        const QImage& image = std::get<QImage>(preview.local);
        EXPECT_EQ(image.size(), c.shown);
        // The wrong size is already recorded, and the sample points below could lie outside such
        // an image.
        if (image.size() != c.shown)
            continue;
        // Samples the middle of each half, far from the border where scaling blends the colours:
        // for a height of 776 the rows are 194 and 582, and the border is near 388. Both colours
        // in place mean the picture is neither cut to one half nor turned over.
        const QColor top = image.pixelColor(c.shown.width() / 2, c.shown.height() / 4);
        const QColor bottom = image.pixelColor(c.shown.width() / 2, c.shown.height() * 3 / 4);
        EXPECT_GT(top.red(), 200);
        EXPECT_LT(top.blue(), 60);
        EXPECT_GT(bottom.blue(), 200);
        EXPECT_LT(bottom.red(), 60);
    }
}

// The shelf builds its card anew for every snapshot of the saved item: the same drop's picture
// is decoded once, and another drop's is never taken for it.
TEST(ShelfSavedCardTest, TheCardBuiltAgainForTheSameDropReusesItsPicture) {
    // Each call builds a new batch and a new preview, so a shared picture can only come from
    // something kept between calls.
    const auto picture = [](const QByteArray& bytes) {
        return std::get<QImage>(ShelfSavedCardContent::preview(batch({imageVesk(bytes)})).local);
    };
    const QByteArray page = twoToneBytes({1583, 2048}, "JPEG");
    // Copies of a QImage that share their pixels have the same cache key, while a second decode
    // would get a new one. That makes the key a test for reuse.
    const QImage first = picture(page);
    EXPECT_EQ(picture(page).cacheKey(), first.cacheKey());
    // Equal bytes in another buffer are the same picture too.
    EXPECT_EQ(picture(QByteArray(page.constData(), page.size())).cacheKey(), first.cacheKey());

    const QImage other = picture(twoToneBytes({2048, 1536}, "JPEG"));
    EXPECT_NE(other.cacheKey(), first.cacheKey());
    EXPECT_EQ(other.size(), QSize(600, 450));
    // Only the size is checked after another drop came between, so the page may be decoded again
    // here; it just must not come back as the other picture.
    EXPECT_EQ(picture(page).size(), QSize(600, 776));
}

TEST(ShelfSavedCardTest, PreviewPrefersTheThumbnailOverTheLocalPicture) {
    // Throws if the local preview is a decoded picture, so using this helper also checks that a
    // placeholder was chosen.
    const auto placeholder = [](const ShelfSavedCardPreview& p) {
        return std::get<ShelfPreviewPlaceholder>(p.local);
    };

    const ShelfSavedCardPreview link =
        ShelfSavedCardContent::preview(batch({linkVesk("https://www.example.com/a")}));
    EXPECT_EQ(link.thumbnailURL, std::nullopt);
    EXPECT_EQ(placeholder(link),
              (ShelfPreviewPlaceholder{QStringLiteral("link"), QStringLiteral("example.com")}));

    // With no host to show, the label falls back to the whole address, as the title does.
    const ShelfSavedCardPreview hostless =
        ShelfSavedCardContent::preview(batch({linkVesk("mailto:a@b.example")}));
    EXPECT_EQ(placeholder(hostless),
              (ShelfPreviewPlaceholder{QStringLiteral("link"), QStringLiteral("mailto:a@b.example")}));

    const ShelfSavedCardPreview image = ShelfSavedCardContent::preview(batch({imageVesk(pngBytes())}));
    ASSERT_TRUE(std::holds_alternative<QImage>(image.local));
    // At 4 by 3 the picture is smaller than the frame needs, so it keeps its own size.
    EXPECT_EQ(std::get<QImage>(image.local).size(), QSize(4, 3));

    // Bytes that do not decode lead to the photo placeholder, without a label, and not to an empty
    // image.
    const ShelfSavedCardPreview broken = ShelfSavedCardContent::preview(batch({imageVesk("not an image")}));
    EXPECT_EQ(placeholder(broken), (ShelfPreviewPlaceholder{QStringLiteral("photo"), std::nullopt}));

    // The local picture is kept beside the thumbnail: it stays up while loading and on failure.
    const Url thumb = url("https://cdn.example/t.jpg");
    // The snapshot is still processing, yet its thumbnail is offered already: the preview does not
    // wait for the reading to finish.
    const ShelfSavedCardPreview remote = ShelfSavedCardContent::preview(
        batch({linkVesk("https://example.com")}, snapshot(std::nullopt, "product", true, thumb)));
    EXPECT_EQ(remote.thumbnailURL, thumb);
    EXPECT_EQ(placeholder(remote),
              (ShelfPreviewPlaceholder{QStringLiteral("link"), QStringLiteral("example.com")}));

    // An empty batch has no first item to look at and must still give a placeholder, the same one
    // as for a broken image.
    EXPECT_EQ(placeholder(ShelfSavedCardContent::preview(batch({}))),
              (ShelfPreviewPlaceholder{QStringLiteral("photo"), std::nullopt}));
}

TEST(ShelfSavedNotesTest, MessagesInOrderEachOnlyWhenItApplies) {
    // "Reading" comes from the title handed to messages, not from the batch, which holds only the
    // list's id.
    const ShelfMessageContent listFailed{
        QStringLiteral("exclamationmark.circle"), ShelfMessageTone::problem, std::nullopt,
        QStringLiteral("Saved, but Vesk couldn\u2019t add it to Reading. Pick the list again to retry.")};
    const ShelfMessageContent skippedFour{
        QStringLiteral("info.circle"), ShelfMessageTone::notice, std::nullopt,
        QStringLiteral("4 items weren\u2019t saved. Vesk needs a link, an image, or a PDF.")};
    const ShelfMessageContent pdf{QStringLiteral("info.circle"), ShelfMessageTone::notice, std::nullopt,
                                  QStringLiteral("Saved the first 30 of 45 pages.")};
    const ShelfMessageContent noLink{
        QStringLiteral("info.circle"), ShelfMessageTone::notice, std::nullopt,
        QStringLiteral(
            "No link came with this image. Drag the address too if you want the page saved with it.")};

    // The PDF note sits on an image item on purpose or not, the message follows the note and not
    // the item's kind. Its numbers, 30 and 45, appear in the text as kept and total pages.
    SavedBatch all = batch({imageVesk({}, SavedVeskNote::pdfPagesKept(30, 45))});
    all.listID = QStringLiteral("l1");
    all.listAddFailed = true;
    all.skippedCount = 4;
    // The order is fixed: the failed list first, then the skipped items, then the item's own note.
    // The vector comparison fails if two of them change places.
    EXPECT_EQ(ShelfSavedNotes::messages(all, QStringLiteral("Reading")),
              (std::vector<ShelfMessageContent>{listFailed, skippedFour, pdf}));
    // Without a list title there is nothing to name, so no list message.
    EXPECT_EQ(ShelfSavedNotes::messages(all, std::nullopt),
              (std::vector<ShelfMessageContent>{skippedFour, pdf}));

    // A list title is passed here too, but no list add failed, so the title alone must not bring
    // up the list message.
    SavedBatch image = batch({imageVesk({}, SavedVeskNote::imageWithoutLink())});
    EXPECT_EQ(ShelfSavedNotes::messages(image, QStringLiteral("Reading")),
              (std::vector<ShelfMessageContent>{noLink}));

    // Only the first item's note counts.
    SavedBatch second =
        batch({linkVesk("https://example.com"), imageVesk({}, SavedVeskNote::imageWithoutLink())});
    // The note is on the second item and the link in front of it has none, so nothing is shown.
    EXPECT_TRUE(ShelfSavedNotes::messages(second, std::nullopt).empty());
    EXPECT_TRUE(ShelfSavedNotes::messages(batch({}), QStringLiteral("Reading")).empty());
}

TEST(ShelfSavedNotesTest, SkippedTextSingularAndPlural) {
    // Both the noun and the verb change with the count: "1 item wasn't" against "4 items weren't".
    EXPECT_EQ(ShelfSavedNotes::skippedText(1),
              QStringLiteral("1 item wasn\u2019t saved. Vesk needs a link, an image, or a PDF."));
    EXPECT_EQ(ShelfSavedNotes::skippedText(4),
              QStringLiteral("4 items weren\u2019t saved. Vesk needs a link, an image, or a PDF."));
    SavedBatch none = batch({linkVesk("https://example.com")});
    // Zero must give no message at all, not a line about 0 items.
    none.skippedCount = 0;
    EXPECT_TRUE(ShelfSavedNotes::messages(none, std::nullopt).empty());
}

TEST(ShelfMessageTest, ToneColours) {
    // Colours are written as RRGGBB without alpha. The problem tone uses one colour for its icon
    // and its text, while the other tones use two.
    const struct {
        ShelfMessageTone tone;
        QRgb background, icon, text;
    } cases[] = {
        {ShelfMessageTone::neutral, 0xF3F1F7, 0x5F5B6B, 0x1B1924},
        {ShelfMessageTone::notice, 0xFFF4DE, 0x6B4A00, 0x4A3300},
        {ShelfMessageTone::problem, 0xFDECEC, 0x7A1D1D, 0x7A1D1D},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.tone));
        const ShelfMessageColors colours = shelfMessageColors(c.tone);
        // QRgb keeps alpha in its top byte, so the mask removes it before the comparison with the
        // table.
        EXPECT_EQ(colours.background.light().rgb() & 0xFFFFFF, c.background);
        EXPECT_EQ(colours.icon.light().rgb() & 0xFFFFFF, c.icon);
        EXPECT_EQ(colours.text.light().rgb() & 0xFFFFFF, c.text);
    }
    // The table covers light colours only. This one dark value shows that the text colour has a
    // separate dark variant, 0xF6C3C3 in place of 0x7A1D1D.
    EXPECT_EQ(shelfMessageColors(ShelfMessageTone::problem).text.dark().rgb() & 0xFFFFFF, 0xF6C3C3u);
}

} // namespace
} // namespace vesk
