// The steps' shared parts: each symbol kind drawn from its file in its colour.

#include "VeskMac/onboarding/OnboardingComponents.h"
#include "VeskMac/signin/Symbols.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(OnboardingSymbolTest, EveryKindIsDrawnFromItsFileInItsColour) {
    using Kind = OnboardingSymbol::Kind;
    const struct {
        Kind kind;
        const char* name;
        int size;
    } cases[] = {
        {Kind::checkmark, "checkmark", 10},
        {Kind::checkmarkCircleFill, "checkmark.circle.fill", 28},
        {Kind::arrowDownToLine, "arrow.down.to.line", 22},
        {Kind::photo, "photo", 22},
        {Kind::link, "link", 14},
    };
    const DynamicColor& color = VeskPalette::success();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OnboardingSymbol::symbolName(c.kind), QString::fromLatin1(c.name));
        EXPECT_TRUE(Symbols::resourcePath(QString::fromLatin1(c.name)).has_value());
        OnboardingSymbol symbol(c.kind, c.size, color);
        EXPECT_EQ(symbol.size(), QSize(c.size, c.size));
        QPixmap canvas(symbol.size());
        canvas.fill(Qt::transparent);
        symbol.render(&canvas);
        const QImage image = canvas.toImage().convertToFormat(QImage::Format_ARGB32);
        const QColor ink = color.current();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() >= 128 && qAbs(pixel.red() - ink.red()) <= 3 &&
                    qAbs(pixel.green() - ink.green()) <= 3 && qAbs(pixel.blue() - ink.blue()) <= 3)
                    ++inked;
            }
        }
        EXPECT_GT(inked, 0);
    }
}

} // namespace
} // namespace vesk
