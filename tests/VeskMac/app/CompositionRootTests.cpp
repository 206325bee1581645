#include "VeskMac/app/CompositionRoot.h"

#include "VeskAPI/telemetry/AnalyticsService.h"
#include "VeskMac/app/HostingWindowController.h"
#include "VeskMac/app/WindowWiring.h"
#include "VeskMac/capture/ShelfVisibility.h"
#include "VeskMac/onboarding/OnboardingView.h"
#include "VeskMac/shell/SettingsView.h"
#include "tests/VeskMac/app/AppTestSupport.h"
#include "tests/support/CapturedWarnings.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/RunTask.h"
#include "tests/support/ScopedBundleInfo.h"
#include "tests/support/StandInLauncher.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QScopeGuard>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

TEST(TrackFromLoopTest, TheEventReachesTheServiceOnlyOnceTheLoopRuns) {
    AnalyticsService service(test::switchedOffAnalytics());
    test::RecordingAnalytics analytics(service);
    const AnalyticsTrack track = trackFromLoop(service);

    track(u"mac review prompt requested"_s, {{u"reason"_s, u"vesk_count_milestone"_s}});
    // The caller goes on before anything is handed over.
    EXPECT_TRUE(analytics.events().isEmpty());
    ASSERT_TRUE(test::spinUntil([&] { return !analytics.events().isEmpty(); }));
    EXPECT_EQ(analytics.eventNames(), QStringList{u"mac review prompt requested"_s});
    EXPECT_EQ(analytics.events().first().properties, (QVariantMap{{u"reason"_s, u"vesk_count_milestone"_s}}));
}

// Stands in for the desktop's programs: every link the process hands to the desktop for one
// of the schemes lands here instead of in a browser or a mail program. onOpen runs for each.
class DesktopLinks final : public QObject {
    Q_OBJECT
public:
    explicit DesktopLinks(QStringList schemes) : m_schemes(std::move(schemes)) {
        for (const QString& scheme : m_schemes) {
            QDesktopServices::setUrlHandler(scheme, this, "open");
        }
    }
    ~DesktopLinks() override {
        for (const QString& scheme : m_schemes) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }

    QList<QUrl> opened;
    std::function<void(const QUrl&)> onOpen = [](const QUrl&) {};

public Q_SLOTS:
    void open(const QUrl& url) {
        opened << url;
        onOpen(url);
    }

private:
    QStringList m_schemes;
};

// The program's links go through its one door outside, which hands only web pages, mail, phone
// numbers and places to the desktop's launcher.
TEST(CompositionRootTest, LinksOpenThroughTheOutsideDoorWhichPassesOnlyWebMailPhoneAndPlaces) {
    const test::StandInLauncher desktop;
    ASSERT_TRUE(desktop.isReady());
    CompositionRoot root(nullptr);
    const AppServices services = root.services();
    const struct {
        const char* link;
        bool reachesTheDesktop;
    } cases[] = {
        {"https://vesk.example/help", true},
        {"http://vesk.example/help", true},
        {"mailto:help@vesk.example", true},
        {"tel:+351210000000", true},
        {"maps:?q=Lisbon", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"vesk-mac-auth://callback?code=1", false},
    };
    QList<QUrl> reached;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        services.openURL(QUrl(QString::fromLatin1(c.link)));
        if (c.reachesTheDesktop) {
            reached << QUrl(QString::fromLatin1(c.link));
            ASSERT_TRUE(desktop.waitForHanded(reached.size()));
        }
        EXPECT_EQ(desktop.handed(), reached);
    }
    // The refused ones were said; those boxes go (hidden first: closing the last window would
    // end a later test's event loop).
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == u"openFailed"_s) {
            widget->hide();
            widget->deleteLater();
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Only the door tells the user of a link that no program took, and offers to copy it.
TEST(CompositionRootTest, ALinkNoProgramTakesIsSaidWithItsCopyButton) {
    CompositionRoot root(nullptr);
    // The launcher finds no program for any link (its status 3).
    const test::StandInLauncher desktop({}, 3);
    ASSERT_TRUE(desktop.isReady());
    root.services().openURL(QUrl(u"https://vesk.example/help"_s));

    QWidget* box = nullptr;
    test::spinUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == u"openFailed"_s && widget->isVisible()) {
                box = widget;
            }
        }
        return box != nullptr;
    });
    ASSERT_NE(box, nullptr);
    EXPECT_NE(box->findChild<QAbstractButton*>(u"openFailed.copy"_s), nullptr);
    // Hidden, not closed: closing the last window quits the application, which would end a
    // later test's event loop.
    box->hide();
    delete box;
}

// The browser's answer comes back through a second launch, which the single-instance channel
// hands over: the root's browser sign-in must listen to that channel.
TEST(CompositionRootTest, TheBrowserSignInTakesItsCallbackFromTheSingleInstanceChannel) {
    SingleInstanceChannel channel(u"composition-root-test"_s);
    CompositionRoot root(&channel);
    const QString callback = u"vesk-mac-auth://signed-in?code=c1"_s;
    DesktopLinks browser({u"https"_s});
    // The page answers on a later turn, as the second launch would.
    browser.onOpen = [&](const QUrl&) {
        QMetaObject::invokeMethod(
            &channel, [&] { Q_EMIT channel.messageReceived(callback); }, Qt::QueuedConnection);
    };
    const std::shared_ptr<SystemWebAuthenticationSession> session = root.makeWebAuthenticationSession();
    ASSERT_NE(session, nullptr);

    std::optional<QString> received;
    try {
        received = test::runTask(session->authenticate(*Url::parse(u"https://vesk.example/mac/sign-in"_s),
                                                       u"vesk-mac-auth"_s, nullptr));
    } catch (const test::TaskTimedOut&) {
        session->cancel();
    }
    EXPECT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(received.value_or(QString()).toStdString(), callback.toStdString());
    EXPECT_TRUE(session->isIdle());
}

// Sign-out and reset remove every website data of the library, also what an earlier run left.
TEST(CompositionRootTest, RemovingAllWebsiteDataEmptiesTheLibrarysWebStorage) {
    test::TemporaryXdgHome home;
    const QString generation = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                               u"/Vesk/LibraryWeb/generation-1"_s;
    ASSERT_TRUE(QDir().mkpath(generation));
    QFile cookies(generation + u"/Cookies"_s);
    ASSERT_TRUE(cookies.open(QIODevice::WriteOnly));
    cookies.write("session=SECRET");
    cookies.close();

    CompositionRoot root(nullptr);
    test::runTask(root.services().removeAllWebsiteData(), 10s);

    EXPECT_FALSE(QFileInfo::exists(generation));
}

// The root's windows over a model of recording parts.
class CompositionRootWindowsTest : public test::AppModelFixture {
protected:
    ~CompositionRootWindowsTest() override {
        onboarding.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The onboarding window built by the root from what the model's onboarding flow hands over.
    OnboardingView* openOnboarding() {
        model->onboardingFlow().showOnboarding(u"user-1"_s, std::nullopt);
        if (!components.onboardingWindow) {
            return nullptr;
        }
        onboarding = root.makeOnboardingWindow(components.onboardingWindow->inputs);
        if (!onboarding || !onboarding->widget()) {
            return nullptr;
        }
        return onboarding->widget()->findChild<OnboardingView*>();
    }

    CompositionRoot root{nullptr};
    std::unique_ptr<AppOnboardingWindow> onboarding;
};

// Our own window's drags escape the desktop's drag monitor: the practice chip's drag brings the
// shelf in exactly as another program's would, and only when the shelf comes in for drags.
TEST_F(CompositionRootWindowsTest, ThePracticeDragFollowsShowTheShelfWhileDragging) {
    launch();
    auto& shelf = dynamic_cast<test::FakeShelf&>(model->shelf());
    for (const bool shows : {true, false}) {
        SCOPED_TRACE(shows);
        model->preferences().setShowsShelfWhileDragging(shows);
        components.log.clear();
        shelf.dragMoves.clear();
        shelf.dragEnds = 0;
        OnboardingView* view = openOnboarding();
        ASSERT_NE(view, nullptr);

        view->onPracticeDrag(true);
        view->onPracticeDrag(false);

        EXPECT_EQ(components.log.count(u"drag began"_s), shows ? 1 : 0);
        // An empty list is checked as such: comparing two empty lists hands memcmp a null pointer.
        if (shows)
            EXPECT_EQ(shelf.dragMoves, QList<double>{ShelfVisibility::minimumDragDistance});
        else
            EXPECT_TRUE(shelf.dragMoves.isEmpty());
        EXPECT_EQ(shelf.dragEnds, shows ? 1 : 0);
    }
}

// Each hosted window opens at its own fixed size.
TEST_F(CompositionRootWindowsTest, HostedWindowsTakeTheirSizes) {
    // The sign-in window's buttons follow the build's channel.
    QJsonObject info = BundleInfo::main().dictionary();
    info.insert(u"VeskDistributionChannel"_s, u"direct"_s);
    test::ScopedBundleInfo bundles(u"Main"_s, info);
    launch();
    const std::unique_ptr<AppWindow> signIn =
        root.makeSignInWindow(SignInActions{}, model->session(), model->interactiveSignIn().browserSignIn());
    model->settingsFlow().showSettings(SettingsTab::general);
    ASSERT_TRUE(components.settingsInputs);
    SettingsWindowInputs settingsInputs = *components.settingsInputs;
    // The recording state is no window's model: one of the root's own stands in.
    const std::unique_ptr<AppSettingsState> settingsState = root.makeSettingsState();
    settingsInputs.state = settingsState.get();
    const std::unique_ptr<AppWindow> settings = root.makeSettingsWindow(std::move(settingsInputs));
    ASSERT_NE(openOnboarding(), nullptr);
    root.showPhoneQRCodeWindow();
    const struct {
        const char* identifier;
        QWidget* window;
        QSize size;
    } cases[] = {
        {"signIn", signIn ? signIn->widget() : nullptr, {760, 520}},
        {"settings", settings ? settings->widget() : nullptr, {560, 620}},
        {"onboarding", onboarding->widget(), {760, 520}},
        {"phoneQRCode", HostingWindowController::findWindow(u"phoneQRCode"_s), {420, 500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        ASSERT_NE(c.window, nullptr);
        EXPECT_EQ(c.window->objectName(), QString::fromLatin1(c.identifier));
        EXPECT_EQ(c.window->size(), c.size);
    }
    root.closeWindow(u"phoneQRCode"_s);
}

// The settings window of the root shows the developer tab and the notification permission row
// each by its own flag, and its links reach the desktop through the root's door.
TEST_F(CompositionRootWindowsTest, TheSettingsWindowFollowsEachFlagAndOpensItsLinks) {
    // The window's rows follow the build's channel.
    QJsonObject info = BundleInfo::main().dictionary();
    info.insert(u"VeskDistributionChannel"_s, u"direct"_s);
    test::ScopedBundleInfo bundles(u"Main"_s, info);
    const test::StandInLauncher desktop;
    ASSERT_TRUE(desktop.isReady());
    launch();
    model->settingsFlow().showSettings(SettingsTab::general);
    ASSERT_TRUE(components.settingsInputs);
    const std::unique_ptr<AppSettingsState> state = root.makeSettingsState();
    const struct {
        bool developerTab;
        bool permissionRow;
    } cases[] = {{true, false}, {false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "developer tab " << c.developerTab << ", permission row " << c.permissionRow);
        SettingsWindowInputs inputs = *components.settingsInputs;
        inputs.state = state.get();
        inputs.showsDeveloperTab = c.developerTab;
        inputs.showsNotificationPermissionRow = c.permissionRow;
        const std::unique_ptr<AppWindow> settings = root.makeSettingsWindow(std::move(inputs));
        ASSERT_TRUE(settings && settings->widget());
        auto* view = settings->widget()->findChild<SettingsView*>();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->visibleTabs().contains(SettingsTab::developer), c.developerTab);
        state->setTab(SettingsTab::notifications);
        EXPECT_EQ(view->findChild<QWidget*>(u"settings.notificationsPermission"_s) != nullptr,
                  c.permissionRow);

        state->setTab(SettingsTab::setup);
        auto* chrome = view->findChild<QAbstractButton*>(u"settings.chrome"_s);
        ASSERT_NE(chrome, nullptr);
        const qsizetype before = desktop.handed().size();
        chrome->click();
        ASSERT_TRUE(desktop.waitForHanded(before + 1));
        EXPECT_EQ(desktop.handed().last(), SettingsEnvironment::current(QString()).chromeExtensionURL);
    }
}

} // namespace
} // namespace vesk

#include "CompositionRootTests.moc"
