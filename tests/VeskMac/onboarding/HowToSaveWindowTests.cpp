// The how-to-save window: the hint only for an account with nothing processed, the chips and
// drop places in order, Done (button and Return) and Sign Out to their callbacks, the title
// bar's close to onClose only; and its screenshot.

#include "VeskMac/onboarding/HowToSaveWindow.h"
#include "VeskMac/signin/Symbols.h"
#include "tests/VeskMac/Screenshots.h"

#include <QAbstractButton>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace Qt::StringLiterals;

std::optional<AuthUser> user(std::optional<qint64> processed) {
    AuthUser u;
    u.id = u"u1"_s;
    u.lifetimeProcessedOwnedVeskCount = processed;
    return u;
}

class HowToSaveWindowTest : public ::testing::Test {
protected:
    HowToSaveWindow window{nullptr, [this] { ++dones; }, [this] { ++signOuts; }};
    int dones = 0;
    int signOuts = 0;
};

TEST_F(HowToSaveWindowTest, TheHintShowsOnlyWhenNothingHasBeenProcessed) {
    struct Case {
        const char* name;
        std::optional<AuthUser> record;
        bool shown;
    };
    const std::vector<Case> cases{
        {"no user record yet", std::nullopt, false}, {"a record without a count", user(std::nullopt), false},
        {"nothing processed", user(0), true},        {"one processed", user(1), false},
        {"many processed", user(40), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FirstRunView::showsHint(c.record), c.shown);
        window.view()->setUser(c.record);
        EXPECT_EQ(window.view()->isHintShown(), c.shown);
        EXPECT_EQ(window.findChild<QWidget*>(u"firstRun.hint"_s)->isHidden(), !c.shown);
    }
}

TEST_F(HowToSaveWindowTest, ChipsAndDropPlacesInTheirOrder) {
    QStringList chips;
    for (auto* chip : window.findChildren<QLabel*>(u"firstRun.chip"_s))
        chips << chip->text();
    EXPECT_EQ(chips, (QStringList{u"A link"_s, u"An image"_s, u"A PDF"_s, u"Text with a link"_s}));
    QStringList places;
    for (auto* card : window.findChildren<QWidget*>(u"firstRun.place"_s))
        places << card->accessibleName().section(u", "_s, 0, 0);
    EXPECT_EQ(places, (QStringList{u"The shelf"_s, u"The Vesk window"_s}));
    EXPECT_EQ(window.findChildren<QWidget*>(u"firstRun.place"_s).at(1)->accessibleName(),
              u"The Vesk window, Drop anywhere on it, or on a list in the sidebar.");
}

// A tile whose name has no drawing would show a dot and nothing would tell.
TEST_F(HowToSaveWindowTest, EveryTileNamesASymbolWeHaveADrawingOf) {
    const QList<SymbolTile*> tiles = window.findChildren<SymbolTile*>();
    QStringList names;
    for (const SymbolTile* tile : tiles)
        names << tile->systemImage();
    EXPECT_EQ(names,
              (QStringList{u"tray.and.arrow.down.fill"_s, u"sidebar.right"_s, u"macwindow"_s, u"iphone"_s}));
    for (const QString& name : names)
        EXPECT_TRUE(Symbols::resourcePath(name).has_value()) << name.toStdString();
}

TEST_F(HowToSaveWindowTest, DoneAndSignOutGoToTheirCallbacksAndCloseOnlyReports) {
    EXPECT_EQ(window.objectName(), u"firstRun");
    EXPECT_EQ(window.windowTitle(), u"Saving to Vesk");
    int closes = 0;
    window.onClose = [&] { ++closes; };
    window.show();

    QTest::mouseClick(window.findChild<QAbstractButton*>(u"firstRun.done"_s), Qt::LeftButton);
    EXPECT_EQ(dones, 1);
    QTest::keyClick(window.view(), Qt::Key_Return);
    EXPECT_EQ(dones, 2);

    window.view()->setUser(user(0));
    QTest::mouseClick(window.findChild<QAbstractButton*>(u"firstRun.signOut"_s), Qt::LeftButton);
    EXPECT_EQ(signOuts, 1);
    EXPECT_EQ(dones, 2);

    window.close();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(dones, 2);
    EXPECT_EQ(signOuts, 1);
}

TEST_F(HowToSaveWindowTest, HowToSaveScreenshot) {
    VESK_SCREENSHOT_FOLDER(folder);
    window.view()->setUser(user(0));
    window.present();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage image = window.grab().toImage();
    EXPECT_EQ(image.width(), int(760 * window.devicePixelRatioF()));
    EXPECT_GE(image.height(), int(520 * window.devicePixelRatioF()));
    EXPECT_EQ(image.pixelColor(2, 2), QColor(0xFCFBFE));
    ASSERT_TRUE(image.save(folder + u"/how-to-save.png"_s));
}

} // namespace
} // namespace vesk
