// The program's style: the toolbar-extension icons it draws, and a menu bar that loads no image
// plugin (Qt's own icons would have every plugin and its libraries loaded at start).

#include "VeskMac/app/AppStyle.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMenuBar>
#include <QPixmap>
#include <QProcess>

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

// Whether a plugin is loaded depends on what ran before in the process, so the check runs in
// a fresh copy of this test program that runs this test alone.
TEST(AppStyleTest, AMenuBarUnderTheStyleLoadsNoImagePlugin) {
    const QByteArray inChild = qgetenv("VESK_APP_STYLE_FRESH_PROCESS");
    if (inChild.isEmpty()) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VESK_APP_STYLE_FRESH_PROCESS"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        child.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=%1.%2")
                 .arg(QString::fromLatin1(test->test_suite_name()), QString::fromLatin1(test->name()))});
        ASSERT_TRUE(child.waitForFinished(60'000)) << "the fresh process did not end";
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
        return;
    }
    ASSERT_FALSE(anImagePluginIsLoaded());
    QApplication::setStyle(new AppStyle);
    QMenuBar bar;
    bar.addMenu(QStringLiteral("File"));
    EXPECT_FALSE(anImagePluginIsLoaded());
}

} // namespace
} // namespace vesk
