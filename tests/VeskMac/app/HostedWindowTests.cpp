#include "VeskMac/app/HostingWindowController.h"
#include "VeskMac/app/VeskResources.h"

#include <QDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

class PreferringView final : public QLabel {
public:
    QSize sizeHint() const override { return {300, 200}; }
};

TEST(HostingWindowControllerTest, AFixedWindowKeepsItsSizeAndAFittingOneTakesTheViews) {
    HostingWindowController fixed(
        {QStringLiteral("Settings"), QStringLiteral("settings"), {560, 620}, false, false},
        new PreferringView());
    EXPECT_EQ(fixed.widget()->objectName(), QStringLiteral("settings"));
    EXPECT_EQ(fixed.widget()->windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(fixed.widget()->size(), QSize(560, 620));
    HostingWindowController fitting(
        {QStringLiteral("Import"), QStringLiteral("googleMapsImport"), {460, 300}, false, true},
        new PreferringView());
    EXPECT_EQ(fitting.widget()->size(), QSize(300, 200));
}

TEST(HostingWindowControllerTest, ClosingEndsItsSheetsAndRunsOnCloseOnceAndTheWindowCanShowAgain) {
    HostingWindowController controller(
        {QStringLiteral("Sign In"), QStringLiteral("signIn"), {760, 520}, true, false}, new QLabel());
    int closes = 0;
    controller.onClose = [&] { ++closes; };
    controller.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.widget()));
    auto* sheet = new QDialog(controller.widget());
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
    ASSERT_TRUE(sheet->isVisible());

    controller.close();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(controller.widget()->isVisible());
    EXPECT_EQ(closes, 1);
    // The window is kept: shown again, it closes again.
    controller.show();
    EXPECT_TRUE(controller.widget()->isVisible());
    EXPECT_NE(HostingWindowController::findWindow(QStringLiteral("signIn")), nullptr);
    controller.close();
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(HostingWindowController::findWindow(QStringLiteral("signIn")), nullptr);
}

TEST(HostingWindowControllerTest, ANeverShownWindowStillRunsOnCloseWhenClosed) {
    HostingWindowController controller(
        {QStringLiteral("Welcome"), QStringLiteral("onboarding"), {760, 520}, true, false}, new QLabel());
    int closes = 0;
    controller.onClose = [&] { ++closes; };
    controller.close();
    EXPECT_EQ(closes, 1);
}

TEST(VeskResourcesTest, EveryAssetOfTheCatalogueLoads) {
    EXPECT_EQ(VeskAsset::all().size(), 57);
    EXPECT_EQ(&VeskResources::bundle(), &VeskResources::bundle());
    for (const VeskImages& asset : VeskAsset::all()) {
        ASSERT_TRUE(asset.exists()) << asset.name.toStdString();
        EXPECT_FALSE(asset.image().isNull()) << asset.name.toStdString();
    }
    EXPECT_FALSE(VeskAsset::named(QStringLiteral("no-such-asset")).exists());
}

TEST(VeskResourcesTest, AMissingAssetStopsTheProgramWithItsName) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(VeskAsset::named(QStringLiteral("no-such-asset")).image(),
                 "Unable to load image asset named no-such-asset\\.");
}

TEST(VeskResourcesTest, TheDisplayFontIsUsedWhenShippedAndStandsInOtherwise) {
    const VeskFontConvertible& pacifico = VeskFontFamily::Pacifico::regular();
    EXPECT_EQ(pacifico.name, QStringLiteral("Pacifico-Regular"));
    EXPECT_EQ(pacifico.family, QStringLiteral("Pacifico"));
    EXPECT_EQ(pacifico.path, QStringLiteral("Pacifico-Regular.ttf"));
    const QFont font = pacifico.font(28);
    EXPECT_EQ(font.pointSizeF(), 28);
    if (pacifico.isAvailable()) {
        EXPECT_TRUE(pacifico.isRegistered());
        EXPECT_TRUE(QFontDatabase::hasFamily(QStringLiteral("Pacifico")));
        // Registered once.
        VeskFontFamily::registerAllCustomFonts();
        EXPECT_EQ(QFontDatabase::applicationFontFamilies(0).count(QStringLiteral("Pacifico")), 1);
    } else {
        EXPECT_FALSE(pacifico.isRegistered());
        EXPECT_EQ(font.styleHint(), QFont::Cursive);
        VeskFontFamily::registerAllCustomFonts();
        EXPECT_FALSE(pacifico.isRegistered());
    }
}

} // namespace
} // namespace vesk
