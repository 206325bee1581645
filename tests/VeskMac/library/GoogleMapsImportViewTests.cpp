// The import window's controls through an import (by object name), Return and the button
// doing nothing while no start is allowed, a finished import closing only its own window,
// closing ending the subscription; and the screenshots of the import window and the
// getting-started card.

#include "GoogleMapsImportTestSupport.h"
#include "VeskMac/library/GettingStartedCard.h"
#include "VeskMac/library/GoogleMapsImportModel.h"
#include "VeskMac/library/GoogleMapsImportView.h"
#include "VeskMac/library/GoogleMapsImportWindow.h"
#include "VeskMac/shell/VeskStyles.h"
#include "platform/foundation/Error.h"
#include "tests/VeskMac/Screenshots.h"
#include "tests/support/RunTask.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace Qt::StringLiterals;
using test::jobAnswer;
using test::JobRecord;

class GoogleMapsImportViewTest : public ::testing::Test {
protected:
    ~GoogleMapsImportViewTest() override {
        model->cancelStream();
        backend.finishStreams();
    }

    template <typename T = QWidget> T* control(const char* name) const {
        auto* widget = view->findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QLineEdit* field() const { return control<QLineEdit>("googleMapsImport.url"); }
    QAbstractButton* button() const { return control<QAbstractButton>("googleMapsImport.start"); }
    QLabel* progress() const { return control<QLabel>("googleMapsImport.progress"); }
    // Whether the widget would show were its window shown (the tests run without showing it).
    static bool shown(const QWidget* widget) { return !widget->isHidden(); }

    void type(const QString& text) {
        field()->setFocus();
        QTest::keyClicks(field(), text);
    }

    test::ImportBackend backend;
    std::shared_ptr<GoogleMapsImportModel> model = GoogleMapsImportModel::create(backend.client, {});
    std::unique_ptr<GoogleMapsImportView> view = std::make_unique<GoogleMapsImportView>(model);
};

TEST_F(GoogleMapsImportViewTest, ControlsThroughAnImport) {
    EXPECT_EQ(view->width(), 460);
    EXPECT_EQ(field()->placeholderText(), u"Google Maps URL");
    EXPECT_FALSE(button()->isEnabled());
    EXPECT_FALSE(shown(control("googleMapsImport.status")));
    EXPECT_FALSE(shown(control("googleMapsImport.error")));

    // Return with an empty field or a refused link does nothing.
    QTest::keyClick(field(), Qt::Key_Return);
    type(u"HTTPS://maps.app.goo.gl/abc"_s);
    EXPECT_EQ(model->urlText(), u"HTTPS://maps.app.goo.gl/abc");
    EXPECT_FALSE(button()->isEnabled());
    QTest::keyClick(field(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(backend.fake->callCount(test::startImportPath), 0);

    field()->clear();
    type(u"https://maps.app.goo.gl/abc"_s);
    EXPECT_TRUE(button()->isEnabled());

    backend.fake->hold(test::startImportPath);
    backend.fake->setReply(test::startImportPath, test::startResult(u"job-1"_s));
    backend.fake->scriptStream(test::importJobPath, {}, nullptr, true);
    QTest::mouseClick(button(), Qt::LeftButton);
    ASSERT_TRUE(model->isStarting());
    EXPECT_TRUE(shown(control("googleMapsImport.status")));
    EXPECT_TRUE(shown(control("googleMapsImport.spinner")));
    EXPECT_EQ(progress()->text(), u"Preparing import");
    EXPECT_FALSE(button()->isEnabled());
    // Still editable while the start is out, but Return starts nothing more.
    EXPECT_TRUE(field()->isEnabled());
    QTest::keyClick(field(), Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([&] { return backend.fake->heldCount(test::startImportPath) == 1; }));
    backend.fake->releaseAll();
    ASSERT_TRUE(test::spinUntil([&] { return !backend.fake->streamFeeds(test::importJobPath).isEmpty(); }));
    // Accepted, no record yet: the row stays and the button stays off.
    EXPECT_TRUE(shown(control("googleMapsImport.status")));
    EXPECT_EQ(progress()->text(), u"Preparing import");
    EXPECT_FALSE(button()->isEnabled());
    EXPECT_EQ(backend.fake->callCount(test::startImportPath), 1);

    auto feed = backend.fake->streamFeeds(test::importJobPath).last();
    feed.yield(jobAnswer({"processing", u"Tapas in Madrid"_s, 8, 2}));
    ASSERT_TRUE(test::spinUntil([&] { return model->job().has_value(); }));
    EXPECT_EQ(progress()->text(), u"Importing Tapas in Madrid");
    EXPECT_TRUE(shown(control("googleMapsImport.spinner")));
    EXPECT_FALSE(field()->isEnabled());
    EXPECT_FALSE(button()->isEnabled());

    feed.yield(jobAnswer({"failed", u"Tapas in Madrid"_s, 8, 2}));
    ASSERT_TRUE(test::spinUntil([&] { return model->job()->status == ImportJobStatus::failed; }));
    EXPECT_EQ(progress()->text(), u"Something went wrong.");
    EXPECT_FALSE(shown(control("googleMapsImport.spinner")));
    EXPECT_FALSE(field()->isEnabled());
    EXPECT_FALSE(button()->isEnabled());
    EXPECT_FALSE(shown(control("googleMapsImport.error")));
}

TEST_F(GoogleMapsImportViewTest, AFailedStartShowsTheErrorLineAndTheButtonAgain) {
    backend.fake->enqueueError(test::startImportPath, UrlError(UrlError::NotConnectedToInternet));
    type(u"https://maps.app.goo.gl/abc"_s);
    QTest::keyClick(field(), Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([&] { return model->errorMessage().has_value(); }));
    auto* error = control<QLabel>("googleMapsImport.error");
    EXPECT_TRUE(shown(error));
    EXPECT_EQ(error->text(), u"You're offline. Check your connection and try again.");
    EXPECT_FALSE(shown(control("googleMapsImport.status")));
    EXPECT_TRUE(button()->isEnabled());
    EXPECT_TRUE(field()->isEnabled());
}

// When following the job fails, nothing runs any more: the last record and the error line stay,
// the spinner does not.
TEST_F(GoogleMapsImportViewTest, AJobThatCanNoLongerBeFollowedStopsTheSpinner) {
    backend.fake->setReply(test::startImportPath, test::startResult(u"job-1"_s));
    backend.fake->scriptStream(test::importJobPath, {jobAnswer({"processing", u"Coffee in Lisbon"_s, 12, 5})},
                               nullptr, true);
    type(u"https://maps.app.goo.gl/abc"_s);
    QTest::keyClick(field(), Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([&] { return model->job().has_value(); }));
    EXPECT_TRUE(shown(control("googleMapsImport.spinner")));

    backend.fake->streamFeeds(test::importJobPath)
        .last()
        .finish(std::make_exception_ptr(UrlError(UrlError::NetworkConnectionLost)));
    ASSERT_TRUE(test::spinUntil([&] { return model->errorMessage().has_value(); }));
    EXPECT_TRUE(shown(control("googleMapsImport.error")));
    EXPECT_EQ(progress()->text(), u"Importing Coffee in Lisbon");
    EXPECT_FALSE(shown(control("googleMapsImport.spinner")));
}

TEST_F(GoogleMapsImportViewTest, AFinishedImportClosesOnlyItsOwnWindow) {
    auto oldModel = GoogleMapsImportModel::create(backend.client, {});
    GoogleMapsImportWindow old(oldModel);
    GoogleMapsImportWindow current(GoogleMapsImportModel::create(backend.client, {}));
    std::vector<std::optional<QString>> finished;
    old.setOnFinished([&](std::optional<QString> listID) { finished.push_back(listID); });
    int closes = 0;
    old.onClose = [&] { ++closes; };
    old.show();
    current.show();
    EXPECT_EQ(old.objectName(), u"googleMapsImport");
    EXPECT_EQ(old.windowTitle(), u"Import Google Maps List");
    EXPECT_EQ(old.width(), 460);

    backend.fake->scriptStream(test::importJobPath, {jobAnswer({"completed", u"A"_s, 3, 3})}, nullptr, true);
    oldModel->observeJob(u"job-1"_s);
    ASSERT_TRUE(test::spinUntil([&] { return finished.size() == 1; }));
    EXPECT_EQ(finished.front(), u"list-1");
    EXPECT_FALSE(old.isVisible());
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(current.isVisible());
}

TEST_F(GoogleMapsImportViewTest, ClosingTheWindowEndsFollowingTheJobButNotAStartInFlight) {
    std::vector<std::optional<QString>> finished;
    auto window = std::make_unique<GoogleMapsImportWindow>(GoogleMapsImportModel::create(backend.client, {}));
    window->setOnFinished([&](std::optional<QString> listID) { finished.push_back(listID); });
    auto windowModel = window->model();
    backend.fake->scriptStream(test::importJobPath, {}, nullptr, true);
    windowModel->observeJob(u"job-1"_s);
    ASSERT_TRUE(test::spinUntil([&] { return !backend.fake->streamFeeds(test::importJobPath).isEmpty(); }));
    auto feed = backend.fake->streamFeeds(test::importJobPath).last();
    window->show();
    window->close();
    EXPECT_TRUE(test::spinUntil([&] { return feed.isTerminated(); }));

    // A start still out when the window goes away goes on, and still reports its list.
    auto second = std::make_unique<GoogleMapsImportWindow>(GoogleMapsImportModel::create(backend.client, {}));
    second->setOnFinished([&](std::optional<QString> listID) { finished.push_back(listID); });
    backend.fake->hold(test::startImportPath);
    backend.fake->setReply(test::startImportPath, test::startResult(u"job-2"_s));
    second->model()->setUrlText(u"https://maps.app.goo.gl/abc"_s);
    second->model()->start();
    second->show();
    second->close();
    second.reset();
    ASSERT_TRUE(test::spinUntil([&] { return backend.fake->heldCount(test::startImportPath) == 1; }));
    backend.fake->releaseAll();
    ASSERT_TRUE(test::spinUntil([&] { return backend.fake->streamFeeds(test::importJobPath).size() == 2; }));
    backend.fake->streamFeeds(test::importJobPath)
        .last()
        .yield(jobAnswer({"completed", u"B"_s, 1, 1, u"list-2"_s}));
    ASSERT_TRUE(test::spinUntil([&] { return finished.size() == 1; }));
    EXPECT_EQ(finished.front(), u"list-2");
}

TEST_F(GoogleMapsImportViewTest, CancelAndEscapeCloseTheWindow) {
    struct Case {
        const char* name;
        std::function<void(GoogleMapsImportWindow&)> press;
    };
    const Case cases[] = {
        {"Cancel",
         [](GoogleMapsImportWindow& window) {
             auto* cancel = window.findChild<QAbstractButton*>(u"googleMapsImport.cancel"_s);
             ASSERT_NE(cancel, nullptr);
             EXPECT_EQ(cancel->text(), u"Cancel");
             cancel->click();
         }},
        {"Escape in the field",
         [](GoogleMapsImportWindow& window) {
             auto* url = window.findChild<QLineEdit*>(u"googleMapsImport.url"_s);
             QTest::keyClicks(url, u"https://maps"_s);
             QTest::keyClick(url, Qt::Key_Escape);
         }},
        {"Escape on the view",
         [](GoogleMapsImportWindow& window) { QTest::keyClick(window.view(), Qt::Key_Escape); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GoogleMapsImportWindow window(GoogleMapsImportModel::create(backend.client, {}));
        int closes = 0;
        window.onClose = [&] { ++closes; };
        window.show();
        c.press(window);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(closes, 1);
        window.model()->cancelStream();
    }
}

// Renders under Xvfb, with VESK_TEST_QPA_PLATFORM=xcb and VESK_SCREENSHOT_DIR=$PWD/docs/screenshots:
//     build/dev/bin/VeskMac_library_tests --gtest_filter='*Screenshot*'
TEST_F(GoogleMapsImportViewTest, MapImportWindowScreenshot) {
    VESK_SCREENSHOT_FOLDER(folder);

    GoogleMapsImportWindow window(model);
    window.present();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::keyClicks(window.findChild<QLineEdit*>(u"googleMapsImport.url"_s),
                     u"https://maps.app.goo.gl/Xq3v9"_s);
    ASSERT_TRUE(window.findChild<QAbstractButton*>(u"googleMapsImport.start"_s)->isEnabled());
    const QImage idle = window.grab().toImage();
    EXPECT_EQ(idle.width(), int(460 * window.devicePixelRatioF()));
    EXPECT_EQ(idle.pixelColor(4, 4), QColor(0xFCFBFE));
    ASSERT_TRUE(idle.save(folder + u"/map-import.png"_s));

    backend.fake->setReply(test::startImportPath, test::startResult(u"job-1"_s));
    backend.fake->scriptStream(test::importJobPath, {jobAnswer({"processing", u"Coffee in Lisbon"_s, 12, 5})},
                               nullptr, true);
    model->start();
    ASSERT_TRUE(test::spinUntil([&] { return model->job().has_value(); }));
    ASSERT_TRUE(test::spinUntil(
        [&] { return window.findChild<QWidget*>(u"googleMapsImport.status"_s)->isVisible(); }));
    ASSERT_TRUE(window.grab().toImage().save(folder + u"/map-import-importing.png"_s));

    backend.fake->streamFeeds(test::importJobPath)
        .last()
        .finish(std::make_exception_ptr(UrlError(UrlError::NetworkConnectionLost)));
    ASSERT_TRUE(test::spinUntil([&] { return model->errorMessage().has_value(); }));
    ASSERT_TRUE(window.findChild<QWidget*>(u"googleMapsImport.error"_s)->isVisible());
    ASSERT_TRUE(window.grab().toImage().save(folder + u"/map-import-error.png"_s));
    window.close();
}

TEST(GettingStartedCardScreenshot, GettingStartedScreenshot) {
    VESK_SCREENSHOT_FOLDER(folder);
    // As the sidebar holds it: on the window background, 210 points wide.
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, QColor(0xFCFBFE));
    host.setPalette(palette);
    auto* card = new GettingStartedCard(GettingStartedState{true, true, false, false}, &host);
    card->setFixedWidth(194);
    card->move(8, 8);
    host.setFixedSize(210, card->sizeHint().height() + 16);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const QImage image = host.grab().toImage();
    // Inside the card its raised surface, outside the window background.
    const qreal ratio = host.devicePixelRatioF();
    EXPECT_EQ(image.pixelColor(int(2 * ratio), int(2 * ratio)), QColor(0xFCFBFE));
    EXPECT_EQ(image.pixelColor(int(100 * ratio), int((8 + card->height() - 4) * ratio)), QColor(0xFFFFFF));
    ASSERT_TRUE(image.save(folder + u"/getting-started.png"_s));
}

} // namespace
} // namespace vesk
