/*
 * Checks the phone QR code at three levels: the raw module image from qrCodeImage, the widget that
 * scales it, and the whole view with its instructions and Done button. The image tests read single
 * pixels, since one module is one pixel there. The view tests look children up by object name and
 * count calls of the done callback. The last test grabs the view in light and dark and saves both
 * pictures.
 */
#include "VeskMac/shell/PhoneQRCodeView.h"
#include "VeskMac/shell/VeskStyles.h"
#include "tests/VeskMac/Screenshots.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(QrCodeImageTest, FinderPatternsQuietZoneAndOnlyBlackAndWhite) {
    const QImage code = qrCodeImage("https://apps.example/app/id123456789");
    // Fatal, because the pixel reads below need a real image.
    ASSERT_FALSE(code.isNull());
    EXPECT_EQ(code.width(), code.height());
    // Version 3 at level M for this length: 29 modules plus 4 of quiet zone on each side.
    EXPECT_EQ((code.width() - 8 - 21) % 4, 0);
    EXPECT_EQ(code.pixelColor(0, 0), QColor(Qt::white));
    // The quiet zone covers coordinates 0 to 3, so (3, 3) is its last pixel on the diagonal and
    // the symbol starts at (4, 4).
    EXPECT_EQ(code.pixelColor(3, 3), QColor(Qt::white));
    // The top-left finder: a dark 7 x 7 ring around a light ring around a dark 3 x 3 centre.
    EXPECT_EQ(code.pixelColor(4, 4), QColor(Qt::black));
    // The ring is seven modules wide, so its right edge is at 4 + 6 = 10.
    EXPECT_EQ(code.pixelColor(10, 4), QColor(Qt::black));
    EXPECT_EQ(code.pixelColor(5, 5), QColor(Qt::white));
    EXPECT_EQ(code.pixelColor(7, 7), QColor(Qt::black));
    // One past the finder (4 + 7 = 11) lies the light separator that sets it apart from the data
    // modules.
    EXPECT_EQ(code.pixelColor(11, 11), QColor(Qt::white));
}

TEST(PhoneQRCodeViewTest, ScaledWithoutSmoothing) {
    AppStoreQRCode code(160);
    EXPECT_EQ(code.size(), QSize(160, 160));
    EXPECT_FALSE(code.link().isEmpty());
    EXPECT_TRUE(code.link().contains(QStringLiteral("/app/id")));
    EXPECT_FALSE(code.link().contains(QStringLiteral("write-review")));
    const QImage pixels = code.pixmap().toImage();
    ASSERT_FALSE(pixels.isNull());
    QSet<QRgb> colors;
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            // Alpha is forced to opaque so that the pixels compare equal to qRgb values, which are
            // opaque too.
            colors.insert(pixels.pixel(x, y) | 0xFF000000U);
        }
    }
    // Smooth scaling would blend neighbouring modules into greys and add more entries to the set.
    EXPECT_EQ(colors, (QSet<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}));
}

TEST(PhoneQRCodeViewTest, ContentInstructionsAndDone) {
    int done = 0;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new PhoneQRCodeView([&] { ++done; });
    layout->addWidget(view);
    window.resize(800, 700);
    window.show();
    // Lays the window out now instead of on a later turn of the event loop, so the size below is
    // final.
    layout->activate();
    // The content keeps its frame in a larger window.
    EXPECT_EQ(view->size(), QSize(420, 500));

    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("phoneQRCode.title"))->text(),
              QStringLiteral("Get Vesk on your iPhone"));
    QStringList texts;
    for (auto* label :
         view->findChild<QWidget*>(QStringLiteral("phoneQRCode.instructions"))->findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    EXPECT_EQ(texts,
              (QStringList{QStringLiteral("1"), QStringLiteral("Point your iPhone camera at the code."),
                           QStringLiteral("2"), QStringLiteral("Install Vesk from the App Store."),
                           QStringLiteral("3"),
                           QStringLiteral("Sign in with the same Apple or Google account you used here.")}));
    auto* button = view->findChild<VeskButton*>(QStringLiteral("phoneQRCode.done"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->style(), VeskButton::Style::primary);
    EXPECT_EQ(button->text(), QStringLiteral("Done"));

    // The key goes to the view and not to the button, so Return has to work wherever the focus is.
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(done, 1);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(view->palette().color(QPalette::Window), VeskPalette::background().current());
}

// Renders the window on a real display (xcb under Xvfb) into docs/screenshots when
// VESK_SCREENSHOT_DIR names that folder, else into a temporary one:
//   VESK_TEST_QPA_PLATFORM=xcb VESK_SCREENSHOT_DIR=docs/screenshots bash tools/with-test-services.sh
//     build/dev/bin/VeskMac_shell_tests --gtest_filter='*PhoneQRCodeScreenshot*'
TEST(PhoneQRCodeViewTest, PhoneQRCodeScreenshot) {
    VESK_SCREENSHOT_FOLDER(folder);
    PhoneQRCodeView view([] {});
    view.setWindowTitle(QStringLiteral("Vesk for iPhone and iPad"));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QImage shot = view.grab().toImage();
    // The grab is in device pixels: at a ratio of 2 the image is 840 x 1000.
    EXPECT_EQ(shot.size(), QSize(420, 500) * view.devicePixelRatioF());
    EXPECT_EQ(shot.pixelColor(5, 5), VeskPalette::background().current());
    ASSERT_TRUE(shot.save(folder + QStringLiteral("/phone-qr-code.png")));

    // The dark appearance: the view follows the application's palette.
    const QPalette saved = QApplication::palette();
    QPalette dark = saved;
    dark.setColor(QPalette::Window, QColor(0x202020));
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();
    EXPECT_EQ(currentAppearance(), AppearanceMatch::dark);
    const QImage darkShot = view.grab().toImage();
    // Restored before the remaining checks, so a fatal failure there can't leave the dark palette
    // to later tests.
    QApplication::setPalette(saved);
    // Differs from the 0x202020 set above: the application palette selects the appearance, while
    // the colour drawn is the view's own.
    EXPECT_EQ(darkShot.pixelColor(5, 5), QColor(0x201E28));
    ASSERT_TRUE(darkShot.save(folder + QStringLiteral("/phone-qr-code-dark.png")));
}

} // namespace
} // namespace vesk
