/*
 * Pins down the look of the shell: the palette's colours in light and dark, how a widget palette
 * decides between the two, and the sizes, colours and click area of the buttons and the wordmark.
 * The colour tests walk a table of expected values, while the button tests set a palette and a
 * state and ask the button what it would draw. The expected hex values are written out here by
 * hand, so a change in the palette needs the same change in these tests.
 */
#include "VeskMac/shell/VeskPalette.h"
#include "VeskMac/shell/VeskStyles.h"

#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace vesk {
namespace {

// One expected colour pair. The member is a function pointer, so the test can call the same
// accessor twice and compare what it returns. Light and dark are plain 0xRRGGBB values without
// alpha.
struct PaletteCase {
    const char* name;
    const DynamicColor& (*member)();
    QRgb light;
    QRgb dark;
};

const PaletteCase paletteCases[] = {
    {"background", &VeskPalette::background, 0xFCFBFE, 0x201E28},
    {"surface", &VeskPalette::surface, 0xFFFFFF, 0x2A2833},
    {"surfaceSubtle", &VeskPalette::surfaceSubtle, 0xF3F1F7, 0x2A2833},
    {"disabledFill", &VeskPalette::disabledFill, 0xF3F1F7, 0x2A2833},
    {"border", &VeskPalette::border, 0xE6E3EE, 0x3A3746},
    {"borderStrong", &VeskPalette::borderStrong, 0xDAD6E4, 0x4A4656},
    {"track", &VeskPalette::track, 0xDAD6E4, 0x4A4656},
    {"textPrimary", &VeskPalette::textPrimary, 0x1B1924, 0xF3F1F8},
    {"textSecondary", &VeskPalette::textSecondary, 0x4A4658, 0xCFCAD9},
    {"textTertiary", &VeskPalette::textTertiary, 0x5F5B6B, 0xB2ADBE},
    {"disabledText", &VeskPalette::disabledText, 0x6B6779, 0x8E8A9C},
    {"accent", &VeskPalette::accent, 0x7859E3, 0x9C84F2},
    {"accentSoft", &VeskPalette::accentSoft, 0xEFEBFC, 0x2F2850},
    {"accentSoftTranslucent", &VeskPalette::accentSoftTranslucent, 0xEFEBFC, 0x2F2850},
    {"accentText", &VeskPalette::accentText, 0x3D2A99, 0xD3C8FA},
    {"accentDeep", &VeskPalette::accentDeep, 0x7A42CF, 0x5B33A8},
    {"accentDash", &VeskPalette::accentDash, 0xB3A8E6, 0x6E62A8},
    {"success", &VeskPalette::success, 0x1E7A46, 0x63D293},
    {"noticeBackground", &VeskPalette::noticeBackground, 0xFFF4DE, 0x3A2F17},
    {"noticeText", &VeskPalette::noticeText, 0x4A3300, 0xF4DDA9},
    {"noticeIcon", &VeskPalette::noticeIcon, 0x6B4A00, 0xE9C67A},
    {"problemBackground", &VeskPalette::problemBackground, 0xFDECEC, 0x3D1F22},
    {"problemText", &VeskPalette::problemText, 0x7A1D1D, 0xF6C3C3},
};

TEST(VeskPaletteTest, EveryMemberResolvesPerAppearanceAndIsMadeOnce) {
    for (const auto& c : paletteCases) {
        SCOPED_TRACE(c.name);
        const DynamicColor& color = c.member();
        // Compares addresses, not colours: both calls must return the same object, so a caller may
        // keep the reference.
        EXPECT_EQ(&color, &c.member());
        // rgb() leaves the alpha out, so the translucent entry can share this check with the
        // opaque ones. Alpha is compared separately below.
        EXPECT_EQ(color.resolved(AppearanceMatch::light).rgb(), QColor(c.light).rgb());
        EXPECT_EQ(color.resolved(AppearanceMatch::dark).rgb(), QColor(c.dark).rgb());
        // An appearance that matches neither draws the light value.
        EXPECT_EQ(color.resolved(std::nullopt).rgb(), QColor(c.light).rgb());
        // One entry is translucent, and it is told apart by its name in the table. The tolerance
        // leaves room for alpha being rounded when it is stored.
        const double alpha = std::string_view(c.name) == "accentSoftTranslucent" ? 0.94 : 1.0;
        EXPECT_NEAR(color.light().alphaF(), alpha, 0.005);
        EXPECT_NEAR(color.dark().alphaF(), alpha, 0.005);
    }
}

TEST(VeskPaletteTest, AppearanceFollowsTheWindowColour) {
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xF0F0F0));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x202020));
    EXPECT_EQ(appearanceOf(light), AppearanceMatch::light);
    EXPECT_EQ(appearanceOf(dark), AppearanceMatch::dark);
}

// Lets a test put one widget in light or dark by the window colour alone, leaving the
// application's palette as it is.
QPalette paletteWithWindow(QRgb window) {
    QPalette p;
    p.setColor(QPalette::Window, QColor(window));
    return p;
}

TEST(VeskButtonStyleTest, PaddingHeightAndStretching) {
    struct Case {
        VeskButton::Style style;
        bool fillsWidth;
        int padding;
        int minimumHeight;
    };
    // Filling the width changes the padding of the secondary style from 14 to 0, while the primary
    // keeps 22 either way.
    for (const Case c :
         {Case{VeskButton::Style::primary, false, 22, 36}, Case{VeskButton::Style::primary, true, 22, 36},
          Case{VeskButton::Style::secondary, false, 14, 34},
          Case{VeskButton::Style::secondary, true, 0, 34}}) {
        // Gives each pair its own number for the failure message: a style with value 1 that fills
        // the width shows as 1 * 2 + 1 = 3.
        SCOPED_TRACE(static_cast<int>(c.style) * 2 + (c.fillsWidth ? 1 : 0));
        QWidget host;
        // The host owns the layout and, once it is added, the button, so neither is deleted by
        // hand.
        auto* layout = new QHBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* button = new VeskButton(c.style, QStringLiteral("Done"), c.fillsWidth);
        layout->addWidget(button);
        host.resize(400, 60);
        host.show();
        // Settles the layout now, so that the sizes below are final without running the event
        // loop.
        layout->activate();
        EXPECT_EQ(button->horizontalPadding(), c.padding);
        EXPECT_GE(button->height(), c.minimumHeight);
        const int labelWidth = QFontMetrics(button->font()).horizontalAdvance(QStringLiteral("Done"));
        if (c.fillsWidth) {
            // The host is 400 wide and the margins are zero, so the button gets the full 400.
            EXPECT_EQ(button->width(), 400);
        } else {
            // The width hugs the label: its text advance plus 44 for the primary, or plus 28 for
            // the secondary.
            EXPECT_EQ(button->width(), labelWidth + 2 * c.padding);
        }
    }
}

TEST(VeskButtonStyleTest, PrimaryFillFollowsPressedAndEnabledStates) {
    VeskPrimaryButton button(QStringLiteral("Done"));
    button.setPalette(paletteWithWindow(0xFFFFFF));
    EXPECT_EQ(button.fillColor(), QColor(0x7859E3));
    EXPECT_EQ(button.labelColor(), QColor(Qt::white));
    button.setDown(true);
    // Pressing keeps the colour and only lowers the alpha, so the two are compared apart.
    EXPECT_EQ(button.fillColor().rgb(), QColor(0x7859E3).rgb());
    EXPECT_NEAR(button.fillColor().alphaF(), 0.85, 0.005);
    button.setEnabled(false);
    // Disabled ignores the pressed state.
    EXPECT_EQ(button.fillColor(), QColor(0xF3F1F7));
    EXPECT_EQ(button.labelColor(), QColor(0x6B6779));
    // The same button is given a dark palette, and its colours must follow: they can't be fixed
    // when the button is made.
    button.setPalette(paletteWithWindow(0x101010));
    EXPECT_EQ(button.fillColor(), QColor(0x2A2833));
    EXPECT_EQ(button.labelColor(), QColor(0x8E8A9C));
}

TEST(VeskButtonStyleTest, SecondaryIgnoresEnabledAndDrawsItsOutline) {
    VeskSecondaryButton button(QStringLiteral("Cancel"));
    button.setPalette(paletteWithWindow(0xFFFFFF));
    EXPECT_EQ(button.fillColor(), QColor(0xFFFFFF));
    EXPECT_EQ(button.outlineColor(), QColor(0xDAD6E4));
    EXPECT_EQ(button.labelColor(), QColor(0x1B1924));
    button.setDown(true);
    EXPECT_EQ(button.fillColor(), QColor(0xF3F1F7));
    button.setDown(false);
    // Unlike the primary, the secondary keeps its fill and label colours when disabled.
    button.setEnabled(false);
    EXPECT_EQ(button.fillColor(), QColor(0xFFFFFF));
    EXPECT_EQ(button.labelColor(), QColor(0x1B1924));
}

TEST(VeskButtonStyleTest, ClickableAnywhereInsideTheFrame) {
    VeskPrimaryButton button(QStringLiteral("Done"));
    button.resize(200, 40);
    button.show();
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    // The two clicks land near opposite corners. In a 200 by 40 button the last pixel is (199,
    // 39), so (197, 37) is two pixels in, just as (2, 2) is at the other end.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(197, 37));
    EXPECT_EQ(clicked.count(), 2);
}

TEST(VeskWordmarkTest, FixedSizeColourAndAccessibleName) {
    VeskWordmark mark(28, QColor(0x7859E3));
    EXPECT_EQ(mark.text(), QStringLiteral("vesk"));
    EXPECT_EQ(mark.accessibleName(), QStringLiteral("Vesk"));
    // pixelSize() gives -1 for a font sized in points, so this also requires the size to be set in
    // pixels.
    EXPECT_EQ(mark.font().pixelSize(), 28);
    EXPECT_EQ(mark.palette().color(QPalette::WindowText), QColor(0x7859E3));
    // Without the display face the wordmark still draws, in an italic fallback.
    if (!VeskWordmark::hasDisplayFace()) {
        EXPECT_TRUE(mark.font().italic());
    }
}

} // namespace
} // namespace vesk
