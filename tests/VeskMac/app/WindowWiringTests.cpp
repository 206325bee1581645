// The adapters between the application model and the real windows and stores: the onboarding
// records over the flow's own keys, the settings state as the window's model, the settings
// actions, the review occasions, the upload rule of the development backend, and the library
// window's hand-over of what was set before its controller existed.

#include "VeskConstants/ConvexEnvironment.h"
#include "VeskMac/app/LibraryWindowAdapter.h"
#include "VeskMac/app/MacDependencies.h"
#include "VeskMac/app/WindowWiring.h"
#include "VeskMac/library/LibraryModel.h"
#include "VeskMac/library/LibraryView.h"
#include "VeskMac/library/LibraryWebContent.h"
#include "VeskMac/library/LibraryWebsiteData.h"
#include "VeskMac/library/LibraryWindowController.h"
#include "VeskMac/library/WebAuthBridge.h"
#include "VeskMac/onboarding/EmptyLibraryView.h"
#include "VeskMac/onboarding/HowToSaveWindow.h"
#include "VeskMac/onboarding/OnboardingStore.h"
#include "VeskMac/onboarding/WelcomeSheet.h"
#include "VeskMac/shell/AppPreferences.h"
#include "platform/foundation/async/OneShot.h"
#include "tests/VeskMac/FakeOutsideApp.h"
#include "tests/VeskMac/library/PageHostWatch.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/RunTask.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace Qt::StringLiterals;

// The records get an OnboardingStore of their own rather than the fixture's, so what passes
// between `store` and `records` has to go through the shared preferences. A value held only in one
// object's memory would fail these tests.
class OnboardingStoreRecordsTest : public ::testing::Test {
protected:
    // The members are built from top to bottom, since the preferences need the directory's path
    // and both stores need the preferences. They go in reverse, so the directory is removed after
    // everything that uses the file in it.
    QTemporaryDir dir;
    Preferences defaults = Preferences::atPath(dir.filePath(u"prefs.json"_s));
    OnboardingStore store{defaults};
    OnboardingStoreRecords records{OnboardingStore(defaults)};
};

// Two users get the same stored step at the start, so that whatever changes for u1 later can be
// checked against a u2 that nobody touched.
TEST_F(OnboardingStoreRecordsTest, ReadsWhatTheFlowStoresAndResetsOneUserOnly) {
    EXPECT_FALSE(records.hasStoredStep(u"u1"_s));
    OnboardingRecord record;
    record.step = OnboardingStep::intent;
    store.save(record, u"u1"_s);
    store.save(record, u"u2"_s);
    EXPECT_TRUE(records.hasStoredStep(u"u1"_s));
    EXPECT_FALSE(records.isComplete(u"u1"_s));

    records.setWelcomeSeen(u"u1"_s);
    // Reads the preferences under the flow's own key instead of asking the records again, which
    // would also pass if they kept the mark under some key the flow never looks at.
    EXPECT_TRUE(defaults.boolValue(OnboardingStore::key(u"u1"_s, "welcomeSeen")));
    EXPECT_TRUE(records.welcomeSeen(u"u1"_s));
    EXPECT_FALSE(records.welcomeSeen(u"u2"_s));

    // Completion takes the place of the stored step: once marked complete, the user no longer
    // counts as being in the middle of the flow.
    store.markComplete(u"u1"_s);
    EXPECT_TRUE(records.isComplete(u"u1"_s));
    EXPECT_FALSE(records.hasStoredStep(u"u1"_s));

    records.reset(u"u1"_s);
    EXPECT_FALSE(records.isComplete(u"u1"_s));
    EXPECT_FALSE(records.welcomeSeen(u"u1"_s));
    // After a reset the key must be gone, not stored as false. The line above could not tell the
    // two apart, as both read as not complete.
    EXPECT_FALSE(defaults.contains(OnboardingStore::key(u"u1"_s, "complete")));
    EXPECT_TRUE(records.hasStoredStep(u"u2"_s));
}

// The state writes into a model it owns, and the window listens to that model's signals. The spies
// are attached before the first write, so the counts cover every change made here.
TEST(SettingsModelStateTest, TheModelsWritesReachTheWindowsModelOncePerChange) {
    SettingsModelState state;
    QSignalSpy tabs(&state.model(), &SettingsModel::tabChanged);
    QSignalSpy messages(&state.model(), &SettingsModel::statusMessageChanged);
    QSignalSpy sheets(&state.model(), &SettingsModel::showsDeleteSheetChanged);
    state.setTab(SettingsTab::account);
    // Setting the tab it already has must not signal again: two calls to setTab give one
    // tabChanged.
    state.setTab(SettingsTab::account);
    state.setStatusMessage(u"Reloading"_s);
    state.setShowsDeleteSheet(true);
    EXPECT_EQ(tabs.count(), 1);
    EXPECT_EQ(messages.count(), 1);
    EXPECT_EQ(sheets.count(), 1);
    EXPECT_EQ(state.model().tab(), SettingsTab::account);
    // What the window changes, the model reads.
    state.model().setShowsDeleteSheet(false);
    EXPECT_FALSE(state.showsDeleteSheet());
    EXPECT_EQ(state.statusMessage(), u"Reloading"_s);
}

TEST(SettingsActionsTest, EveryRowReachesItsOwnHandler) {
    QStringList calls;
    SettingsActionHandlers handlers;
    // Makes a handler that appends its own name to the list. The name is captured by value because
    // the handler runs long after this call returned; the list is captured by reference and so has
    // to outlive the actions built from the handlers.
    auto record = [&calls](QString name) { return [&calls, name] { calls << name; }; };
    handlers.signIn = record(u"signIn"_s);
    handlers.showWaysToSave = record(u"showWaysToSave"_s);
    handlers.contactSupport = record(u"contactSupport"_s);
    handlers.checkForUpdates = record(u"checkForUpdates"_s);
    handlers.restartToUpdate = record(u"restartToUpdate"_s);
    handlers.signOut = record(u"signOut"_s);
    handlers.reloadVesks = record(u"reloadVesks"_s);
    handlers.showPhoneQRCode = record(u"showPhoneQRCode"_s);
    handlers.replayWelcome = record(u"replayWelcome"_s);
    handlers.resetOnboarding = record(u"resetOnboarding"_s);
    handlers.resetFreshInstall = record(u"resetFreshInstall"_s);
    // The switch handlers write their argument into the text, true as 1 and false as 0, so a
    // handler reached with the wrong value shows up as well as one not reached.
    handlers.setAutoEventReminders = [&calls](bool on) { calls << u"reminders %1"_s.arg(on); };
    handlers.setEngagementPush = [&calls](bool on) { calls << u"push %1"_s.arg(on); };
    handlers.setPreferSourceImage = [&calls](bool on) { calls << u"source %1"_s.arg(on); };
    // Deletion is a coroutine whose result is a text or nothing. It takes the typed text by value,
    // so the coroutine's frame owns it however long the task runs.
    handlers.deleteAccount = [&calls](QString text) -> QCoro::Task<std::optional<QString>> {
        calls << u"delete "_s + text;
        co_return u"kept"_s;
    };
    const SettingsActions actions = settingsActions(handlers);

    // The three switches take a bool, so a small lambda wraps each to fit the table's call without
    // arguments. One of them is called with false, which an action that ignored its argument and
    // passed true would fail.
    const std::pair<std::function<void()>, QString> cases[] = {
        {actions.signIn, u"signIn"_s},
        {actions.showWaysToSave, u"showWaysToSave"_s},
        {actions.contactSupport, u"contactSupport"_s},
        {actions.checkForUpdates, u"checkForUpdates"_s},
        {actions.restartToUpdate, u"restartToUpdate"_s},
        {actions.signOut, u"signOut"_s},
        {actions.reloadVesks, u"reloadVesks"_s},
        {actions.showPhoneQRCode, u"showPhoneQRCode"_s},
        {actions.replayWelcome, u"replayWelcome"_s},
        {actions.resetOnboarding, u"resetOnboarding"_s},
        {actions.resetFreshInstall, u"resetFreshInstall"_s},
        {[&] { actions.setAutoEventReminders(true); }, u"reminders 1"_s},
        {[&] { actions.setEngagementPush(false); }, u"push 0"_s},
        {[&] { actions.setPreferSourceImage(true); }, u"source 1"_s},
    };
    for (const auto& [call, expected] : cases) {
        // Cleared before each call, so the comparison with a list of one proves that the expected
        // handler ran once and that no other ran beside it.
        calls.clear();
        call();
        EXPECT_EQ(calls, QStringList{expected});
    }
    calls.clear();
    // Checks both directions: the typed text reaches the handler, and the handler's answer comes
    // back through the action to the caller.
    EXPECT_EQ(test::runTask(actions.deleteAccount(u"DELETE"_s)), u"kept"_s);
    EXPECT_EQ(calls, QStringList{u"delete DELETE"_s});

    // Handlers left empty keep the window's harmless defaults.
    const SettingsActions defaults = settingsActions(SettingsActionHandlers{});
    // Calling an empty std::function throws std::bad_function_call, so these calls pass only if
    // settingsActions leaves the window's defaults in place where no handler was given. The
    // default deletion answers with no text.
    defaults.signOut();
    defaults.setEngagementPush(true);
    EXPECT_EQ(test::runTask(defaults.deleteAccount(u"DELETE"_s)), std::nullopt);
}

TEST(ReviewReasonTest, TheModelsOccasionsByName) {
    using Reason = MacReviewPrompt::Reason;
    // Names match exactly: "List_Created" differs from "list_created" in case alone and gives no
    // reason, and neither does the empty name.
    const std::pair<QString, std::optional<Reason>> cases[] = {
        {u"vesk_count_milestone"_s, Reason::veskCountMilestone},
        {u"list_created"_s, Reason::listCreated},
        {u"vesk_added_to_list"_s, Reason::veskAddedToList},
        {u"List_Created"_s, std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& [name, reason] : cases) {
        EXPECT_EQ(reviewReason(name), reason) << name.toStdString();
    }
}

// Puts the same addresses to the rule of a development backend on loopback and to that of a
// production backend, so that what the first allows beyond the second stands out.
TEST(UploadURLPolicyTest, OnlyTheLocalBackendMayUploadOverPlainLoopbackHttp) {
    ConvexEnvironmentOption local{u"local"_s, u"Local"_s, *Url::parse(u"http://127.0.0.1:3210"_s),
                                  ConvexEnvironmentKind::development, std::nullopt};
    ConvexEnvironmentOption prod{u"prod"_s, u"Production"_s, *Url::parse(u"https://example.invalid"_s),
                                 ConvexEnvironmentKind::production, std::nullopt};
    const auto localPolicy = MacDependencies::uploadURLPolicy(local);
    const auto prodPolicy = MacDependencies::uploadURLPolicy(prod);
    struct Case {
        QString url;
        bool local;
        bool prod;
    };
    const Case cases[] = {
        {u"https://bucket.example.invalid/put"_s, true, true},
        {u"http://127.0.0.1:3210/upload/1"_s, true, false},
        {u"http://localhost:3210/upload/1"_s, true, false},
        {u"http://[::1]:3210/upload/1"_s, true, false},
        {u"http://10.0.0.5/upload"_s, false, false},
        {u"http://localhost.example.net/upload"_s, false, false},
        {u"ftp://127.0.0.1/upload"_s, false, false},
    };
    for (const Case& c : cases) {
        const auto url = Url::parse(c.url);
        // Stops the test if the address does not parse. Every row must be a valid URL, so that a
        // refusal comes from the rule, and the optional is dereferenced just below.
        ASSERT_TRUE(url) << c.url.toStdString();
        EXPECT_EQ(localPolicy(*url), c.local) << c.url.toStdString();
        EXPECT_EQ(prodPolicy(*url), c.prod) << c.url.toStdString();
    }
}

// The local backend stores uploads itself, at the host it serves from: every URL the program
// takes as the local deployment takes uploads too, and nothing else over plain http.
TEST(UploadURLPolicyTest, TheLocalBackendTakesUploadsWhereverItsDeploymentMayBe) {
    ConvexEnvironmentOption local{u"local"_s, u"Local"_s, *Url::parse(u"http://127.0.0.1:3210"_s),
                                  ConvexEnvironmentKind::development, std::nullopt};
    const auto policy = MacDependencies::uploadURLPolicy(local);
    struct Case {
        QString origin;
        bool taken;
    };
    const Case cases[] = {
        {u"http://127.0.0.1:3210"_s, true},
        {u"http://127.4.5.6:3210"_s, true},
        {u"http://[::1]:3210"_s, true},
        {u"http://[0:0:0:0:0:0:0:1]:3210"_s, true},
        {u"http://localhost:3210"_s, true},
        {u"http://LocalHost:3210"_s, true},
        {u"https://localhost:8443"_s, true},
        {u"http://10.0.0.5:3210"_s, false},
        {u"http://localhost.example.net:3210"_s, false},
        {u"http://127.1:3210"_s, false},
        {u"http://[::ffff:127.0.0.1]:3210"_s, false},
        {u"ws://127.0.0.1:3210"_s, false},
        {u"ftp://127.0.0.1:3210"_s, false},
    };
    for (const Case& c : cases) {
        const auto origin = Url::parse(c.origin);
        ASSERT_TRUE(origin) << c.origin.toStdString();
        const bool asDeployment = VeskConstants::localDeploymentURL(c.origin) == *origin;
        EXPECT_EQ(asDeployment, c.taken) << c.origin.toStdString();
        EXPECT_EQ(policy(origin->appendingPathComponent(u"upload"_s)), c.taken) << c.origin.toStdString();
    }
}

// A maker whose controller arrives when the test says so (none here: building one needs the
// web engine).
struct PendingMaker {
    OneShot<std::unique_ptr<LibraryWindowController>> arrival;
    int calls = 0;
    bool arrived = false;
    // The maker captures this, and its coroutine touches the members again after the wait, so a
    // PendingMaker must outlive the adapter and any build still running. `arrived` is set after
    // the wait and before the controller is handed back, which lets a test see that the build was
    // resumed.
    LibraryWindowAdapter::Maker maker() {
        return [this]() -> QCoro::Task<std::unique_ptr<LibraryWindowController>> {
            ++calls;
            std::unique_ptr<LibraryWindowController> controller = co_await arrival;
            arrived = true;
            co_return controller;
        };
    }
};

// Walks the adapter through its life without a window: routes asked for before the controller
// exists, the one remembered for it, and the close that ends the waiting.
TEST(LibraryWindowAdapterTest, KeepsTheLastRouteAskedForUntilTheControllerArrives) {
    PendingMaker pending;
    LibraryWindowAdapter adapter(LibraryWindowInputs{}, pending.maker());
    // The adapter starts the build in its constructor, before anything is shown, and does not
    // start another for later calls.
    EXPECT_EQ(pending.calls, 1);
    EXPECT_EQ(adapter.window(), nullptr);
    EXPECT_EQ(adapter.pendingShow(), std::nullopt);

    // A route before any show waits for nothing.
    adapter.openRoute(LibraryRoute::recents());
    EXPECT_EQ(adapter.pendingShow(), std::nullopt);

    const LibraryRoute list = LibraryRoute::list(u"l1"_s);
    // From here a show is waiting, and that is what gives later routes something to replace. The
    // same openRoute call left nothing behind above, when no show had been asked for.
    adapter.show(list);
    ASSERT_TRUE(adapter.pendingShow());
    EXPECT_EQ(*adapter.pendingShow(), list);
    // A show without a route keeps the one waiting; a route opened meanwhile replaces it.
    adapter.show(std::nullopt);
    EXPECT_EQ(*adapter.pendingShow(), list);
    adapter.openRoute(LibraryRoute::recents());
    EXPECT_EQ(*adapter.pendingShow(), LibraryRoute::recents());

    adapter.setSavingStarterID(u"starter-1"_s);
    EXPECT_EQ(adapter.savingStarterID(), u"starter-1"_s);

    // Closing drops the waiting route and is final: the show that follows leaves nothing waiting
    // either.
    adapter.close();
    EXPECT_EQ(adapter.pendingShow(), std::nullopt);
    adapter.show(list);
    EXPECT_EQ(adapter.pendingShow(), std::nullopt);
    // A controller arriving after the close is not taken.
    pending.arrival.resume(nullptr);
    // Spins the event loop instead of checking at once, since the resumed coroutine may continue
    // in a later turn of it.
    EXPECT_TRUE(test::spinUntil([&] { return pending.arrived; }));
    EXPECT_EQ(adapter.controller(), nullptr);
    EXPECT_EQ(adapter.window(), nullptr);
}

// The adapter is destroyed while its build is still suspended. `pending` is declared first and
// lives on, so the maker's coroutine still finds its object when it is resumed.
TEST(LibraryWindowAdapterTest, AnAdapterGoneBeforeItsControllerLeavesNothingRunning) {
    PendingMaker pending;
    auto adapter = std::make_unique<LibraryWindowAdapter>(LibraryWindowInputs{}, pending.maker());
    adapter->show(LibraryRoute::recents());
    adapter.reset();
    EXPECT_TRUE(pending.arrival.resume(nullptr));
    // The build it started ends too, finding its adapter gone.
    EXPECT_TRUE(test::spinUntil([&] { return pending.arrived; }));
}

// Notes the surface and list of each drop and leaves the pasteboard aside. The inputs take it as a
// plain pointer, so it has to outlive the adapter.
class CountingDropHandler final : public DropHandling {
public:
    void handleDrop(const DropPasteboard&, DropSurface surface,
                    const std::optional<QString>& listID) override {
        drops.append({surface, listID});
    }
    QList<std::pair<DropSurface, std::optional<QString>>> drops;
};

// Sets everything while no controller exists, then lets a real one arrive and looks for each value
// in its model and view. After that it runs the paths back from the window: sign-out, the page's
// message and a drop.
TEST(LibraryWindowAdapterTest, HandsWhatWasSetOverToTheArrivingControllerAndDropsReachThePipeline) {
    test::TemporaryXdgHome home;
    test::FakeHttpServer server;
    ASSERT_TRUE(server.isListening());
    const auto page = test::FakeHttpReply::with(200, "<!doctype html><title>Dinner</title>",
                                                {{"Content-Type", "text/html; charset=utf-8"}});
    server.on("GET", u"/my/lists/l1"_s, page);
    server.on("GET", u"/my"_s, page);
    // The origin is put together once the server listens, because its port is needed for the
    // address.
    const Url origin = *Url::parse(u"http://127.0.0.1:%1"_s.arg(server.port()));

    // The handler and both lists stand outside the inner block, since the inputs keep a pointer
    // and references to them that the adapter uses until it is gone.
    CountingDropHandler pipeline;
    QStringList calls;
    LibraryWindowInputs inputs;
    inputs.dropHandler = &pipeline;
    inputs.onShowSettingsMessage = [&calls](const QString& tab) { calls << u"settings "_s + tab; };
    inputs.signOut = [&calls] { calls << u"signOut"_s; };
    QList<QWidget*> menuBarWindows;
    inputs.installMenuBar = [&menuBarWindows](QWidget& window) { menuBarWindows << &window; };
    PendingMaker pending;
    LibraryPageProcess process;
    // The environment is set on the process before any web content is made from it, and the watch
    // is in place before the first page, so that it covers the whole run.
    process.setHostEnvironment(test::pageHostEnvironment());
    const test::PageHostWatch pageHosts(process);
    {
        // The inner block ends the adapter, and with it the controller and its page, before the
        // website data is removed and the watch is read.
        LibraryWindowAdapter adapter(std::move(inputs), pending.maker());
        const QList<ListTarget> lists{{u"l1"_s, u"Dinner"_s, 3}};
        adapter.setLists(lists);
        adapter.setIsEmpty(true);
        adapter.setSavingStarterID(u"starter-1"_s);
        adapter.show(LibraryRoute::list(u"l1"_s));

        // The bridge's session source answers with none, so the page is loaded without a signed-in
        // user.
        auto bridge = std::make_shared<WebAuthBridge>(
            origin, []() -> QCoro::Task<std::optional<AuthSession>> { co_return std::nullopt; });
        pending.arrival.resume(std::make_unique<LibraryWindowController>(
            std::make_unique<LibraryWebContent>(process, origin, std::nullopt, bridge, u"1"_s,
                                                [](const QUrl&) {}),
            Preferences::atPath(home.config() + u"/prefs.json"_s), [] {}));
        // An assertion and not an expectation: the next line dereferences the controller.
        ASSERT_TRUE(test::spinUntil([&] { return adapter.controller() != nullptr; }));
        LibraryWindowController& controller = *adapter.controller();

        EXPECT_EQ(adapter.window(), controller.window());
        // The real window is given the program's menu bar once, when it arrives.
        EXPECT_EQ(menuBarWindows, QList<QWidget*>{controller.window()});
        // These four were set before the controller existed. The route was the waiting show, so
        // the show is now used up and the window is visible.
        EXPECT_EQ(controller.model()->lists(), lists);
        EXPECT_TRUE(controller.model()->isEmpty());
        EXPECT_EQ(controller.model()->savingStarterID(), u"starter-1"_s);
        EXPECT_EQ(controller.model()->route(), LibraryRoute::list(u"l1"_s));
        EXPECT_EQ(adapter.pendingShow(), std::nullopt);
        EXPECT_TRUE(controller.window()->isVisible());

        // The cast gives null for a missing view as well as for one of another type, so the
        // assertion guards the uses below against both.
        auto* empty = qobject_cast<EmptyLibraryView*>(controller.view()->emptyLibraryView());
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->savingStarterID(), u"starter-1"_s);
        // With the controller there, a change goes through to the view at once. Passing none must
        // clear the starter and not be skipped as nothing to hand over.
        adapter.setSavingStarterID(std::nullopt);
        EXPECT_EQ(empty->savingStarterID(), std::nullopt);
        // Two ways out of the window end in the inputs' callbacks: the empty view's sign-out, and
        // the settings message a page sends through the shell handler, which carries the tab's
        // name along.
        empty->onSignOut();
        controller.content()->shellHandler().onMessage(ShellMessage::showSettings(u"account"_s));
        EXPECT_EQ(calls, (QStringList{u"signOut"_s, u"settings account"_s}));

        controller.performDrop(DropPasteboard(), QPointF(1, 1));
        ASSERT_EQ(pipeline.drops.size(), 1);
        EXPECT_EQ(pipeline.drops[0].first, DropSurface::window);

        adapter.openRoute(LibraryRoute::recents());
        EXPECT_EQ(controller.model()->route(), LibraryRoute::recents());

        adapter.close();
        EXPECT_EQ(adapter.controller(), nullptr);
        EXPECT_EQ(adapter.window(), nullptr);
    }
    // Objects released with deleteLater go when their deferred-delete events are handled. No event
    // loop is running here, so the events are sent by hand, before the website data is removed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    test::runTask(process.websiteData().removeAll());
    EXPECT_TRUE(pageHosts.failures().isEmpty()) << pageHosts.failures().toStdString();
}

// The QPointer turns null when the widget is deleted, which is how the test sees that the
// OwnWindow took it over and deleted it.
TEST(OwnWindowTest, ShowsTheWindowAndTellsItsCloseOnceAndTheWidgetGoesWithIt) {
    int closes = 0;
    QPointer<HowToSaveWindow> widget = new HowToSaveWindow(
        nullptr, [] {}, [] {});
    {
        OwnWindow<HowToSaveWindow> window(widget);
        window.onClose = [&] { ++closes; };
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.widget()));
        window.close();
        EXPECT_EQ(closes, 1);
        EXPECT_FALSE(widget->isVisible());
        // Closing hid the widget without deleting it, so it can be shown again. It is left open on
        // purpose, so that the block ends with a visible window.
        window.show();
        EXPECT_TRUE(widget->isVisible());
    }
    // The adapter went with the window open: no close is told to a model that let it go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(widget.isNull());
    EXPECT_EQ(closes, 1);
}

// The library window is declared before the sheet and is still alive when the deferred deletions
// are sent, so the sheet goes before the window it was opened on.
TEST(WelcomeSheetWindowTest, BeginsOnTheLibraryWindowAndEndsOnceWithTheLoginRowInside) {
    QTemporaryDir dir;
    test::FakeOutsideApp outside;
    AppPreferences preferences(Preferences::atPath(dir.filePath(u"prefs.json"_s)), outside);
    QWidget library;
    library.show();
    int closes = 0;
    int getStarteds = 0;
    // The row is made apart and handed to the sheet. Finding the toggle among the sheet's children
    // further down shows that it really became part of it.
    QWidget* row = makeLoginItemRow(preferences);
    QPointer<WelcomeSheet> sheet = new WelcomeSheet(
        row, [] {}, [&] { ++getStarteds; }, &library, QCoreApplication::instance());
    {
        WelcomeSheetWindow window(sheet);
        window.onClose = [&] { ++closes; };
        window.show();
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_NE(sheet->findChild<QAbstractButton*>(u"loginItem.toggle"_s), nullptr);
        QTest::mouseClick(sheet->findChild<QAbstractButton*>(u"welcome.getStarted"_s), Qt::LeftButton);
        EXPECT_EQ(getStarteds, 1);
        window.close();
        // The second close finds the sheet already closed and must not call onClose again, so the
        // count stays at 1.
        window.close();
        EXPECT_EQ(closes, 1);
        EXPECT_FALSE(sheet->isVisible());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
}

} // namespace
} // namespace vesk
