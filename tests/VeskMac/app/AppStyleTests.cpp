// The program's style: the toolbar-extension icons it draws, and a menu bar that loads no image
// plugin (Qt's own icons would have every plugin and its libraries loaded at start).

#include "VeskMac/app/AppStyle.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMenuBar>
#include <QPixmap>

#include <gtest/gtest.h>

namespace vesk {
namespace {

int drawnPixels(const QImage& image) {
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            drawn += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return drawn;
}

bool anImagePluginIsLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

TEST(AppStyleTest, TheExtensionIconsAreDrawnBothWaysAndTheRestAreTheBaseStyles) {
    AppStyle style;
    const QImage horizontal =
        style.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton).pixmap(16, 16).toImage();
    const QImage vertical =
        style.standardIcon(QStyle::SP_ToolBarVerticalExtensionButton).pixmap(16, 16).toImage();
    EXPECT_GT(drawnPixels(horizontal), 10);
    EXPECT_GT(drawnPixels(vertical), 10);
    EXPECT_NE(horizontal, vertical);
    EXPECT_EQ(style.standardIcon(QStyle::SP_DialogOkButton).availableSizes(),
              style.baseStyle()->standardIcon(QStyle::SP_DialogOkButton).availableSizes());
}

TEST(AppStyleTest, AMenuBarUnderTheStyleLoadsNoImagePlugin) {
    ASSERT_FALSE(anImagePluginIsLoaded());
    QApplication::setStyle(new AppStyle);
    QMenuBar bar;
    bar.addMenu(QStringLiteral("File"));
    EXPECT_FALSE(anImagePluginIsLoaded());
}

} // namespace
} // namespace vesk
