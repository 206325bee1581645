// The main of the program's test executables: a QApplication (the views are widgets), on the
// offscreen platform unless VESK_TEST_QPA_PLATFORM names another ("xcb" under Xvfb, for
// screenshots), with the process marked as running under tests. A screenshot run has the display
// face the program registers at start, whichever folder's views it draws.
#include "platform/foundation/TestRun.h"

#include <QApplication>
#include <QFontDatabase>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QByteArray platform = qgetenv("VESK_TEST_QPA_PLATFORM");
#ifdef VESK_TEST_ON_X11
    // Tests that only mean something on the X server (the main road) ask for it themselves.
    if (platform.isEmpty())
        platform = "xcb";
#endif
    // Without an X server (tests run outside the test services) the X11 tests skip.
    if (platform.isEmpty() || (platform == "xcb" && qEnvironmentVariableIsEmpty("DISPLAY")))
        platform = "offscreen";
    qputenv("QT_QPA_PLATFORM", platform);
    vesk::TestRun::mark();
    QApplication app(argc, argv);
#ifdef VESK_DISPLAY_FONT_FILE
    if (!qEnvironmentVariableIsEmpty("VESK_SCREENSHOT_DIR"))
        QFontDatabase::addApplicationFont(QStringLiteral(VESK_DISPLAY_FONT_FILE));
#endif
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
