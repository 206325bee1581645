/*
 * Drives one AppModel through launch, sign-in, routing, tray, settings and sign-out against
 * recording fakes, and checks what came of it. A fixture test scripts the backend's answers, calls
 * launch(), signs a user in, asks the model for something, and then reads the event log, the
 * backend's call counts or the model's own state. Much of the work runs on later turns of the
 * event loop, so tests spin until a result shows, and use settle() where they must show that
 * nothing came. Replies and preferences that launch or sign-in will read have to be set before
 * that step. The plain tests at the end check static helpers without a model.
 */
#include "tests/VeskMac/app/AppTestSupport.h"

#include "VeskAPI/errors/UserDisplayMessage.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "VeskMac/signin/MacAuthError.h"
#include "platform/webauth/BrowserLauncher.h"
#include "platform/webauth/WebAuthenticationSession.h"
#include "tests/support/RunTask.h"

#include <QJsonArray>
#include <QJsonObject>

#include <utility>

namespace vesk {
namespace {

using test::AppModelFixture;
using test::makeUser;
using test::runTask;

// Backend function names, used as keys for scripted replies, held calls and call counts. They must
// match what the model calls letter for letter: with a wrong name, a test that expects a count of
// 0 would pass without proving anything.
const QString kTimeline = QStringLiteral("v2/remmets/listRemmets:listRemmets");
const QString kCreateList = QStringLiteral("mutations/createList:createList");
const QString kDeleteAccount = QStringLiteral("mutations/deleteAccount:deleteAccount");
const QString kPushToken = QStringLiteral("mutations/registerDeviceToken:registerDeviceToken");
const QString kHomeState = QStringLiteral("queries/getHomeProgressionState:getHomeProgressionState");
const QString kHomeComplete = QStringLiteral("mutations/markHomeProgressComplete:markHomeProgressComplete");

// An undefined title leaves the key out of the object, while a default QJsonValue() writes the key
// with null. Tests use both forms to stand for an item without a title.
QJsonObject card(const QString& id, const QJsonValue& title) {
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("kind"), QStringLiteral("article")},
                       {QStringLiteral("isScreenshotSource"), false},
                       {QStringLiteral("childCount"), 0.0},
                       {QStringLiteral("savedAt"), 1.0},
                       {QStringLiteral("updatedAt"), 1.0}};
    if (!title.isUndefined()) {
        object.insert(QStringLiteral("title"), title);
    }
    return object;
}

// The answer is marked as done, so what a test passes in is the complete timeline.
QJsonObject timeline(QJsonArray items) {
    return {{QStringLiteral("items"), items}, {QStringLiteral("isDone"), true}};
}

// The checklist state as the backend answers it. An empty completedAt leaves "completed_at" out
// altogether rather than sending null or 0, and that absence is what "not stamped yet" means in
// the completion tests.
QJsonObject homeState(bool hidden, bool complete, std::optional<qint64> completedAt, qint64 total) {
    QJsonObject object{{QStringLiteral("is_hidden"), hidden},
                       {QStringLiteral("is_complete"), complete},
                       {QStringLiteral("total_vesk_count"), double(total)},
                       {QStringLiteral("has_external_save"), false},
                       {QStringLiteral("steps"), QJsonArray()}};
    if (completedAt) {
        object.insert(QStringLiteral("completed_at"), double(*completedAt));
    }
    return object;
}

// Adds the sign-in steps and waits that the tests share. The model and the recording components
// come from the base fixture, and the model exists only after launch().
class AppModelTest : public AppModelFixture {
protected:
    // True as soon as the session holds an account. The user record comes separately and later, so
    // this says nothing about whether the routing has happened.
    bool signedIn() const { return model->session().isSignedIn(); }
    // Needs launch() first. It returns once the record is delivered, not once the routing is done,
    // so callers spin for the window they expect. The count picks the route: 0 or none leads to
    // onboarding, 3 to the library.
    void signInAndRoute(const QString& user, std::optional<qint64> processed) {
        waitUntilRestored();
        components.signIn(*model, user);
        // A failed ASSERT in a helper leaves only the helper, and the calling test runs on.
        ASSERT_TRUE(test::spinUntil([&] { return signedIn(); }));
        // Delivered only after the session reports the sign-in, so that the record belongs to the
        // account now signed in.
        components.deliverUser(makeUser(user, processed));
    }
    // Lets what a sign-out set off (the store's "cleared" update reaching the session) arrive
    // before the next account signs in: a chain of turns of the event loop.
    void settle() {
        // Five turns: the step brings the counter to 4, 3, 2 and 1 and posts itself again each
        // time, then reaches 0 and stops. The queued calls refer to these locals, and the spin at
        // the end keeps this frame in place while they run.
        int remaining = 5;
        std::function<void()> step = [&] {
            if (--remaining > 0) {
                // Queued on purpose. A direct call from the same thread would run all five steps
                // in one turn, and events waiting in the loop would get no chance in between.
                QMetaObject::invokeMethod(model.get(), step, Qt::QueuedConnection);
            }
        };
        QMetaObject::invokeMethod(model.get(), step, Qt::QueuedConnection);
        ASSERT_TRUE(test::spinUntil([&] { return remaining == 0; }));
    }
    // Names in the order they were tracked, duplicates kept: tests rely on the order of the first
    // three and on a count of six.
    QStringList trackedNames() const {
        QStringList names;
        for (const auto& [name, properties] : components.tracked) {
            names << name;
        }
        return names;
    }
};

// The exact order matters only for the synchronous part. The 13 construction events must fill
// positions 0 to 12 and the six launch events positions 13 to 18, while the two events that come
// later are only compared with the drag monitor's start.
TEST_F(AppModelTest, BuildsItsPartsInOrderAndLaunchesInOrder) {
    launch();
    // These two arrive on later turns of the loop, so the log is complete enough to compare only
    // once both are in it.
    ASSERT_TRUE(test::spinUntil([&] {
        return components.log.contains(QStringLiteral("sign-in shown")) &&
               components.log.contains(QStringLiteral("set up analytics"));
    }));
    const QStringList construction{QStringLiteral("make preferences"),
                                   QStringLiteral("make lists"),
                                   QStringLiteral("make shelf"),
                                   QStringLiteral("make drag monitor"),
                                   QStringLiteral("make onboarding store"),
                                   QStringLiteral("make settings model"),
                                   QStringLiteral("make push"),
                                   QStringLiteral("make review prompt"),
                                   QStringLiteral("make dependencies"),
                                   QStringLiteral("read version"),
                                   QStringLiteral("make update driver"),
                                   QStringLiteral("make session"),
                                   QStringLiteral("make pipeline")};
    const QStringList& events = components.log.events();
    // mid() quietly returns a shorter list when the log is short, so the size is checked first to
    // make that failure plain.
    ASSERT_GE(events.size(), construction.size());
    EXPECT_EQ(events.mid(0, construction.size()), construction);
    // The launch work, in order; the analytics set-up and the sign-in window come after it.
    const QStringList launchWork{QStringLiteral("register analytics properties macos direct"),
                                 QStringLiteral("start error reporting"),
                                 QStringLiteral("error scope direct"),
                                 QStringLiteral("prune drop cache"),
                                 QStringLiteral("status item made"),
                                 QStringLiteral("drag monitor started")};
    EXPECT_EQ(events.mid(construction.size(), launchWork.size()), launchWork);
    // indexOf() gives -1 for a missing entry, which would pass as "earlier". The comparison means
    // something because the launch work check has already found the drag monitor's start at its
    // place.
    EXPECT_GT(events.indexOf(QStringLiteral("set up analytics")),
              events.indexOf(QStringLiteral("drag monitor started")));
    EXPECT_GT(events.indexOf(QStringLiteral("sign-in shown")),
              events.indexOf(QStringLiteral("drag monitor started")));
    EXPECT_TRUE(model->interactiveSignIn().isAwaitingInteractiveSignIn());
    // Routes the pipeline was given lead back into the model.
    ASSERT_TRUE(components.pipeline->routes.signIn);
    // The monitor refers to its observer weakly, so this shows that the observer still has an
    // owner after launch.
    EXPECT_FALSE(components.dragMonitor->observer.expired());
}

// The first half covers what launch leaves out, the second that the same preferences act at once
// when changed in the running program.
TEST_F(AppModelTest, PreferencesOffAtLaunchMeanNoTrayIconAndNoDragMonitor) {
    // Written before launch(), which reads them to decide what to create.
    components.preferences.setBool(AppPreferences::showsMenuBarIconKey(), false);
    components.preferences.setBool(AppPreferences::showsShelfWhileDraggingKey(), false);
    launch();
    EXPECT_EQ(model->statusItem(), nullptr);
    EXPECT_FALSE(components.log.contains(QStringLiteral("drag monitor started")));
    // Switched on later: created then, with the current update state.
    model->preferences().setShowsMenuBarIcon(true);
    // No spin: the icon has to exist by the time the preference setter returns.
    ASSERT_NE(model->statusItem(), nullptr);
    model->preferences().setShowsShelfWhileDragging(true);
    EXPECT_TRUE(components.log.contains(QStringLiteral("drag monitor started")));
    // The shelf preference is on here, so the toggle turns it off. The monitor stops and the
    // stored preference follows, so the two can't disagree.
    model->toggleShelf();
    EXPECT_TRUE(components.log.contains(QStringLiteral("drag monitor stopped")));
    EXPECT_FALSE(model->preferences().showsShelfWhileDragging());
}

// The stored session replaces the interactive sign-in, and a count of 5 makes this a returning
// user, who gets the library and the welcome sheet.
TEST_F(AppModelTest, StoredSessionLandsAReturningUserInTheLibraryWithTheWelcomeSheetOnce) {
    launch(QStringLiteral("user-1"));
    ASSERT_TRUE(test::spinUntil([&] { return signedIn(); }));
    components.deliverUser(makeUser(QStringLiteral("user-1"), 5));
    // The sheet is the last visible result of the routing, so waiting for it makes the log checks
    // below valid, including the one that the sign-in window was not shown.
    ASSERT_TRUE(test::spinUntil([&] { return model->onboardingFlow().welcomeSheet() != nullptr; }));
    EXPECT_FALSE(components.log.contains(QStringLiteral("sign-in shown")));
    EXPECT_TRUE(components.log.contains(QStringLiteral("library shown recents")));
    ASSERT_TRUE(
        test::spinUntil([&] { return trackedNames().contains(QStringLiteral("mac welcome shown")); }));
    // "Get Started" remembers it; the next routing shows no sheet.
    components.welcomeGetStarted();
    // The sheet goes away at once, and the memory of it is kept per user id in the onboarding
    // store.
    EXPECT_EQ(model->onboardingFlow().welcomeSheet(), nullptr);
    EXPECT_TRUE(components.onboarding->welcomeSeen(QStringLiteral("user-1")));
    // Without this the "library shown" of the first routing would satisfy the check on the second.
    components.log.clear();
    // The routing is run to its end here, so its log can be read without spinning.
    runTask(model->onboardingFlow().routeSignedInUser(*model->session().state().account()));
    EXPECT_TRUE(components.log.contains(QStringLiteral("library shown recents")));
    EXPECT_FALSE(components.log.contains(QStringLiteral("welcome shown")));
}

// The windows draw the parts the model holds: each recipe is handed the model's own, never a
// copy or another instance, and the settings window the origin of the environment held.
TEST_F(AppModelTest, EachWindowIsHandedTheModelsOwnParts) {
    // A returning user brings up the library and the welcome sheet. The other windows are opened
    // by hand, as no single user would be routed to all of them, and their recipes are recorded
    // along the way.
    launch(QStringLiteral("user-1"));
    ASSERT_TRUE(test::spinUntil([&] { return signedIn(); }));
    components.deliverUser(makeUser(QStringLiteral("user-1"), 5));
    ASSERT_TRUE(test::spinUntil([&] { return model->onboardingFlow().welcomeSheet() != nullptr; }));
    model->onboardingFlow().showWaysToSaveWindow();
    model->onboardingFlow().showOnboarding(QStringLiteral("user-1"), std::nullopt);
    model->settingsFlow().showSettings(SettingsTab::general);
    model->interactiveSignIn().openSignInWindow();

    using Parts = test::RecordingComponents::WindowParts;
    // Parts are compared by address, so an equal copy would fail. A null entry is a check too: the
    // recipe must not have been handed a part of that kind.
    const struct {
        const char* window;
        Parts parts;
    } cases[] = {
        {"sign-in", {&model->session(), &model->interactiveSignIn().browserSignIn(), nullptr, nullptr}},
        {"ways-to-save", {&model->session(), nullptr, nullptr, nullptr}},
        {"onboarding", {nullptr, nullptr, &model->preferences(), nullptr}},
        {"welcome", {nullptr, nullptr, &model->preferences(), nullptr}},
        {"library", {nullptr, nullptr, nullptr, &model->current().value()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        const QString name = QString::fromLatin1(c.window);
        // value() returns default parts for an unknown window, so a window that was never built
        // has to be caught here rather than show up as mismatched pointers.
        ASSERT_TRUE(components.windowParts.contains(name));
        const Parts& handed = components.windowParts.value(name);
        EXPECT_EQ(handed.session, c.parts.session);
        EXPECT_EQ(handed.browser, c.parts.browser);
        EXPECT_EQ(handed.preferences, c.parts.preferences);
        EXPECT_EQ(handed.dependencies, c.parts.dependencies);
    }

    // The inputs are recorded when the settings window is built, so this also shows that it was.
    ASSERT_TRUE(components.settingsInputs);
    const SettingsWindowInputs& settings = *components.settingsInputs;
    EXPECT_EQ(settings.state, &model->settingsModel());
    EXPECT_EQ(settings.preferences, &model->preferences());
    EXPECT_EQ(settings.session, &model->session());
    EXPECT_EQ(settings.push, &model->push());
    EXPECT_EQ(settings.updates, &model->updates());
    // Compared as std::string so that a mismatch prints as readable text.
    EXPECT_EQ(settings.webAppOrigin.toStdString(),
              AppModel::webOrigin(model->current().value().environment).toString().toStdString());
    // Both actions must be set; a window with an empty one would have a button with nothing behind
    // it.
    EXPECT_TRUE(settings.actions.signOut && settings.actions.deleteAccount);
}

// What becomes of the user record after the sign-in: it arrives, its stream ends without it, or
// it is still on its way (the backend away) when the routing is checked.
enum class UserRecord { arrives, neverComes, onItsWay };

// One sign-in of the routing table. The two flags say what the onboarding store already holds for
// the user, and the count matters only when the record arrives: "no user record" carries a 9 that
// is not delivered.
struct RoutingCase {
    const char* name;
    bool storedStep;
    bool complete;
    std::optional<qint64> processed;
    UserRecord record;
    bool expectsOnboarding;
    bool expectsSheet;
};

// One model goes through all the cases, signing in and out each time, so the table also checks
// that nothing of one user reaches the next.
TEST_F(AppModelTest, PostSignInRoutingTable) {
    // The cases give an order of precedence. A completed onboarding wins over everything and opens
    // the library without a sheet; next a stored step resumes onboarding, even at 40 items; then
    // the count decides. With 1, 0 or no count it is onboarding, from 2 on it is the library with
    // the sheet. A record that never comes counts as a new user.
    const RoutingCase cases[] = {
        {"new user", false, false, 0, UserRecord::arrives, true, false},
        {"one item", false, false, 1, UserRecord::arrives, true, false},
        {"no count", false, false, std::nullopt, UserRecord::arrives, true, false},
        {"returning", false, false, 2, UserRecord::arrives, false, true},
        {"quit during onboarding", true, false, 40, UserRecord::arrives, true, false},
        {"complete beats a stored step", true, true, 0, UserRecord::arrives, false, false},
        {"no user record", false, false, 9, UserRecord::neverComes, true, false},
        {"complete, record on its way", false, true, 0, UserRecord::onItsWay, false, false},
    };
    launch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // "new user" becomes "new-user". A user id of its own for each case keeps stored steps,
        // completions and seen sheets from one case out of the next, since the store is not
        // emptied in between.
        const QString user = QString::fromLatin1(c.name).replace(u' ', u'-');
        if (c.storedStep) {
            components.onboarding->step.insert(user);
        }
        if (c.complete) {
            components.onboarding->complete.insert(user);
        }
        // A leftover "onboarding shown" from the case before would end the wait below at once.
        components.log.clear();
        waitUntilRestored();
        components.signIn(*model, user);
        ASSERT_TRUE(test::spinUntil([&] { return signedIn(); }));
        // A record still on its way has no branch: nothing is delivered and the stream stays open,
        // so the routing must come to its decision without it.
        if (c.record == UserRecord::arrives) {
            components.deliverUser(makeUser(user, c.processed));
        } else if (c.record == UserRecord::neverComes) {
            // The last stream is the one this sign-in opened; earlier ones belong to accounts that
            // have left.
            components.userStreams.last().finish();
        }
        // Waits for either outcome and compares afterwards, so a wrong route fails as a mismatch
        // and not as a timeout.
        ASSERT_TRUE(test::spinUntil([&] {
            return components.log.contains(QStringLiteral("onboarding shown")) ||
                   components.log.contains(QStringLiteral("library shown recents"));
        }));
        EXPECT_EQ(components.log.contains(QStringLiteral("onboarding shown")), c.expectsOnboarding);
        EXPECT_EQ(model->onboardingFlow().welcomeSheet() != nullptr, c.expectsSheet);
        if (c.expectsOnboarding) {
            // While onboarding is open the pipeline knows a practice link, and a drop of that link
            // is reported to the onboarding window instead of being an ordinary save. The count is
            // 1 in each case because each onboarding has a new window.
            ASSERT_TRUE(components.pipeline->practiceLink.has_value());
            EXPECT_TRUE(
                components.pipeline->practiceLink->toString().endsWith(QStringLiteral("/how-it-works")));
            components.pipeline->onPractice();
            EXPECT_EQ(components.onboardingWindow->practiceDrops, 1);
        }
        // The sign-out is run to its end and its after-effects are let in before the next user
        // signs in; otherwise a late "cleared" update could hit the new session.
        runTask(model->signOut());
        ASSERT_FALSE(signedIn());
        settle();
        // Sign-out tears the onboarding down.
        EXPECT_EQ(model->onboardingFlow().onboardingWindow(), nullptr);
        // A link left behind would make the next user's pipeline treat it as practice with no
        // onboarding open.
        EXPECT_FALSE(components.pipeline->practiceLink.has_value());
    }
}

// A count of 0 brings up onboarding, whose finish callback is then called by hand as the window
// would do it.
TEST_F(AppModelTest, FinishedOnboardingOpensTheFirstItemOrRecents) {
    launch();
    signInAndRoute(QStringLiteral("user-1"), 0);
    ASSERT_TRUE(test::spinUntil([&] { return model->onboardingFlow().onboardingWindow() != nullptr; }));
    // With an item id the library opens at that item. The library and the closed window are
    // checked straight after the call, while the tracked event needs a later turn.
    components.onboardingWindow->inputs.onFinished(QStringLiteral("vesk-9"));
    EXPECT_TRUE(components.log.contains(QStringLiteral("library shown vesk:vesk-9")));
    EXPECT_EQ(model->onboardingFlow().onboardingWindow(), nullptr);
    ASSERT_TRUE(
        test::spinUntil([&] { return trackedNames().contains(QStringLiteral("first run completed")); }));
}

// A way of asking the model for something that needs an account, so that all of them can be held
// to the same expectations.
struct RouteCase {
    const char* name;
    std::function<void(AppModel&)> ask;
};

// Without an account each request has to end at the sign-in window, and no library may be built
// for it.
TEST_F(AppModelTest, RoutesAskedForWhileRestoringOrSignedOutOpenSignIn) {
    const RouteCase cases[] = {
        {"recents", [](AppModel& m) { m.showLibrary(LibraryRoute::of(LibraryRoute::Kind::recents)); }},
        {"map", [](AppModel& m) { m.showLibrary(LibraryRoute::of(LibraryRoute::Kind::map)); }},
        {"upcoming", [](AppModel& m) { m.showLibrary(LibraryRoute::of(LibraryRoute::Kind::upcoming)); }},
        {"open window", [](AppModel& m) { m.openLibraryOrSignIn(); }},
        {"latest item", [](AppModel& m) { m.openLatestVesk(QStringLiteral("v1")); }},
        {"ways to save", [](AppModel& m) { m.onboardingFlow().showWaysToSaveWindow(); }},
        {"new list", [](AppModel& m) { m.listsFlow().showNewListDialog(); }},
        {"import", [](AppModel& m) { m.listsFlow().showGoogleMapsImport(); }},
        {"notification",
         [](AppModel& m) {
             m.handleNotificationRoute(NotificationRoute::library(LibraryRoute::list(QStringLiteral("l"))));
         }},
    };
    launch();
    // Still restoring: nothing has run yet.
    ASSERT_EQ(model->session().state().kind(), SessionState::Case::restoring);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sign-in window may be open from the request before, yet each request has to bring it
        // up again, so the log starts empty each time.
        components.log.clear();
        c.ask(*model);
        EXPECT_TRUE(components.log.contains(QStringLiteral("sign-in shown")));
        EXPECT_EQ(components.library, nullptr);
        EXPECT_FALSE(components.log.contains(QStringLiteral("new list dialog")));
    }
    // Sent from an item without text, the latest-item command does nothing.
    components.log.clear();
    // The command takes a QVariant. One that holds 42 would convert to the text "42", so
    // converting and testing for empty text would not be enough to turn it away.
    model->openLatestVesk(QVariant(42));
    model->openLatestVesk(QVariant());
    EXPECT_TRUE(components.log.events().isEmpty());
}

// Follows one account from the sign-in window into the library, then asks for routes from both the
// model and the pipeline.
TEST_F(AppModelTest, SignInClosesTheSignInWindowAndRoutesWhileSignedInRoutesGoToTheLibrary) {
    launch();
    ASSERT_TRUE(test::spinUntil([&] { return components.log.contains(QStringLiteral("sign-in shown")); }));
    // The count of 3 makes this a returning user, so the routing opens the library by itself.
    signInAndRoute(QStringLiteral("user-1"), 3);
    EXPECT_TRUE(components.log.contains(QStringLiteral("sign-in closed")));
    EXPECT_EQ(model->interactiveSignIn().signInWindow(), nullptr);
    EXPECT_FALSE(model->interactiveSignIn().isAwaitingInteractiveSignIn());
    EXPECT_TRUE(model->onboardingFlow().isProfileStreaming());
    ASSERT_TRUE(test::spinUntil([&] { return components.library != nullptr; }));
    // Cleared after the library is up, so that the comparison below can be exact: five requests,
    // five events, in the order asked.
    components.log.clear();
    model->showLibrary(LibraryRoute::of(LibraryRoute::Kind::map));
    model->openLatestVesk(QStringLiteral("v1"));
    components.pipeline->routes.openVesk(QStringLiteral("v2"));
    components.pipeline->routes.openLibrary();
    model->reloadLibrary();
    EXPECT_EQ(components.log.events(),
              (QStringList{QStringLiteral("library shown map"), QStringLiteral("library shown vesk:v1"),
                           QStringLiteral("library shown vesk:v2"), QStringLiteral("library shown recents"),
                           QStringLiteral("library reloaded")}));
    // One library window, reused.
    EXPECT_EQ(components.log.count(QStringLiteral("library made")), 0);
}

// The user ending Apple's sheet is no failure: only a real one shows under the buttons.
TEST_F(AppModelTest, AnAppleSignInFailureShowsItsMessageAndACancellationNothing) {
    launch();
    ASSERT_TRUE(test::spinUntil([&] { return components.log.contains(QStringLiteral("sign-in shown")); }));
    // The same error value is thrown and turned into the expected text, so the test holds whatever
    // the wording is.
    const MacAuthError missing = MacAuthError::missingAppleCredential();
    const struct {
        const char* name;
        std::exception_ptr error;
        // Empty: nothing shown.
        QString shown;
    } cases[] = {
        {"cancelled", std::make_exception_ptr(MacAuthError::cancelled()), QString()},
        {"failed", std::make_exception_ptr(missing), userDisplayMessage(missing)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An error left from the case before would otherwise be read as this one's.
        model->session().setSignInError(std::nullopt);
        // Both cases come in through the same failure callback, so telling a cancellation from a
        // failure is the model's part.
        components.signInActions.appleFailed(c.error);
        EXPECT_EQ(model->session().signInErrorText().toStdString(), c.shown.toStdString());
    }
}

// Closing the window while the browser sign-in waits ends the attempt at once, quietly: it
// would otherwise wait for a callback that no window is there for.
TEST_F(AppModelTest, ClosingTheSignInWindowCancelsTheBrowserSignIn) {
    // The launcher is shared between the test and the sessions made from it, so the test can count
    // the pages opened while the model owns the session.
    auto browser = std::make_shared<RecordingBrowserLauncher>();
    // Has to be in place before launch(), like the other recipes.
    components.webAuthentication = [browser] {
        return std::make_shared<SystemWebAuthenticationSession>(
            [browser] { return std::make_unique<WebAuthenticationSession>(browser, nullptr); });
    };
    launch();
    waitUntilRestored();
    ASSERT_TRUE(test::spinUntil([&] { return components.log.contains(QStringLiteral("sign-in shown")); }));
    components.signInActions.google();
    // The attempt is under way only when the page has been opened; closing the window sooner would
    // test a different moment.
    ASSERT_TRUE(test::spinUntil([&] { return browser->opened().size() == 1; }));
    ASSERT_TRUE(model->session().isSigningIn());
    // Held by the test as well, so it can still be asked for its state after the model has
    // finished with it.
    const std::shared_ptr<SystemWebAuthenticationSession> attempt =
        model->interactiveSignIn().webAuthenticationSession();
    ASSERT_NE(attempt, nullptr);

    window(QStringLiteral("sign-in"))->close();

    ASSERT_TRUE(test::spinUntil([&] { return !model->session().isSigningIn(); }));
    // Idle, no error and no second page: the attempt is over, it was not reported as a failure,
    // and it was not started again.
    EXPECT_TRUE(attempt->isIdle());
    EXPECT_EQ(model->session().signInError(), std::nullopt);
    EXPECT_EQ(model->interactiveSignIn().signInWindow(), nullptr);
    EXPECT_EQ(browser->opened().size(), 1);
}

// Opens the user's windows and fills the tray's list first, so that each thing found gone
// afterwards was really there before.
TEST_F(AppModelTest, SignOutClosesTheUsersWindowsAndForgetsWhatWasTheirs) {
    launch();
    signInAndRoute(QStringLiteral("user-1"), 3);
    ASSERT_TRUE(test::spinUntil([&] { return components.library != nullptr; }));
    components.backend->setReply(kTimeline, timeline({card(QStringLiteral("a"), QStringLiteral("Tacos"))}));
    model->refreshLatestVesks();
    // An empty list after the sign-out proves something only if it was filled before.
    ASSERT_TRUE(test::spinUntil([&] { return !model->latestVesks().isEmpty(); }));
    model->settingsFlow().showSettings(SettingsTab::account);
    model->onboardingFlow().showWaysToSaveWindow();
    // Drops the events of opening the windows, so that the "settings shown" counted at the end can
    // only be a new one.
    components.log.clear();

    runTask(model->signOut());

    // Removing the website data may end after the sign-out task itself, so it gets its own wait.
    ASSERT_TRUE(
        test::spinUntil([&] { return components.log.contains(QStringLiteral("website data removed")); }));
    const QStringList& events = components.log.events();
    // Only the presence of these events is checked; their order among themselves is left open.
    for (const char* event :
         {"library closed", "settings closed", "ways-to-save closed", "shelf dismissed", "sign-in shown"}) {
        EXPECT_TRUE(events.contains(QString::fromLatin1(event))) << event;
    }
    EXPECT_EQ(model->library(), nullptr);
    EXPECT_EQ(model->settingsFlow().settingsWindow(), nullptr);
    EXPECT_EQ(model->onboardingFlow().firstRunWindow(), nullptr);
    EXPECT_FALSE(model->onboardingFlow().isProfileStreaming());
    // The next account never sees this one's latest items.
    EXPECT_TRUE(model->latestVesks().isEmpty());
    EXPECT_TRUE(model->statusMenuState().latestVesks.isEmpty());
    EXPECT_FALSE(model->statusMenuState().isSignedIn);
    // Settings opened again is a new window.
    model->settingsFlow().showSettings(SettingsTab::general);
    // Exactly one: the sign-out closed the old window without showing it again, and the request
    // built the new one.
    EXPECT_EQ(components.log.count(QStringLiteral("settings shown")), 1);
}

// Stages a race. The first account's request is held at the backend, the account changes, and only
// then is the answer let go.
TEST_F(AppModelTest, SwitchingAccountsDropsTheFirstAccountsLateAnswers) {
    launch();
    signInAndRoute(QStringLiteral("user-1"), 3);
    components.backend->setReply(kTimeline, timeline({card(QStringLiteral("mine"), QStringLiteral("Mine"))}));
    components.backend->hold(kTimeline);
    model->refreshLatestVesks();
    // The sign-out must come after the request has reached the backend, or there would be no late
    // answer to drop.
    ASSERT_TRUE(test::spinUntil([&] { return components.backend->heldCount(kTimeline) == 1; }));

    QList<QList<StatusMenuState::LatestVesk>> seen;
    // Records each change of the list, since a stale item could show for a moment and be gone from
    // the final value.
    QObject::connect(model.get(), &AppModel::latestVesksChanged, model.get(),
                     [&] { seen << model->latestVesks(); });
    runTask(model->signOut());
    settle();
    // New requests are answered again from here on, while the one already held waits for
    // releaseAll().
    components.backend->stopHolding(kTimeline);
    signInAndRoute(QStringLiteral("user-2"), 3);
    // The first account's answer arrives after it left, before the second's: dropped.
    components.backend->releaseAll();
    components.backend->setReply(kTimeline,
                                 timeline({card(QStringLiteral("theirs"), QStringLiteral("Theirs"))}));
    model->refreshLatestVesks();
    ASSERT_TRUE(test::spinUntil([&] { return !model->latestVesks().isEmpty(); }));
    // The second account's item is there and the recorded changes never held the first one's,
    // which covers both the end state and the way to it.
    EXPECT_EQ(model->latestVesks().first().id, QStringLiteral("theirs"));
    for (const auto& items : seen) {
        for (const auto& item : items) {
            EXPECT_NE(item.id, QStringLiteral("mine"));
        }
    }
    ASSERT_TRUE(model->session().state().account());
    EXPECT_EQ(model->session().state().account()->userID, QStringLiteral("user-2"));
    // The lists follow the new account.
    ASSERT_TRUE(model->lists().recentStore());
    // The store of recent lists is tied to a user id, so it has to have been replaced along with
    // the account.
    EXPECT_EQ(model->lists().recentStore()->userID(), QStringLiteral("user-2"));
}

// Covers the two ways the tray's list changes: a save fetches it again, and an undo first takes
// the item out locally and then fetches.
TEST_F(AppModelTest, TheTrayForgetsUndoneItemsAtOnceAndShowsEachRefreshInItsMenu) {
    launch();
    signInAndRoute(QStringLiteral("user-1"), 3);
    ASSERT_NE(components.statusItem, nullptr);
    components.backend->setReply(kTimeline, timeline({card(QStringLiteral("new"), QJsonValue()),
                                                      card(QStringLiteral("old"), QStringLiteral("Tacos"))}));
    // Signing in may have refreshed the menu and fetched already, so the checks compare with these
    // numbers and not with zero.
    const int refreshesBefore = components.statusItem->menuRefreshes;
    const int fetchesBefore = components.backend->callCount(kTimeline);
    components.pipeline->routes.saved({}, DropSurface::shelf, std::nullopt);
    ASSERT_TRUE(test::spinUntil([&] { return model->latestVesks().size() == 2; }));
    // One save report leads to exactly one fetch.
    EXPECT_EQ(components.backend->callCount(kTimeline), fetchesBefore + 1);
    // The menu is rebuilt with the answer, not only at its next opening.
    EXPECT_GT(components.statusItem->menuRefreshes, refreshesBefore);

    // The undo deleted "new": it leaves the menu before the backend answers again.
    components.backend->setReply(kTimeline, timeline({card(QStringLiteral("old"), QStringLiteral("Tacos"))}));
    // With the answer held back, the shorter list checked below can only come from the local
    // removal.
    components.backend->hold(kTimeline);
    const int refreshesBeforeUndo = components.statusItem->menuRefreshes;
    components.pipeline->routes.removed({QStringLiteral("new")});
    // Read without a spin: the item has to be gone by the time the call returns.
    EXPECT_EQ(model->latestVesks(),
              (QList<StatusMenuState::LatestVesk>{{QStringLiteral("old"), QStringLiteral("Tacos")}}));
    EXPECT_GT(components.statusItem->menuRefreshes, refreshesBeforeUndo);
    // The local removal does not replace the fetch; the backend is still asked for the current
    // list.
    ASSERT_TRUE(test::spinUntil([&] { return components.backend->heldCount(kTimeline) == 1; }));
    components.backend->stopHolding(kTimeline);
    components.backend->releaseAll();
    settle();
    // The menu's state and the model's list must agree after the answer too.
    EXPECT_EQ(model->statusMenuState().latestVesks, model->latestVesks());
}

// The checklist's load is tied to changes of the profile's item count, as the processed count on
// the user record can lag behind a save.
TEST_F(AppModelTest, TheChecklistLoadsAgainWhenTheLibraryGainsOrLosesItems) {
    launch();
    signInAndRoute(QStringLiteral("user-1"), std::nullopt);
    // The first load comes from the sign-in. It must also have ended before the profile changes,
    // or the second load would overlap with it and the counts would be hard to read.
    ASSERT_TRUE(test::spinUntil([&] { return components.backend->callCount(kHomeState) == 1; }));
    ASSERT_TRUE(test::spinUntil([&] { return !model->onboardingFlow().isGettingStartedLoading(); }));
    // A user without a count is routed to onboarding, so the library has to be opened by hand to
    // see the checklist reach it.
    model->showLibrary(LibraryRoute::of(LibraryRoute::Kind::recents));
    ASSERT_NE(components.library, nullptr);
    // Only the total item count varies, as that is what the test changes.
    const auto profile = [](qint64 items) {
        return QJsonValue(QJsonObject{{QStringLiteral("remmet_count"), double(items)},
                                      {QStringLiteral("public_remmet_count"), 0.0},
                                      {QStringLiteral("remmet_count_by_kind"), QJsonObject()},
                                      {QStringLiteral("remmet_count_by_provider"), QJsonObject()}});
    };
    const auto feeds =
        components.backend->streamFeeds(QStringLiteral("queries/getUserProfile:getUserProfile"));
    // The last feed is the newest subscription, the one the current session listens to.
    ASSERT_FALSE(feeds.isEmpty());
    // The first profile of the session: the sign-in load already covers it.
    feeds.last().yield(profile(0));
    // There is no event to wait for when nothing should happen. Settling gives a wrong load time
    // to reach the backend before the count is read.
    settle();
    EXPECT_EQ(components.backend->callCount(kHomeState), 1);
    // A drag saved the first item: the processed count has not moved, the checklist has.
    components.backend->setReply(kHomeState, homeState(false, false, std::nullopt, 1));
    // From 0 to 1 items is a change, so the count of loads goes from 1 to 2.
    feeds.last().yield(profile(1));
    ASSERT_TRUE(test::spinUntil([&] { return components.backend->callCount(kHomeState) == 2; }));
    ASSERT_TRUE(test::spinUntil([&] { return model->onboardingFlow().gettingStarted().has_value(); }));
    // The open library window is handed the checklist as well, not only the model.
    EXPECT_TRUE(components.library->gettingStarted.has_value());
    // The same count again starts nothing.
    ASSERT_TRUE(test::spinUntil([&] { return !model->onboardingFlow().isGettingStartedLoading(); }));
    // 1 after 1 is no change. The load before was waited for, so it is the equal count and not a
    // load in progress that stops this one.
    feeds.last().yield(profile(1));
    settle();
    EXPECT_EQ(components.backend->callCount(kHomeState), 2);
}

// "  Tacos \n" loses its outer white space. "   " is empty after trimming and so is treated like a
// missing title.
TEST_F(AppModelTest, LatestItemsAreTrimmedAndUntitledOnesNamed) {
    launch();
    signInAndRoute(QStringLiteral("user-1"), 3);
    components.backend->setReply(kTimeline, timeline({card(QStringLiteral("a"), QStringLiteral("  Tacos \n")),
                                                      card(QStringLiteral("b"), QStringLiteral("   ")),
                                                      card(QStringLiteral("c"), QJsonValue::Undefined)}));
    model->refreshLatestVesks();
    ASSERT_TRUE(test::spinUntil([&] { return model->latestVesks().size() == 3; }));
    const QList<StatusMenuState::LatestVesk> expected{{QStringLiteral("a"), QStringLiteral("Tacos")},
                                                      {QStringLiteral("b"), QStringLiteral("Untitled Vesk")},
                                                      {QStringLiteral("c"), QStringLiteral("Untitled Vesk")}};
    EXPECT_EQ(model->latestVesks(), expected);
    const auto calls = components.backend->calls(kTimeline);
    ASSERT_FALSE(calls.isEmpty());
    // The menu asks for just the three items it shows.
    EXPECT_EQ(
        calls.last().args->at(QStringLiteral("paginationOpts"))->toObject().value(QStringLiteral("numItems")),
        3.0);
    // A failed refresh keeps what the menu showed; the next good answer replaces it.
    bool emptied = false;
    // Notes an empty list at any change, even one that the next answer fills again at once.
    QObject::connect(model.get(), &AppModel::latestVesksChanged, model.get(),
                     [&] { emptied = emptied || model->latestVesks().isEmpty(); });
    // The queued error is meant for the first refresh and the reply for the second.
    components.backend->enqueueError(kTimeline, UrlError(UrlError::NotConnectedToInternet));
    model->refreshLatestVesks();
    components.backend->setReply(kTimeline, timeline({card(QStringLiteral("d"), QStringLiteral("Next"))}));
    model->refreshLatestVesks();
    // One item tells the new answer apart from the three old ones, which stay in place until it
    // comes.
    ASSERT_TRUE(test::spinUntil([&] { return model->latestVesks().size() == 1; }));
    EXPECT_FALSE(emptied);
}

// Stands in for the updater. Its state sits behind shared pointers that a test can swap for its
// own, so the test can announce an update and count checks after the model has taken ownership of
// the driver.
class FakeDriver final : public UpdateDriving {
public:
    // Keeps the callback for the test to call later; the failure callback is not used.
    void start(ReadyHandler ready, FailureHandler) override { *onReady = std::move(ready); }
    void checkForUpdates() override { ++*checks; }
    std::shared_ptr<ReadyHandler> onReady = std::make_shared<ReadyHandler>();
    std::shared_ptr<int> checks = std::make_shared<int>(0);
};

// One ready update has to reach three places: the icon's dot, the menu's state, and a library
// window that does not exist yet when the news comes.
TEST_F(AppModelTest, UpdateReadinessReachesTheTrayIconTheMenuAndTheLibrary) {
    // Made outside the recipe because the driver is created inside launch(), out of the test's
    // reach.
    auto onReady = std::make_shared<UpdateDriving::ReadyHandler>();
    auto checks = std::make_shared<int>(0);
    components.driver = [onReady, checks] {
        auto driver = std::make_unique<FakeDriver>();
        driver->onReady = onReady;
        driver->checks = checks;
        return driver;
    };
    launch();
    ASSERT_NE(components.statusItem, nullptr);
    EXPECT_FALSE(components.statusItem->dot);
    model->checkForUpdates();
    EXPECT_EQ(*checks, 1);
    // Calling an empty callback would throw, so it is checked that the model has handed one over.
    ASSERT_TRUE(*onReady);
    (*onReady)(AppVersion{QStringLiteral("2.2"), QStringLiteral("220")}, [] {});
    // The callback acts at once; no turn of the loop is needed for the dot.
    EXPECT_TRUE(components.statusItem->dot);
    EXPECT_EQ(model->statusMenuState().readyUpdate,
              (AppVersion{QStringLiteral("2.2"), QStringLiteral("220")}));
    // Off and on again: a new icon that shows the dot at once.
    model->preferences().setShowsMenuBarIcon(false);
    EXPECT_EQ(model->statusItem(), nullptr);
    EXPECT_TRUE(components.log.contains(QStringLiteral("status item removed")));
    model->preferences().setShowsMenuBarIcon(true);
    ASSERT_NE(model->statusItem(), nullptr);
    // The update was announced before this icon was made, so the dot must come from the state the
    // model keeps and not from a new announcement.
    EXPECT_TRUE(components.statusItem->dot);
    // A library window built later gets the state when it is built.
    signInAndRoute(QStringLiteral("user-1"), 3);
    ASSERT_TRUE(test::spinUntil([&] { return components.library != nullptr; }));
    // The same holds here: the window was built after the announcement and still knows the
    // version.
    EXPECT_EQ(components.library->readyUpdate, (AppVersion{QStringLiteral("2.2"), QStringLiteral("220")}));
    EXPECT_FALSE(components.library->isRestarting);
}

TEST_F(AppModelTest, ACheckForUpdatesWithoutAnUpdaterTellsTheUser) {
    // The build carries no update key: no driver.
    launch();
    ASSERT_EQ(model->updates().driver(), nullptr);
    // "logs" holds the written log lines and "log" the events of the fakes. Clearing the former
    // lets the line below be counted exactly.
    components.logs->clear();
    model->checkForUpdates();
    // One message to the user and one info line: asking for a check must not end in silence.
    EXPECT_EQ(components.log.count(QStringLiteral("updates unavailable shown")), 1);
    EXPECT_EQ(components.logs->messages(u"MacUpdates", LogLevel::info).size(), 1);
    // The settings window's words for the same state.
    EXPECT_EQ(UpdateUserDriving::unavailableMessage().text,
              QStringLiteral("This build can’t check for updates."));
}

// A link in a notification opens only with an http or https scheme and a host.
TEST_F(AppModelTest, NotificationLinksOpenOnlyWhenTheyAreWebPages) {
    launch();
    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {{"https://vesk.example/my?x=1", true}, {"http://vesk.example/", true},
                          {"file:///etc/passwd", false},         {"vesk://remmet/1?token=SECRET", false},
                          {"javascript:alert(1)", false},        {"https:///nohost", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Emptied each time, so that a page opened by the case before doesn't count for this one.
        components.opened.clear();
        model->handleNotificationRoute(NotificationRoute::browser(QUrl(QString::fromLatin1(c.url))));
        EXPECT_EQ(!components.opened.isEmpty(), c.opens);
    }
    // A refused link may be logged, but not with the token it carries.
    for (const auto& line : components.logs->messages()) {
        EXPECT_FALSE(line.contains(QStringLiteral("SECRET"))) << line.toStdString();
    }
    // All six are tracked, those that were refused as well as the two that opened.
    ASSERT_TRUE(test::spinUntil(
        [&] { return trackedNames().count(QStringLiteral("mac notification opened")) == 6; }));
    // A settings route opens the settings window at that tab.
    model->handleNotificationRoute(NotificationRoute::settings(SettingsTab::notifications));
    EXPECT_EQ(model->settingsModel().tab(), SettingsTab::notifications);
    EXPECT_TRUE(components.log.contains(QStringLiteral("settings shown")));
}

// Three calls with the same token: signed out, signed in, and signed in with a failing backend.
TEST_F(AppModelTest, PushTokensAreRegisteredOnlyWhileSignedIn) {
    launch();
    runTask(model->registerPushToken(QStringLiteral("ab12")));
    // The task has run to its end, so 0 is final and not just early.
    EXPECT_EQ(components.backend->callCount(kPushToken), 0);
    signInAndRoute(QStringLiteral("user-1"), 3);
    components.backend->setReply(kPushToken, QJsonObject{{QStringLiteral("ok"), true}});
    runTask(model->registerPushToken(QStringLiteral("ab12")));
    const auto calls = components.backend->calls(kPushToken);
    // The call made while signed out was not kept and sent later: there is one call after the
    // sign-in, not two.
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(*calls[0].args->at(QStringLiteral("environment")), QStringLiteral("production"));
    EXPECT_EQ(*calls[0].args->at(QStringLiteral("platform")), QStringLiteral("macos"));
    EXPECT_EQ(*calls[0].args->at(QStringLiteral("hasActionButton")), false);
    // A failure is one log line.
    components.backend->setError(kPushToken, UrlError(UrlError::TimedOut));
    runTask(model->registerPushToken(QStringLiteral("ab12")));
    bool logged = false;
    for (const auto& line : components.logs->messages()) {
        // Only the start of the line is fixed, as the rest depends on the error.
        logged = logged || line.startsWith(QStringLiteral("Registering the Mac push token failed: "));
    }
    EXPECT_TRUE(logged);
}

// Asks with the flag as the fixture leaves it, then with false, then with true; only the last
// makes the offer.
TEST_F(AppModelTest, PushPermissionIsOfferedOnlyWithTheFlagAndAnUnaskedUser) {
    launch();
    EXPECT_FALSE(model->shouldOfferPushPermission());
    components.pushFlag = false;
    EXPECT_FALSE(model->shouldOfferPushPermission());
    components.pushFlag = true;
    EXPECT_TRUE(model->shouldOfferPushPermission());
}

// Three attempts by one signed-in user: refused with a status, timed out without one, then
// accepted. An answer with a value is the failure to show, and an empty one means success.
TEST_F(AppModelTest, AccountDeletionSucceedsInOrderOrAnswersTheFailure) {
    launch();
    signInAndRoute(QStringLiteral("user-1"), 3);
    model->settingsModel().setShowsDeleteSheet(true);

    components.backend->enqueueError(kDeleteAccount,
                                     RemmetClientError::httpError(403, QStringLiteral("No.")));
    const auto refused = runTask(model->settingsFlow().deleteAccount(QStringLiteral("DELETE")));
    ASSERT_TRUE(refused.has_value());
    // A refusal changes nothing for the user: still signed in, with the sheet open to show the
    // failure and try again.
    EXPECT_TRUE(signedIn());
    EXPECT_TRUE(model->settingsModel().showsDeleteSheet());
    ASSERT_TRUE(test::spinUntil(
        [&] { return trackedNames().contains(QStringLiteral("auth account_delete_failed")); }));
    // The loop picks the failure out by name, since other events may be tracked around it.
    for (const auto& [name, properties] : components.tracked) {
        if (name == QLatin1String("auth account_delete_failed")) {
            EXPECT_EQ(properties.value(QStringLiteral("status_code")).toInt(), 403);
            EXPECT_EQ(properties.value(QStringLiteral("error_domain")).toString(),
                      QStringLiteral("VeskAPI.RemmetClientError"));
        }
    }
    ASSERT_FALSE(components.reportLines.isEmpty());
    EXPECT_TRUE(components.reportLines.last().startsWith(
        QStringLiteral("account_deletion failed: RemmetClientError")));

    // Without this the first attempt's failure event would end the wait for the second.
    components.tracked.clear();
    components.backend->enqueueError(kDeleteAccount, UrlError(UrlError::TimedOut));
    runTask(model->settingsFlow().deleteAccount(QStringLiteral("DELETE")));
    ASSERT_TRUE(test::spinUntil(
        [&] { return trackedNames().contains(QStringLiteral("auth account_delete_failed")); }));
    // A timeout has no HTTP status, so the property is left out and not sent as 0.
    EXPECT_FALSE(components.tracked.last().second.contains(QStringLiteral("status_code")));

    components.tracked.clear();
    components.backend->setReply(kDeleteAccount, QJsonObject{{QStringLiteral("ok"), true}});
    EXPECT_EQ(runTask(model->settingsFlow().deleteAccount(QStringLiteral("DELETE"))), std::nullopt);
    EXPECT_FALSE(signedIn());
    EXPECT_FALSE(model->settingsModel().showsDeleteSheet());
    // The sign-out that follows may track more, so the test waits for at least three and compares
    // just the first three, in order.
    ASSERT_TRUE(test::spinUntil([&] { return components.tracked.size() >= 3; }));
    EXPECT_EQ(trackedNames().mid(0, 3), (QStringList{QStringLiteral("auth account_delete_requested"),
                                                     QStringLiteral("auth account_delete_request_accepted"),
                                                     QStringLiteral("mac account deleted")}));
    EXPECT_TRUE(components.log.contains(QStringLiteral("sign-in shown")));
}

// Goes through a blank name, a padded name and a failing backend.
TEST_F(AppModelTest, NewListCreatesUnderTheTrimmedNameOrShowsTheFailureOnTheShelf) {
    launch();
    signInAndRoute(QStringLiteral("user-1"), 3);
    // White space only: the name is empty once trimmed, so the dialog's answer counts as none and
    // no list is requested.
    components.newListAnswer = QStringLiteral("  \n ");
    model->listsFlow().showNewListDialog();
    EXPECT_TRUE(components.log.contains(QStringLiteral("new list dialog")));
    EXPECT_EQ(components.backend->callCount(kCreateList), 0);

    components.backend->setReply(kCreateList,
                                 QJsonObject{{QStringLiteral("list_id"), QStringLiteral("list-7")}});
    components.newListAnswer = QStringLiteral("  Tokyo  ");
    model->listsFlow().showNewListDialog();
    // "list-7" comes from the reply, so the library opens at the list that the backend made.
    ASSERT_TRUE(test::spinUntil(
        [&] { return components.log.contains(QStringLiteral("library shown list:list-7")); }));
    // The name goes out trimmed: "  Tokyo  " is sent as "Tokyo".
    EXPECT_EQ(*components.backend->calls(kCreateList).last().args->at(QStringLiteral("title")),
              QStringLiteral("Tokyo"));
    ASSERT_FALSE(components.reviewReasons.isEmpty());
    EXPECT_EQ(components.reviewReasons.last(), QStringLiteral("list_created in library"));

    components.backend->setError(kCreateList, UrlError(UrlError::NotConnectedToInternet));
    // Calls the creation directly, as only its failure matters here and not the dialog.
    model->listsFlow().createList(QStringLiteral("Paris"));
    ASSERT_TRUE(test::spinUntil(
        [&] { return !components.log.matching(QStringLiteral("shelf failed: ")).isEmpty(); }));
}

// The dialog answers after the user may have done other things: the name counts only while
// the account that opened it is still signed in.
TEST_F(AppModelTest, NewListAnsweredLaterCreatesOnlyForTheAccountStillSignedIn) {
    launch();
    signInAndRoute(QStringLiteral("user-1"), 3);
    components.backend->setReply(kCreateList,
                                 QJsonObject{{QStringLiteral("list_id"), QStringLiteral("list-8")}});
    // The dialog now keeps its callback for the test to call, which makes room for other events
    // between the question and the answer.
    components.answersNewListAtOnce = false;

    model->listsFlow().showNewListDialog();
    ASSERT_TRUE(components.newListAnswered);
    // Takes the callback out and leaves the slot empty, so that the next check of the slot proves
    // a second dialog and not the first one's leftover.
    std::exchange(components.newListAnswered, {})(QStringLiteral("Kyoto"));
    ASSERT_TRUE(test::spinUntil(
        [&] { return components.log.contains(QStringLiteral("library shown list:list-8")); }));
    EXPECT_EQ(*components.backend->calls(kCreateList).last().args->at(QStringLiteral("title")),
              QStringLiteral("Kyoto"));

    const int created = components.backend->callCount(kCreateList);
    model->listsFlow().showNewListDialog();
    ASSERT_TRUE(components.newListAnswered);
    // Held across the sign-out, as an open dialog would hold it.
    const auto answer = std::exchange(components.newListAnswered, {});
    runTask(model->signOut());
    ASSERT_FALSE(signedIn());
    // The sign-out itself shows the sign-in window. Cleared here, the log tells whether the late
    // answer asked for it again.
    components.log.clear();
    answer(QStringLiteral("Osaka"));
    EXPECT_EQ(components.backend->callCount(kCreateList), created);
    EXPECT_FALSE(components.log.contains(QStringLiteral("sign-in shown")));
}

// The late answer is checked against the account that opened the dialog, not only against
// being signed in: another account signed in meanwhile creates nothing either.
TEST_F(AppModelTest, NewListAnsweredAfterAnotherAccountSignedInCreatesNothing) {
    launch();
    signInAndRoute(QStringLiteral("user-1"), 3);
    components.backend->setReply(kCreateList,
                                 QJsonObject{{QStringLiteral("list_id"), QStringLiteral("list-9")}});
    components.answersNewListAtOnce = false;
    model->listsFlow().showNewListDialog();
    ASSERT_TRUE(components.newListAnswered);
    // This callback belongs to the first account's dialog and is answered after the second account
    // is in.
    const auto answer = std::exchange(components.newListAnswered, {});

    runTask(model->signOut());
    settle();
    signInAndRoute(QStringLiteral("user-2"), 3);
    // Being signed in at this point is what makes the case differ from the one before: a check for
    // just any account would let the name through.
    ASSERT_EQ(model->signedInAccount()->userID, QStringLiteral("user-2"));
    answer(QStringLiteral("Nara"));
    settle();
    // No dialog was answered before in this test, so the count has to be 0 and not just unchanged.
    EXPECT_EQ(components.backend->callCount(kCreateList), 0);
}

// Only an administrator's settings window has the developer tab.
TEST_F(AppModelTest, TheDeveloperTabIsOnlyForAdministrators) {
    // The same user id signs in twice, first without and then with the right, so an answer
    // remembered per user would fail the second round.
    for (const bool admin : {false, true}) {
        SCOPED_TRACE(admin);
        components.signInAsAdmin = admin;
        // The model is launched in the first round and kept for the second.
        if (!model)
            launch();
        signInAndRoute(QStringLiteral("user-1"), 3);
        ASSERT_TRUE(model->signedInAccount());
        ASSERT_EQ(model->signedInAccount()->isAdmin, admin);
        model->settingsFlow().showSettings(SettingsTab::general);
        EXPECT_EQ(components.settingsDeveloperTab, admin);
        // Signing out closes the settings window, so the next round builds one and records its tab
        // anew.
        runTask(model->signOut());
        settle();
    }
}

// A save without a list asks for the count milestone, and one with a list asks for the
// added-to-list reason; the two must not be mixed up or doubled.
TEST_F(AppModelTest, SavesAskTheReviewPromptByWhetherAListWasChosen) {
    launch();
    signInAndRoute(QStringLiteral("user-1"), 3);
    // Set to true first so that the last check can show a save turning it off.
    model->setLibraryEmpty(true);
    components.pipeline->routes.saved({}, DropSurface::shelf, std::nullopt);
    components.pipeline->routes.saved({}, DropSurface::shelf, QStringLiteral("list-1"));
    EXPECT_EQ(components.reviewReasons, (QStringList{QStringLiteral("vesk_count_milestone alone"),
                                                     QStringLiteral("vesk_added_to_list alone")}));
    EXPECT_FALSE(model->isLibraryEmpty());
}

// One open window serves all the requests; what changes is the settings model's tab.
TEST_F(AppModelTest, SettingsSwitchTabsInTheOpenWindowAndClearTheStatusLine) {
    launch();
    signInAndRoute(QStringLiteral("user-1"), 3);
    model->settingsFlow().showSettings(SettingsTab::account);
    // Something has to be in the status line for the clearing to be seen.
    model->settingsModel().setStatusMessage(QStringLiteral("x"));
    model->settingsFlow().showSettings(SettingsTab::help);
    EXPECT_EQ(model->settingsModel().tab(), SettingsTab::help);
    EXPECT_EQ(model->settingsModel().statusMessage(), std::nullopt);
    // Each request brings the window forward, so "shown" counts 2.
    EXPECT_EQ(components.log.count(QStringLiteral("settings shown")), 2);
    // A shell message with an unknown tab opens general.
    model->settingsFlow().handleShellMessage(QStringLiteral("nonsense"));
    // The tab was help before, so general shows that the unknown name was acted on and not
    // ignored.
    EXPECT_EQ(model->settingsModel().tab(), SettingsTab::general);
    // A failed backend setting shows its message; the reload says so.
    components.backend->setError(
        QStringLiteral("mutations/updateEngagementPushSetting:updateEngagementPushSetting"),
        UrlError(UrlError::NotConnectedToInternet));
    model->settingsFlow().setEngagementPush(false);
    // The setting is sent in the background, so its failure message comes on a later turn.
    ASSERT_TRUE(test::spinUntil([&] { return model->settingsModel().statusMessage().has_value(); }));
    // Taken before the reload, since the check compares with it: the model must not load the page
    // a second time itself.
    const auto reloads = components.log.count(QStringLiteral("library reloaded"));
    runTask(model->settingsFlow().reloadVesks());
    EXPECT_EQ(model->settingsModel().statusMessage(), QStringLiteral("Your Vesks are reloading."));
    EXPECT_TRUE(components.log.contains(QStringLiteral("web caches removed")));
    EXPECT_EQ(components.log.count(QStringLiteral("library reloaded")), reloads)
        << "the page loads once, in the host that follows the caches";
}

// Chosen files and the clipboard count as the window's surface, files opened from outside as the
// dock's.
TEST_F(AppModelTest, FilesChosenOrOpenedGoToThePipelineOnTheirSurface) {
    launch();
    model->saveChosenFiles();
    // With nothing chosen the pipeline is not called at all, not even with an empty list.
    EXPECT_TRUE(components.pipeline->processedFiles.isEmpty());
    components.chosenFiles = {QUrl::fromLocalFile(QStringLiteral("/tmp/a.png")),
                              QUrl::fromLocalFile(QStringLiteral("/tmp/b.pdf"))};
    model->saveChosenFiles();
    model->openFiles({QStringLiteral("/tmp/c.png")});
    model->newVeskFromClipboard();
    // Two batches of files but three surfaces below: the clipboard save names a surface and brings
    // no files.
    ASSERT_EQ(components.pipeline->processedFiles.size(), 2);
    EXPECT_EQ(components.pipeline->processedFiles[0],
              (QStringList{QStringLiteral("/tmp/a.png"), QStringLiteral("/tmp/b.pdf")}));
    EXPECT_EQ(components.pipeline->surfaces,
              (QList<DropSurface>{DropSurface::window, DropSurface::dock, DropSurface::window}));
}

// The address must be that of the build, and the user's id must be somewhere in the message so
// that support can tell who wrote.
TEST_F(AppModelTest, ContactSupportWritesToTheBuildsMailboxWithTheUser) {
    launch();
    signInAndRoute(QStringLiteral("user-1"), 3);
    model->contactSupport();
    ASSERT_EQ(components.opened.size(), 1);
    const QString url = components.opened[0].toString();
    EXPECT_TRUE(url.startsWith(QStringLiteral("mailto:support@vesk.example"))) << url.toStdString();
    EXPECT_TRUE(url.contains(QStringLiteral("user-1"))) << url.toStdString();
}

// A key guards the load, so that the same state is not fetched twice. The test goes through a
// failed load, a good one and a repeat.
TEST_F(AppModelTest, GettingStartedLoadsOncePerKeyRetriesAfterAFailureAndCompletes) {
    launch();
    // Queued before the sign-in, because the sign-in starts the first load.
    components.backend->enqueueError(kHomeState, UrlError(UrlError::TimedOut));
    signInAndRoute(QStringLiteral("user-1"), 3);
    ASSERT_TRUE(test::spinUntil([&] { return components.backend->callCount(kHomeState) == 1; }));
    // A failed load gives its key up. If it were kept, the refresh below would take the state as
    // loaded and do nothing.
    ASSERT_TRUE(test::spinUntil([&] { return !model->onboardingFlow().gettingStartedKey().has_value(); }));

    // Complete but without a completion time, which is the state that makes the model send the
    // completion.
    components.backend->setReply(kHomeState, homeState(false, true, std::nullopt, 12));
    components.backend->setReply(kHomeComplete, QJsonObject{{QStringLiteral("ok"), true},
                                                            {QStringLiteral("already_completed"), true},
                                                            {QStringLiteral("completed_at"), 5.0}});
    model->onboardingFlow().refreshLibraryState();
    ASSERT_TRUE(test::spinUntil([&] { return components.backend->callCount(kHomeComplete) == 1; }));
    ASSERT_TRUE(test::spinUntil(
        [&] { return trackedNames().contains(QStringLiteral("home progression completed")); }));
    // A completed checklist is no longer shown, but its key stays and prevents another load.
    EXPECT_EQ(model->onboardingFlow().gettingStarted(), std::nullopt);
    // User id, processed count and number of lists: user-1 with 3 items and no lists.
    EXPECT_EQ(model->onboardingFlow().gettingStartedKey(), QStringLiteral("user-1|3|0"));
    for (const auto& [name, properties] : components.tracked) {
        if (name == QLatin1String("home progression completed")) {
            // The 12 comes from the checklist's own state, not from the 3 on the user record.
            EXPECT_EQ(properties.value(QStringLiteral("total_items")).toLongLong(), 12);
            EXPECT_EQ(properties.value(QStringLiteral("already_completed")).toBool(), true);
        }
    }
    // The same key starts nothing.
    ASSERT_TRUE(test::spinUntil([&] { return !model->onboardingFlow().isGettingStartedLoading(); }));
    model->onboardingFlow().refreshLibraryState();
    EXPECT_FALSE(model->onboardingFlow().isGettingStartedLoading());
    // Two in all: the failed load and the good one.
    EXPECT_EQ(components.backend->callCount(kHomeState), 2);
    // Sign-out resets it.
    runTask(model->signOut());
    ASSERT_TRUE(test::spinUntil([&] { return !model->onboardingFlow().gettingStartedKey().has_value(); }));
}

// A checklist state and whether it leads to a completion call.
struct CompletionCase {
    const char* name;
    bool complete;
    std::optional<qint64> completedAt;
    bool completes;
    // Lets GoogleTest print the case's name instead of its raw bytes.
    friend void PrintTo(const CompletionCase& c, std::ostream* out) { *out << c.name; }
};

// Joins the fixture's helpers with a parameter, so each case runs with a model of its own.
class GettingStartedCompletionTest : public AppModelTest,
                                     public ::testing::WithParamInterface<CompletionCase> {};

// Only a checklist the backend calls complete and has not stamped yet is marked complete.
TEST_P(GettingStartedCompletionTest, MarksCompleteOnlyADoneChecklistNotYetStamped) {
    const CompletionCase& c = GetParam();
    // Both replies are set before the sign-in, since the load starts with it and may go straight
    // on to the completion.
    components.backend->setReply(kHomeState, homeState(false, c.complete, c.completedAt, 4));
    components.backend->setReply(kHomeComplete, QJsonObject{{QStringLiteral("ok"), true},
                                                            {QStringLiteral("already_completed"), false},
                                                            {QStringLiteral("completed_at"), 5.0}});
    launch();
    signInAndRoute(QStringLiteral("user-1"), 3);
    ASSERT_TRUE(test::spinUntil([&] { return components.backend->callCount(kHomeState) == 1; }));
    // The completion is awaited within the load.
    ASSERT_TRUE(test::spinUntil([&] { return !model->onboardingFlow().isGettingStartedLoading(); }));
    // Its event goes out on a later turn, posted before the load ended.
    const auto completionTracked = [&] {
        return trackedNames().contains(QStringLiteral("home progression completed"));
    };
    // Only a case that must complete can wait for the event; in the others a wait would just run
    // into its timeout.
    if (c.completes) {
        EXPECT_TRUE(test::spinUntil(completionTracked));
    }
    // Delivers whatever is still posted, so that in the other cases a wrong event would be there
    // by the time its absence is checked.
    QCoreApplication::sendPostedEvents();

    EXPECT_EQ(components.backend->callCount(kHomeComplete), c.completes ? 1 : 0);
    EXPECT_EQ(completionTracked(), c.completes);
    // The checklist goes away only when this load completed it. One that was stamped before is
    // still held by the model.
    EXPECT_EQ(model->onboardingFlow().gettingStarted().has_value(), !c.completes);
}

// The names become part of the test names, where GoogleTest takes only letters, digits and
// underscores, hence no spaces as in the routing table.
INSTANTIATE_TEST_SUITE_P(Checklists, GettingStartedCompletionTest,
                         ::testing::Values(CompletionCase{"doneNotStamped", true, std::nullopt, true},
                                           CompletionCase{"doneAndStamped", true, 7, false},
                                           CompletionCase{"notDone", false, std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// First checks what the library window is built with, then what the model does when the page loses
// its session.
TEST_F(AppModelTest, TheLibraryPageGetsTheSessionOnlyWithAToken) {
    launch();
    signInAndRoute(QStringLiteral("user-1"), 3);
    ASSERT_TRUE(test::spinUntil([&] { return components.library != nullptr; }));
    const LibraryWindowInputs& inputs = components.library->inputs;
    ASSERT_TRUE(inputs.origin.has_value());
    EXPECT_EQ(inputs.origin->toString(), QStringLiteral("http://localhost:3000"));
    EXPECT_EQ(inputs.environmentKey, QStringLiteral("otter"));
    EXPECT_EQ(inputs.appVersion, QStringLiteral("2.1"));
    // The very pipeline the model uses, so drops on the library take the same way as all the
    // others.
    EXPECT_EQ(inputs.dropHandler, components.pipeline);

    components.store->setAccessToken(std::nullopt);
    // The account is still signed in here; without an access token there is nothing to hand to the
    // page, so the answer is empty.
    EXPECT_EQ(runTask(inputs.sessionProvider()), std::nullopt);
    components.store->setAccessToken(QStringLiteral("SECRET-token"));
    const auto session = runTask(inputs.sessionProvider());
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->userId, QStringLiteral("user-1"));

    // The page shows its sign-in page: with a token it goes back to its start page...
    components.log.clear();
    // The token is back in the store, so the recovery sends the page to its start and leaves the
    // account alone.
    runTask(model->recoverWebSession());
    EXPECT_TRUE(components.log.contains(QStringLiteral("library opened route recents")));
    EXPECT_TRUE(signedIn());
    // ... without one the whole program signs out.
    components.store->setAccessToken(std::nullopt);
    runTask(model->recoverWebSession());
    EXPECT_FALSE(signedIn());
    EXPECT_EQ(model->library(), nullptr);
}

// Holds a save open to see what a second starter and a sign-out do in the meantime.
TEST_F(AppModelTest, OneStarterSavesAtATimeAndItsMarkIsClearedEvenAfterTheWindowClosed) {
    launch();
    signInAndRoute(QStringLiteral("user-1"), 3);
    ASSERT_TRUE(test::spinUntil([&] { return components.library != nullptr; }));
    // Used only while the window is open. After the sign-out the test reads the log instead, since
    // the model has let the window go.
    test::FakeLibraryWindow* library = components.library;
    // The save waits at the gate until the test resumes it, which keeps the first starter busy for
    // as long as needed.
    components.pipeline->holdSaves = true;
    components.pipeline->saveAnswer = {SavedVesk{QStringLiteral("vesk-1"), DropItemKind::link,
                                                 SavedVeskPreview(QByteArray()), std::nullopt}};
    const RecentStarterVesk& first = RecentStarterVesk::elFarolito();
    model->saveStarter(first);
    model->saveStarter(RecentStarterVesk::glacier());
    // The second starter is turned away while the first is saving: one save in the log, and the
    // mark still on the first.
    EXPECT_EQ(components.log.count(QStringLiteral("save items macos_window")), 1);
    EXPECT_EQ(library->starterID, first.id);
    // The window closes (sign-out) while the save runs; the mark is still cleared on it.
    runTask(model->signOut());
    EXPECT_EQ(model->library(), nullptr);
    // The save ends with the account gone, and it still has to finish its own clean-up.
    components.pipeline->saveGate.resume();
    ASSERT_TRUE(test::spinUntil(
        [&] { return trackedNames().contains(QStringLiteral("home progression starter vesk created")); }));
    EXPECT_TRUE(components.log.contains(QStringLiteral("starter mark cleared")));
}

// A missing count and 0 give the same key, so a record that goes from one to the other starts no
// new load.
TEST(AppModelKeys, LoadKeyJoinsUserCountAndLists) {
    EXPECT_EQ(OnboardingFlow::gettingStartedLoadKey(makeUser(QStringLiteral("u"), std::nullopt), 0),
              QStringLiteral("u|0|0"));
    EXPECT_EQ(OnboardingFlow::gettingStartedLoadKey(makeUser(QStringLiteral("u"), 0), 0),
              QStringLiteral("u|0|0"));
    EXPECT_EQ(OnboardingFlow::gettingStartedLoadKey(makeUser(QStringLiteral("u"), 14), 3),
              QStringLiteral("u|14|3"));
}

// An id must stay one path segment and decode back to itself. "a/b" would otherwise split in two,
// and "x%2F" gets its percent sign encoded so that decoding once gives "x%2F" again.
TEST(AppModelWeb, RouteIdsBecomeOneEncodedSegment) {
    // Dots are plain characters that percent-encoding normally leaves as they are, but "." and
    // ".." have a meaning as path segments, so ids made of them are encoded too.
    const std::pair<const char*, const char*> cases[] = {{"abc123", "abc123"},
                                                         {"a/b", "a%2Fb"},
                                                         {"..", "%2E%2E"},
                                                         {".", "%2E"},
                                                         {"a b?c#d", "a%20b%3Fc%23d"},
                                                         {"caf\xc3\xa9", "caf%C3%A9"},
                                                         {"x%2F", "x%252F"}};
    for (const auto& [id, encoded] : cases) {
        // The ids are read as UTF-8 and encoded byte by byte: the é is the two bytes C3 A9 and
        // becomes %C3%A9.
        EXPECT_EQ(AppModel::encodedPathSegment(QString::fromUtf8(id)), QString::fromLatin1(encoded)) << id;
    }
}

// Development environments use the local web server. The key is the name after "dev-", so
// "dev-otter" gives "otter"; a development name without that prefix and a production one give
// none.
TEST(AppModelWeb, OriginsAndEnvironmentKeyFollowTheEnvironment) {
    const Url deployment = *Url::parse(QStringLiteral("https://x.convex.example"));
    const ConvexEnvironmentOption devNamed{
        QStringLiteral("dev-otter"), {}, deployment, ConvexEnvironmentKind::development, {}};
    const ConvexEnvironmentOption devOther{
        QStringLiteral("local"), {}, deployment, ConvexEnvironmentKind::development, {}};
    const ConvexEnvironmentOption prod{
        QStringLiteral("prod"), {}, deployment, ConvexEnvironmentKind::production, {}};
    EXPECT_EQ(AppModel::webOrigin(devNamed).toString(), QStringLiteral("http://localhost:3000"));
    // Only the scheme is checked, so the test doesn't depend on the production address.
    EXPECT_TRUE(AppModel::webOrigin(prod).toString().startsWith(QStringLiteral("https://")));
    EXPECT_EQ(AppModel::webEnvironmentKey(devNamed), QStringLiteral("otter"));
    EXPECT_EQ(AppModel::webEnvironmentKey(devOther), std::nullopt);
    EXPECT_EQ(AppModel::webEnvironmentKey(prod), std::nullopt);
}

} // namespace
} // namespace vesk
