/*
 * Checks symbol drawing by rendering real pixels and counting them, not by comparing with stored
 * pictures. everySymbolName gathers the names to test, from a list kept here and from the tables
 * of the settings tabs, starter items, content kinds and suggestion intents. Each name is resolved
 * to a resource, rendered at several sizes and handed to coverageOf, which sorts the pixels by
 * colour and finds the area they touch. The remaining tests cover names and files that must draw
 * nothing, the placing of a symbol inside a box, see-through parts and the dot drawn in place of a
 * symbol.
 */
#include "VeskMac/signin/Symbols.h"

#include "VeskAPI/features/ContentKindStyle.h"
#include "VeskAPI/features/SampleScreenshot.h"
#include "VeskAPI/features/ScreenshotSuggestionIntent.h"
#include "VeskMac/shell/SettingsTab.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// The names the views draw by themselves, beside those their models hand them.
const char* const kViewSymbols[] = {
    // the shelf
    "tray.and.arrow.down", "arrow.up.circle", "checkmark", "xmark", "square.grid.2x2", "chevron.down",
    "exclamationmark.circle", "wifi.exclamationmark", "checkmark.circle", "arrow.uturn.backward",
    "person.crop.circle", "info.circle", "photo", "link",
    // the how-to-save window and the welcome sheet
    "sidebar.right", "macwindow", "dock.rectangle", "menubar.rectangle", "tray.and.arrow.down.fill", "iphone",
    "doc.on.clipboard",
    // the library window
    "clock", "map", "calendar", "magnifyingglass", "gearshape",
    // the onboarding steps
    "checkmark.circle.fill", "arrow.down.to.line",
    // the sign-in window
    "sparkle",
    // the tray
    "bag"};

// A name drawn directly by a view has to be added to kViewSymbols by hand; names from the four
// tables are picked up by walking their own lists, so a new entry there is tested without a change
// here.
QStringList everySymbolName() {
    QStringList names;
    for (const char* name : kViewSymbols)
        names.append(QString::fromLatin1(name));
    for (const SettingsTab tab : SettingsTabs::allCases())
        names.append(SettingsTabs::symbolName(tab));
    for (const RecentStarterVesk& starter : RecentStarterVesk::emptyLibraryOrder())
        names.append(starter.systemImage);
    for (const QString& kind : ContentKindStyle::orderedKinds())
        names.append(ContentKindStyle::iconName(kind));
    for (const ScreenshotSuggestionIntent intent : ScreenshotSuggestionIntents::allCases())
        names.append(ScreenshotSuggestionIntents::systemImage(intent));
    // The same symbol can come from more than one source; it is rendered once.
    names.removeDuplicates();
    return names;
}

// A pixel with alpha from 1 to 127 counts in neither number but still widens bounds, so the two
// counts do not add up to the visible pixels.
struct Coverage {
    int tinted = 0; // at least half covered, in the tint
    int other = 0;  // at least half covered, in any other colour
    QRect bounds;   // of every visible pixel
};

Coverage coverageOf(const QImage& image, const QColor& tint) {
    Coverage coverage;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // For example, a channel of 91 at alpha 128 is stored as 46 and comes back as 92, so an exact
    // comparison would reject correctly tinted edge pixels.
    const auto near = [](int a, int b) { return qAbs(a - b) <= 3; }; // premultiplied rounding
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QColor pixel = argb.pixelColor(x, y);
            if (pixel.alpha() == 0)
                continue;
            // Uniting with a null QRect gives the other rectangle, so the first visible pixel sets
            // the bounds and a fully transparent image leaves them equal to QRect().
            coverage.bounds |= QRect(x, y, 1, 1);
            // The fainter a pixel, the more its colour is distorted by premultiplying, so the soft
            // edges of a shape are not judged by colour.
            if (pixel.alpha() < 128)
                continue;
            if (near(pixel.red(), tint.red()) && near(pixel.green(), tint.green()) &&
                near(pixel.blue(), tint.blue()))
                ++coverage.tinted;
            else
                ++coverage.other;
        }
    }
    return coverage;
}

TEST(SymbolsTest, EveryNameTheProgramUsesHasAFileAndRendersInTheTintAtTheSize) {
    const QColor tint(0x7B, 0x5B, 0xE3);
    // The side is in logical pixels. The last entry renders 16 at ratio 2, so its image must be 32
    // by 32 device pixels and still report the ratio 2.
    const struct {
        int side;
        qreal ratio;
    } sizes[] = {{13, 1}, {17, 1}, {26, 1}, {16, 2}};
    for (const QString& name : everySymbolName()) {
        SCOPED_TRACE(name.toStdString());
        const auto path = Symbols::resourcePath(name);
        // The path is dereferenced next, so a missing name has to end the test here; the trace
        // tells which name it was.
        ASSERT_TRUE(path.has_value());
        QFile file(*path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().startsWith("<svg"));
        for (const auto& size : sizes) {
            SCOPED_TRACE(size.side * size.ratio);
            const QImage image = Symbols::image(name, size.side, tint, size.ratio);
            ASSERT_FALSE(image.isNull());
            const int pixels = qRound(size.side * size.ratio);
            EXPECT_EQ(image.size(), QSize(pixels, pixels));
            EXPECT_EQ(image.devicePixelRatio(), size.ratio);
            const Coverage coverage = coverageOf(image, tint);
            EXPECT_GT(coverage.tinted, 0);
            // A single solid pixel in another colour fails this, which catches a drawing that
            // keeps a fill of its own instead of taking the tint.
            EXPECT_EQ(coverage.other, 0);
        }
        EXPECT_FALSE(Symbols::icon(name, tint).isNull());
    }
}

TEST(SymbolsTest, AnUnknownNameHasNoFileAndDrawsNothing) {
    // Besides a plainly unknown name, this tries an empty one, one that steps through directories
    // and one that already carries its extension; none of them may resolve to a file.
    for (const char* name : {"no.such.symbol", "", "../icons/sparkles", "sparkles.svg"}) {
        SCOPED_TRACE(name);
        const QString symbol = QString::fromLatin1(name);
        EXPECT_FALSE(Symbols::resourcePath(symbol).has_value());
        EXPECT_TRUE(Symbols::image(symbol, 16, Qt::black).isNull());
        EXPECT_TRUE(Symbols::icon(symbol, Qt::black).isNull());
        QImage canvas(20, 20, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        EXPECT_FALSE(Symbols::paint(painter, symbol, QRectF(0, 0, 20, 20), Qt::black));
        painter.end();
        EXPECT_EQ(coverageOf(canvas, Qt::black).bounds, QRect());
    }
    // A known name asked for at side 0 also gives a null image.
    EXPECT_TRUE(Symbols::image(QStringLiteral("gearshape"), 0, Qt::black).isNull());
}

// A file that is there but is no drawing (the tests' resources put one among the icons) draws
// nothing, as an unknown name does, and is not taken for a symbol later either.
TEST(SymbolsTest, AFileThatIsNoDrawingDrawsNothing) {
    const QString broken = QStringLiteral("not-a-drawing");
    // The file must be found, or the checks below would pass for the same reason as with an
    // unknown name.
    ASSERT_TRUE(Symbols::resourcePath(broken).has_value());
    // The second pass meets whatever the first left behind, so a failed load remembered as a good
    // one would show up here.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_TRUE(Symbols::image(broken, 16, Qt::black).isNull());
        EXPECT_TRUE(Symbols::icon(broken, Qt::black).isNull());
        QImage canvas(20, 20, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        EXPECT_FALSE(Symbols::paint(painter, broken, QRectF(0, 0, 20, 20), Qt::black));
    }
}

TEST(SymbolsTest, PaintingFitsTheCentredSquareOfTheBoxAtTheDevicesPixelRatio) {
    const QColor tint(Qt::darkGreen);
    // The square's side is the shorter side of the box, centred along the longer one. A 40 by 20
    // box gives side 20 at x = (40 - 20) / 2 = 10; the 20 by 30 box at (5, 10) gives y = 10 + (30
    // - 20) / 2 = 15. At ratio 2 the first result doubles to (20, 0, 40, 40).
    const struct {
        QRectF box;
        qreal ratio;
        QRect square; // in device pixels
    } cases[] = {
        {QRectF(0, 0, 40, 20), 1, QRect(10, 0, 20, 20)},
        {QRectF(5, 10, 20, 30), 1, QRect(5, 15, 20, 20)},
        {QRectF(0, 0, 40, 20), 2, QRect(20, 0, 40, 40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.square.x());
        // The canvas is 50 logical units wide at either ratio, so at ratio 2 it has 100 device
        // pixels and the box coordinates stay the same.
        QImage canvas(qRound(50 * c.ratio), qRound(50 * c.ratio), QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(c.ratio);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        ASSERT_TRUE(Symbols::paint(painter, QStringLiteral("gearshape"), c.box, tint));
        painter.end();
        const Coverage coverage = coverageOf(canvas, tint);
        EXPECT_GT(coverage.tinted, 0);
        EXPECT_TRUE(c.square.contains(coverage.bounds))
            << coverage.bounds.x() << "," << coverage.bounds.y() << " " << coverage.bounds.width() << "x"
            << coverage.bounds.height();
        // The gear reaches near every edge of its square: it was drawn at the square's size,
        // not at some fixed one.
        EXPECT_GE(coverage.bounds.width(), c.square.width() * 8 / 10);
    }
}

TEST(SymbolsTest, ACutOutShowsWhatIsBehindAndAnUnknownNameMayDrawADot) {
    const QColor tint(Qt::red);
    // The check of "checkmark.circle.fill" is a hole in the disc, not a second colour.
    const QImage filled = Symbols::image(QStringLiteral("checkmark.circle.fill"), 48, tint);
    // This point lies just inside the top of the disc; its full opacity shows that the hole tested
    // next is not merely an empty image.
    EXPECT_EQ(filled.pixelColor(24, 2).alpha(), 255);
    EXPECT_EQ(qAlpha(filled.pixel(28, 25)), 0) << "the check's stroke is see-through";

    QImage canvas(20, 20, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    Symbols::paintOrDot(painter, QStringLiteral("no.such.symbol"), QRectF(0, 0, 20, 20), tint);
    painter.end();
    EXPECT_EQ(canvas.pixelColor(10, 10), tint);
    // The corner pixel is about 12 pixels from the centre, outside even the largest circle that
    // fits the box, so filling the whole box would fail here.
    EXPECT_EQ(canvas.pixelColor(1, 1).alpha(), 0);
}

} // namespace
} // namespace vesk
