// The welcome sheet: its tips in order, the two buttons and Return to their callbacks, and no
// other way to close it (Escape, the title bar) until the owner ends it; and its screenshot.

#include "VeskMac/onboarding/WelcomeSheet.h"
#include "tests/VeskMac/Screenshots.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace Qt::StringLiterals;

class WelcomeSheetTest : public ::testing::Test {
protected:
    QWidget library;
    QCheckBox* loginRow = new QCheckBox(u"Open Vesk at login"_s);
    WelcomeSheet sheet{loginRow, [this] { ++showMeHows; }, [this] { ++getStarteds; }, &library,
                       QCoreApplication::instance()};
    int showMeHows = 0;
    int getStarteds = 0;
};

TEST_F(WelcomeSheetTest, TipsInOrderAndTheLoginSwitchInside) {
    QStringList texts;
    for (auto* tip : sheet.findChildren<WelcomeTip*>(u"welcome.tip"_s))
        texts << tip->text();
    EXPECT_EQ(texts,
              (QStringList{u"Start dragging in any app and the shelf slides in from the screen edge."_s,
                           u"Paste a link with File, then New Vesk from Clipboard."_s}));
    EXPECT_EQ(WelcomeSheetView::tipTexts(), texts);
    EXPECT_EQ(loginRow->parentWidget(), sheet.view());
    EXPECT_EQ(sheet.view()->objectName(), u"welcome.sheet");
    EXPECT_EQ(sheet.windowTitle(), u"Welcome to Vesk for Linux");
    EXPECT_EQ(sheet.view()->width(), 480);
}

TEST_F(WelcomeSheetTest, OnlyTheTwoButtonsLeadOutAndTheOwnerEndsIt) {
    library.show();
    sheet.begin();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);

    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.close());
    EXPECT_TRUE(sheet.isVisible());

    QTest::mouseClick(sheet.findChild<QAbstractButton*>(u"welcome.showMeHow"_s), Qt::LeftButton);
    EXPECT_EQ(showMeHows, 1);
    QTest::mouseClick(sheet.findChild<QAbstractButton*>(u"welcome.getStarted"_s), Qt::LeftButton);
    QTest::keyClick(sheet.view(), Qt::Key_Return);
    EXPECT_EQ(getStarteds, 2);
    EXPECT_EQ(showMeHows, 1);
    // The buttons report; the sheet stays until its owner has recorded the welcome as seen.
    EXPECT_TRUE(sheet.isVisible());
    sheet.end();
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(WelcomeSheetTest, TheApplicationQuittingStillClosesIt) {
    library.show();
    sheet.begin();
    ASSERT_FALSE(sheet.close());
    QEvent quit(QEvent::Quit);
    EXPECT_FALSE(sheet.eventFilter(QCoreApplication::instance(), &quit));
    EXPECT_TRUE(sheet.close());
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(WelcomeSheetTest, WelcomeSheetScreenshot) {
    VESK_SCREENSHOT_FOLDER(folder);
    library.resize(900, 700);
    library.show();
    sheet.begin();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    const QImage image = sheet.grab().toImage();
    EXPECT_EQ(image.width(), int(480 * sheet.devicePixelRatioF()));
    EXPECT_EQ(image.pixelColor(2, 2), QColor(0xFCFBFE));
    ASSERT_TRUE(image.save(folder + u"/welcome-sheet.png"_s));
    sheet.end();
}

} // namespace
} // namespace vesk
