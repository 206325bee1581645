// The saved card's widgets: what each state of a saved drop puts on screen, the bar's sweep
// and its stillness with reduced motion, and the message rows of the notes.

#include "VeskMac/capture/ShelfSavedCardView.h"
#include "VeskMac/shell/VeskStyles.h"

#include <QBuffer>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// Precondition: the text must be a URL that Url::parse accepts, because the result is dereferenced
// without a check.
Url url(const char* text) {
    return *Url::parse(QString::fromUtf8(text));
}

SavedBatch oneLink(std::optional<VeskSnapshot> snapshot = std::nullopt) {
    SavedBatch batch;
    batch.vesks.push_back(SavedVesk{QStringLiteral("v"), DropItemKind::link,
                                    DroppedLink{url("https://www.example.com/a"), std::nullopt, std::nullopt},
                                    std::nullopt});
    batch.snapshot = std::move(snapshot);
    return batch;
}

QImage solid(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    // A QImage built from a size has uninitialised pixels, so it has to be filled before it is
    // drawn or saved.
    image.fill(Qt::blue);
    return image;
}

TEST(ShelfSavedCardViewTest, WhileTheItemIsReadTheCardSweepsUnderItsTitle) {
    ShelfSavedCard card(oneLink(), std::nullopt, false);
    card.resize(320, 200);
    card.show();
    EXPECT_EQ(card.titleLabel()->text(), QStringLiteral("Working out what this is"));
    // ASSERT rather than EXPECT, because the bar is dereferenced below and a null one would end
    // the whole run.
    ASSERT_NE(card.processingBar(), nullptr);
    // Bar and subtitle take turns: while the item is read there is a bar and no subtitle,
    // afterwards a subtitle and no bar.
    EXPECT_EQ(card.subtitleLabel(), nullptr);
    EXPECT_TRUE(card.processingBar()->isSweeping());
    EXPECT_EQ(card.processingBar()->accessibleName(), QStringLiteral("Working out what this is"));
    ASSERT_NE(card.placeholderView(), nullptr);
    EXPECT_EQ(card.placeholderView()->placeholder(),
              (ShelfPreviewPlaceholder{QStringLiteral("link"), QStringLiteral("example.com")}));
    EXPECT_TRUE(card.previewImage().isNull());
}

TEST(ShelfSavedCardViewTest, WithReducedMotionTheBarStandsAtTheLeftEnd) {
    ShelfSavedCard card(oneLink(), std::nullopt, true);
    card.show();
    ASSERT_NE(card.processingBar(), nullptr);
    EXPECT_FALSE(card.processingBar()->isSweeping());
    // A sweep of 0 is the left end. The bar is still there with reduced motion and keeps its
    // accessible name, so the state can be told without the movement.
    EXPECT_EQ(card.processingBar()->sweep(), 0);
    EXPECT_EQ(card.processingBar()->accessibleName(), QStringLiteral("Working out what this is"));
}

TEST(ShelfSavedCardViewTest, OnceReadTheCardShowsTitleAndSubtitleAndTheThumbnailOnceLoaded) {
    const VeskSnapshot read{QStringLiteral("Pasta place"), QStringLiteral("restaurant"), false,
                            url("https://cdn.example/t.jpg"), std::nullopt};
    // The list's name goes in as the second argument so that the loop over the labels below can
    // show that it does not reach the card.
    ShelfSavedCard card(oneLink(read), QStringLiteral("Reading"), false);
    card.resize(320, 200);
    card.show();
    EXPECT_EQ(card.titleLabel()->text(), QStringLiteral("Pasta place"));
    ASSERT_NE(card.subtitleLabel(), nullptr);
    // The kind gets a capital letter and is joined by a middle dot to the host of the dropped
    // link, not to cdn.example, the thumbnail's host.
    EXPECT_EQ(card.subtitleLabel()->text(), QStringLiteral("Restaurant \u00B7 example.com"));
    EXPECT_EQ(card.processingBar(), nullptr);
    EXPECT_EQ(card.thumbnailURL(), url("https://cdn.example/t.jpg"));
    // The card names no list of its own.
    for (const QLabel* label : card.findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(QStringLiteral("Reading")));

    // Until the thumbnail arrives (and when it fails) the placeholder stays.
    ASSERT_NE(card.placeholderView(), nullptr);
    // A null image is what a failed load hands over. The visibility checks need the card.show()
    // above, since isVisible() is false for the children of a window that is not shown.
    card.setThumbnail(QImage());
    EXPECT_TRUE(card.placeholderView()->isVisible());
    card.setThumbnail(solid({8, 6}));
    EXPECT_FALSE(card.placeholderView()->isVisible());
    // The picture keeps its own 8 by 6 pixels although the card is 320 wide, and unequal sides
    // would give away swapped ones.
    EXPECT_EQ(card.previewImage().size(), QSize(8, 6));
}

// The dropped bytes are the picture itself: no loader or thumbnail URL takes part, and the preview
// is there as soon as the constructor returns, so no placeholder is made.
TEST(ShelfSavedCardViewTest, AnImageIsItsOwnPreview) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    solid({5, 5}).save(&buffer, "PNG");
    SavedBatch batch;
    batch.vesks.push_back(SavedVesk{QStringLiteral("i"), DropItemKind::image, png, std::nullopt});
    ShelfSavedCard card(batch, std::nullopt, true);
    EXPECT_EQ(card.placeholderView(), nullptr);
    EXPECT_EQ(card.previewImage().size(), QSize(5, 5));
}

// A letter page as the PDF renderer makes it: white, with a red heading band across its top
// and a blue band across its middle.
QByteArray letterPage() {
    // Red covers rows 0 to 599 and blue rows 820 to 1229, with white between them. Scaled to a
    // width of about 300, one drawn row stands for about 5.3 page rows, so drawn row 60 falls near
    // page row 317 (red) when the top is aligned and near row 1024 (blue) when the page is
    // centred.
    QImage page(1583, 2048, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.fillRect(QRect(0, 0, 1583, 600), Qt::red);
    painter.fillRect(QRect(0, 820, 1583, 410), Qt::blue);
    // The painter has to finish before the page is saved, because until then it is still active on
    // the image.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    page.save(&buffer, "PNG");
    return png;
}

// A photo fills the frame with its middle; a PDF's page with its top, where its heading is,
// and until the backend names it the card is titled with the file's name.
TEST(ShelfSavedCardViewTest, APhotoShowsItsMiddleAndAPDFPageItsTop) {
    // Both cases carry the same page bytes, so a difference in the drawn colour can come only from
    // the item's kind. The PDF also has a file name, which replaces the processing title.
    const struct {
        const char* name;
        SavedVesk vesk;
        QColor shown;
        QString title;
    } cases[] = {
        {"a photo", SavedVesk{QStringLiteral("i"), DropItemKind::image, letterPage(), std::nullopt}, Qt::blue,
         QStringLiteral("Working out what this is")},
        {"a PDF",
         SavedVesk{QStringLiteral("p"), DropItemKind::pdf, letterPage(), std::nullopt,
                   QStringLiteral("Dinner menu.pdf")},
         Qt::red, QStringLiteral("Dinner menu.pdf")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SavedBatch batch;
        batch.vesks.push_back(c.vesk);
        ShelfSavedCard card(batch, std::nullopt, true);
        card.resize(320, 200);
        card.show();
        EXPECT_EQ(card.titleLabel()->text(), c.title);
        // The frame is 120 high; its middle row holds the page's middle or its top.
        const QImage drawn = card.grab().toImage();
        // The grabbed image is in device pixels while 160 and 60 are logical ones, hence the
        // factor: at a ratio of 2 the pixel read is 320, 120.
        const QColor middle = drawn.pixelColor(160 * drawn.devicePixelRatio(), 60 * drawn.devicePixelRatio());
        EXPECT_EQ(middle, c.shown) << middle.name().toStdString();
    }
}

// With no item there is no first Vesk to take a kind, host or picture from. The card falls back to
// the processing title and the notes have no rows.
TEST(ShelfSavedCardViewTest, AnEmptyBatchIsDrawnWithoutFault) {
    ShelfSavedCard card(SavedBatch{}, std::nullopt, false);
    card.resize(200, 200);
    card.show();
    EXPECT_EQ(card.titleLabel()->text(), QStringLiteral("Working out what this is"));
    ShelfSavedNotesView notes(SavedBatch{}, std::nullopt);
    EXPECT_TRUE(notes.rows().isEmpty());
}

TEST(ShelfSavedNotesViewTest, OneMessageRowPerNoteWithItsIdentifierAndText) {
    // The two notes are independent of each other: the failed list add gives the first row and the
    // skipped count the second. The list's name passed to the view ends up in the first row's
    // text.
    SavedBatch batch = oneLink();
    batch.listAddFailed = true;
    batch.skippedCount = 1;
    ShelfSavedNotesView notes(batch, QStringLiteral("Reading"));
    const QList<ShelfMessageView*> rows = notes.rows();
    ASSERT_EQ(rows.size(), 2);
    for (const ShelfMessageView* row : rows) {
        EXPECT_EQ(row->objectName(), QStringLiteral("shelf.message"));
        // The notes carry no title, and a message without one has a null title label rather than
        // an empty one.
        EXPECT_EQ(row->titleLabel(), nullptr);
    }
    EXPECT_EQ(
        rows[0]->messageLabel()->text(),
        QStringLiteral("Saved, but Vesk couldn\u2019t add it to Reading. Pick the list again to retry."));
    EXPECT_EQ(rows[0]->content().tone, ShelfMessageTone::problem);
    EXPECT_EQ(rows[1]->messageLabel()->text(),
              QStringLiteral("1 item wasn\u2019t saved. Vesk needs a link, an image, or a PDF."));
    EXPECT_EQ(rows[1]->content().tone, ShelfMessageTone::notice);
}

// A screen reader gets one name for the whole message, so that name has to hold words from both
// the title and the text.
TEST(ShelfMessageViewTest, ATitledMessageShowsBothLinesAndSpeaksThemTogether) {
    ShelfMessageView view({QStringLiteral("wifi.exclamationmark"), ShelfMessageTone::problem,
                           QStringLiteral("Offline"), QStringLiteral("Try again when you are back online.")});
    ASSERT_NE(view.titleLabel(), nullptr);
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Offline"));
    EXPECT_EQ(view.messageLabel()->text(), QStringLiteral("Try again when you are back online."));
    EXPECT_TRUE(view.accessibleName().contains(QStringLiteral("Offline")));
    EXPECT_TRUE(view.accessibleName().contains(QStringLiteral("back online")));
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

// How many at least half-covered pixels of the picture are near the colour, and how many not.
std::pair<int, int> inkAndOther(const QPixmap& pixmap, const QColor& ink) {
    // ARGB32 stores colour channels not multiplied by alpha, so a half-covered edge pixel still
    // reads as the full ink colour instead of a darker one.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int matching = 0;
    int other = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Faint edge pixels are left out of both counts, since their colour is too coarse to
            // compare after antialiasing.
            if (pixel.alpha() < 128)
                continue;
            // Up to 3 steps of rounding are allowed in each channel: an ink with red 100 accepts
            // 97 to 103.
            const bool near = qAbs(pixel.red() - ink.red()) <= 3 && qAbs(pixel.green() - ink.green()) <= 3 &&
                              qAbs(pixel.blue() - ink.blue()) <= 3;
            // The conditional yields the counter itself and not a copy, so the increment lands in
            // whichever of the two was chosen.
            ++(near ? matching : other);
        }
    }
    return {matching, other};
}

TEST(ShelfMessageViewTest, TheSymbolIsAPictureInTheTonesIconColour) {
    const struct {
        const char* icon;
        ShelfMessageTone tone;
    } cases[] = {
        {"wifi.exclamationmark", ShelfMessageTone::problem},
        {"person.crop.circle", ShelfMessageTone::notice},
        {"arrow.uturn.backward", ShelfMessageTone::neutral},
        // A name without a drawing still shows something: a dot.
        {"no.such.symbol", ShelfMessageTone::neutral},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.icon);
        ShelfMessageView view({QString::fromLatin1(c.icon), c.tone, std::nullopt, QStringLiteral("Text")});
        const QPixmap picture = view.iconLabel()->pixmap();
        ASSERT_FALSE(picture.isNull());
        // Measured in logical pixels, so the expectation holds on a screen of any device pixel
        // ratio.
        EXPECT_EQ(picture.deviceIndependentSize().toSize(), QSize(16, 16));
        EXPECT_TRUE(view.iconLabel()->text().isEmpty());
        // The tone's colour depends on the appearance, so it is resolved for this very view before
        // the pixels are compared. Some ink and no other colour means that the drawing is there
        // and tinted throughout.
        const auto [ink, other] =
            inkAndOther(picture, shelfMessageColors(c.tone).icon.resolved(appearanceFor(&view)));
        EXPECT_GT(ink, 0);
        EXPECT_EQ(other, 0);
    }
}

} // namespace
} // namespace vesk
