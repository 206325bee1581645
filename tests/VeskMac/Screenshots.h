#pragma once
// Screenshot tests draw on a real display (xcb under Xvfb) and write into $VESK_SCREENSHOT_DIR,
// else into a temporary folder that lives as long as the test; tools/screenshots.sh runs them.

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QString>
#include <QTemporaryDir>

namespace vesk::test {

// The folder screenshots go to, created; empty when it cannot be.
inline QString screenshotFolder(const QTemporaryDir& scratch) {
    const QByteArray target = qgetenv("VESK_SCREENSHOT_DIR");
    const QString folder = target.isEmpty() ? scratch.path() : QString::fromLocal8Bit(target);
    return QDir().mkpath(folder) ? folder : QString();
}

} // namespace vesk::test

// Skips the test without a display, else declares `folder` as the screenshot folder.
#define VESK_SCREENSHOT_FOLDER(folder)                                                                       \
    if (QGuiApplication::platformName() != QLatin1String("xcb"))                                             \
        GTEST_SKIP() << "needs a display: VESK_TEST_QPA_PLATFORM=xcb under Xvfb";                            \
    const QTemporaryDir folder##Scratch;                                                                     \
    const QString folder = ::vesk::test::screenshotFolder(folder##Scratch);                                  \
    ASSERT_FALSE(folder.isEmpty()) << "cannot create the screenshot folder"
