// The program's style: the toolbar-extension icons it draws, and a menu bar that loads no image
// plugin (Qt's own icons would have every plugin and its libraries loaded at start). The idle
// shelf loads none either; a drag that begins has them loaded on a worker, not the GUI thread.

#include "VeskMac/app/AppStyle.h"
#include "VeskMac/capture/ShelfController.h"
#include "tests/support/FreshProcess.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMenuBar>
#include <QPixmap>
#include <QProcess>
#include <QSemaphore>
#include <QThreadPool>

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
    if (!test::inFreshProcess("VESK_APP_STYLE_FRESH_PROCESS"))
        return;
    ASSERT_FALSE(anImagePluginIsLoaded());
    QApplication::setStyle(new AppStyle);
    QMenuBar bar;
    bar.addMenu(QStringLiteral("File"));
    EXPECT_FALSE(anImagePluginIsLoaded());
}

// A drag's formats are read through Qt's image formats, which loads every image plugin: a drag
// that begins has them loaded on a worker, so the GUI thread finds them in when the drag
// reaches the shelf. The worker is held busy first: while it is, nothing may load them, and
// once it is let go and done they are in, the GUI thread having waited meanwhile.
TEST(AppStyleTest, TheIdleShelfLoadsNoImagePluginAndADragHasThemLoadedOnAWorker) {
    if (!test::inFreshProcess("VESK_APP_STYLE_FRESH_PROCESS"))
        return;
    QApplication::setStyle(new AppStyle);
    ShelfControllerOptions options;
    options.reduceMotion = [] { return true; };
    ShelfController shelf(std::move(options));
    shelf.panel().show();
    QCoreApplication::processEvents();
    ASSERT_FALSE(anImagePluginIsLoaded()) << "the idle shelf loaded an image plugin";

    QThreadPool& pool = *QThreadPool::globalInstance();
    pool.setMaxThreadCount(1);
    QSemaphore hold;
    pool.start([&hold] { hold.acquire(); });
    const std::shared_ptr<DragSessionObserver> observer = shelf.dragSessionObserver();
    observer->dragSessionDidBegin();
    QCoreApplication::processEvents();
    EXPECT_FALSE(anImagePluginIsLoaded()) << "loaded on the GUI thread as the drag began";

    hold.release();
    ASSERT_TRUE(pool.waitForDone(20'000));
    EXPECT_TRUE(anImagePluginIsLoaded()) << "the worker did not load them";
    observer->dragSessionDidEnd();
}

} // namespace
} // namespace vesk
