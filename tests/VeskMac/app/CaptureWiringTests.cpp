// The capture side as the composition root builds it: a drop reaches the backend saver
// through the real pipeline and shelf, the tray menu shows the model's content and answers to
// the menu actions while they live.

#include "VeskMac/app/CaptureWiring.h"
#include "VeskMac/app/CompositionRoot.h"
#include "VeskMac/app/VeskMenuActions.h"
#include "tests/VeskMac/app/AppTestSupport.h"
#include "tests/support/RunTask.h"

#include <QAction>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QMenu>
#include <QMimeData>

namespace vesk {
namespace {

using test::spinUntil;

// The fake backend is scripted and counted by this path, so it must match the path the saver calls
// exactly; otherwise the reply isn't found and the count stays 0.
const QString kSaveLink = QStringLiteral("mutations/uploadRemmet:uploadRemmet");
const QString kDetail = QStringLiteral("v2/remmets/getRemmet:getVisibleRemmet");

// Goes through real mime data, so the test also covers how a dropped link is recognised.
DropPasteboard linkPasteboard(const QString& link) {
    QMimeData data;
    data.setUrls({QUrl(link)});
    return DropPasteboard::fromMimeData(data);
}

class CaptureWiringTest : public test::AppModelFixture {
protected:
    // The reply is in place before any test body runs, so a signed-in save can complete. Its item
    // carries the same id, r1, as the remmetId beside it.
    CaptureWiringTest() {
        components.backend->setReply(
            kSaveLink,
            QJsonDocument::fromJson(
                R"({"status":"started","remmetId":"r1","jobId":"j","item":{"id":"r1","created_at":1}})")
                .object());
    }
    // Runs before the base fixture is torn down, while the session and backend still exist. The
    // pipeline goes first because it was given a reference to the shelf, and the shelf goes only
    // after the pending work has had its turns.
    ~CaptureWiringTest() override {
        pipeline.reset();
        for (const auto& feed : components.backend->streamFeeds(kDetail)) {
            feed.finish();
        }
        // The watch parked on the item's details ends on a later turn.
        for (int i = 0; i < 5; ++i) {
            // Handles what is already queued and returns without waiting, so the five rounds cost
            // little and let follow-up events posted by one round run in the next.
            QCoreApplication::processEvents();
        }
        shelf.reset();
    }

    // The shelf and pipeline of a composition root, over the fixture's session and backend.
    void wire() {
        // Call only after launch, since the model is dereferenced below. The pipeline gets a
        // function and not the dependencies themselves, so each call sees the current value of the
        // member.
        dependencies = components.makeDependencies();
        shelf = root.makeShelf();
        pipeline = root.makePipeline(model->session(), lists, *shelf, [this] { return dependencies; });
    }
    // Casting to a reference makes a wrong shelf type throw instead of yielding null. The shelf
    // must have been wired first.
    ShelfModel& shelfModel() { return dynamic_cast<CaptureShelf&>(*shelf).controller().model(); }

    CompositionRoot root{nullptr};
    ListsModel lists;
    std::shared_ptr<MacDependencies> dependencies;
    std::unique_ptr<AppShelf> shelf;
    std::unique_ptr<AppDropPipeline> pipeline;
};

struct DropCase {
    const char* name;
    std::optional<QString> storedUser;
    // Serves for both the backend calls and the saved items, because one dropped link makes one of
    // each.
    int saveCalls;
    ShelfPhase::Case phase;
};

class CaptureDropTest : public CaptureWiringTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(CaptureDropTest, DropReachesBackendSaverOnlyWhenSignedIn) {
    const DropCase& c = GetParam();
    launch(c.storedUser);
    // The drop must meet a settled session, or the signed-in case could be judged before its user
    // is restored.
    waitUntilRestored();
    wire();
    QList<SavedVesk> saved;
    DropRoutes routes;
    // Captures a local by reference, which is why the routes are emptied at the end of the test:
    // the pipeline belongs to the fixture and outlives this variable.
    routes.saved = [&saved](const QList<SavedVesk>& items, DropSurface, const std::optional<QString>&) {
        saved = items;
    };
    pipeline->setRoutes(std::move(routes));

    pipeline->handleDrop(linkPasteboard(QStringLiteral("https://example.com/a")), DropSurface::window,
                         std::nullopt);

    // The save finishes on later turns of the event loop, so the test waits for the phase before
    // it reads the counts.
    ASSERT_TRUE(spinUntil([&] { return shelfModel().phase().kind() == c.phase; }));
    EXPECT_EQ(components.backend->callCount(kSaveLink), c.saveCalls);
    EXPECT_EQ(saved.size(), c.saveCalls);
    pipeline->setRoutes({});
}

// The name becomes the last part of the test's name, as in "/signedIn". Signed in, one link gives
// one call and one saved item; signed out, both are 0 and the shelf reports the missing session.
INSTANTIATE_TEST_SUITE_P(
    Sessions, CaptureDropTest,
    ::testing::Values(DropCase{"signedIn", QStringLiteral("u1"), 1, ShelfPhase::Case::saved},
                      DropCase{"signedOut", std::nullopt, 0, ShelfPhase::Case::signedOut}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureWiringTest, ShelfShowsFailuresAndListTargetsOfTheModel) {
    launch();
    wire();
    // The two lists differ in length, so passing them on in the wrong order would fail the checks
    // below.
    const QList<ListTarget> recent{{QStringLiteral("l1"), QStringLiteral("Trips")}};
    const QList<ListTarget> all{{QStringLiteral("l1"), QStringLiteral("Trips")},
                                {QStringLiteral("l2"), QStringLiteral("Books")}};
    shelf->setListTargets(recent, all);
    EXPECT_EQ(shelfModel().listTargets(), recent);
    EXPECT_EQ(shelfModel().allLists(), all);

    shelf->showFailure(QStringLiteral("Could not read the file"));
    EXPECT_EQ(shelfModel().phase().kind(), ShelfPhase::Case::failed);
    EXPECT_EQ(shelfModel().phase().message(), QStringLiteral("Could not read the file"));
}

// The monitor's reports reach the panel through the shelf the model holds: the controller's
// observer must stay alive as long as that shelf.
TEST_F(CaptureWiringTest, DragReportsSlideThePanelInAndTheEndTakesItOut) {
    launch();
    wire();
    ShelfPanel& panel = dynamic_cast<CaptureShelf&>(*shelf).controller().panel();
    shelf->dragSessionDidBegin();
    shelf->dragSessionDidMove(30);
    // The panel appears asynchronously, so its visibility is polled for up to two seconds. This is
    // an assertion because the check for hiding would pass without meaning if the panel had never
    // shown.
    ASSERT_TRUE(spinUntil([&] { return panel.isVisible(); }, std::chrono::seconds(2)));
    shelf->dragSessionDidEnd();
    EXPECT_TRUE(spinUntil([&] { return !panel.isVisible(); }, std::chrono::seconds(2)));
}

class RecordingActions final : public QObject, public VeskMenuActions {
public:
    // The menu gets a QObject as its target, which gives it a lifetime to follow; the last part of
    // the status item test relies on that.
    QObject* menuTargetObject() override { return this; }
    void newVeskFromClipboard() override { calls << QStringLiteral("clipboard"); }
    void newVeskFromFile() override {}
    void newList() override {}
    void importGoogleMapsList() override {}
    void openVeskWindow() override { calls << QStringLiteral("open"); }
    void showSettings() override { calls << QStringLiteral("settings"); }
    void showHowToSave() override {}
    void showAbout() override {}
    void checkForUpdates() override {}
    void restartToUpdate() override { calls << QStringLiteral("restart"); }
    void showRecents() override {}
    void showMap() override {}
    void showUpcoming() override {}
    void reloadLibrary() override {}
    void contactSupport() override {}
    void toggleShelf() override { calls << QStringLiteral("shelf"); }
    void signIn() override { calls << QStringLiteral("sign in"); }
    // The item's payload is added to the entry, so the test can tell which vesk was chosen:
    // "latest v1" for the item titled Paris.
    void openLatestVesk(const QVariant& object) override {
        calls << QStringLiteral("latest ") + object.toString();
    }

    QStringList calls;
};

// Fills two parallel lists, where the same index in both describes the same drop.
class RecordingDrops final : public DropHandling {
public:
    void handleDrop(const DropPasteboard&, DropSurface surface,
                    const std::optional<QString>& listID) override {
        surfaces << surface;
        lists << listID;
    }
    QList<DropSurface> surfaces;
    QList<std::optional<QString>> lists;
};

// Matches the full title and returns the first hit, or null when there is none. Look an item up
// again after each menu update instead of keeping the pointer.
QAction* actionTitled(const QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions()) {
        if (action->text() == title) {
            return action;
        }
    }
    return nullptr;
}

TEST(CaptureStatusItem, MenuFollowsContentAndSendsToLiveActions) {
    auto actions = std::make_unique<RecordingActions>();
    RecordingDrops drops;
    int opened = 0;
    StatusMenuState shown;
    shown.isSignedIn = true;
    shown.latestVesks = {{QStringLiteral("v1"), QStringLiteral("Paris")}};
    StatusItemInputs inputs;
    inputs.menuTarget = actions.get();
    inputs.dropHandler = &drops;
    // Reads the local state at the time of the call, so changing it and updating the menu again is
    // enough to show new content.
    inputs.menuState = [&shown] { return shown; };
    inputs.onMenuWillOpen = [&opened] { ++opened; };
    CaptureStatusItem item(std::move(inputs));
    StatusItemController* controller = item.controller();
    ASSERT_NE(controller, nullptr);

    // Plays the part of the user opening the menu, which is expected to report the opening once
    // and to fill in the items.
    controller->menuNeedsUpdate();
    EXPECT_EQ(opened, 1);
    ASSERT_NE(actionTitled(*controller->menu(), QStringLiteral("Paris")), nullptr);
    actionTitled(*controller->menu(), QStringLiteral("Paris"))->trigger();
    actionTitled(*controller->menu(), QStringLiteral("Open Vesk"))->trigger();
    EXPECT_EQ(actions->calls, (QStringList{QStringLiteral("latest v1"), QStringLiteral("open")}));

    // The default state has neither the signed-in flag nor any latest vesks, so Paris must vanish
    // and the sign-in item must take its place.
    shown = {};
    controller->menuNeedsUpdate();
    EXPECT_EQ(actionTitled(*controller->menu(), QStringLiteral("Paris")), nullptr);
    ASSERT_NE(actionTitled(*controller->menu(), QStringLiteral("Sign In…")), nullptr);

    // Drops on the icon go to the pipeline as menu-bar drops, without a list.
    QMimeData link;
    link.setUrls({QUrl(QStringLiteral("https://example.com/b"))});
    QMimeData unknown;
    unknown.setData(QStringLiteral("application/x-unknown"), "x");
    // Entering is judged by the types alone, before any data is read: an unknown type is refused
    // and a link is offered as a copy.
    EXPECT_EQ(controller->draggingEntered(DropTargetView::draggedTypes(unknown)), StatusDropOperation::none);
    EXPECT_EQ(controller->draggingEntered(DropTargetView::draggedTypes(link)), StatusDropOperation::copy);
    EXPECT_TRUE(controller->performDragOperation(link));
    EXPECT_EQ(drops.surfaces, QList<DropSurface>{DropSurface::menuBar});
    // One entry that holds no list, which is different from an empty QList: the drop did arrive,
    // but named no list.
    EXPECT_EQ(drops.lists, QList<std::optional<QString>>{std::nullopt});

    // Items of actions that are gone do nothing.
    QAction* signIn = actionTitled(*controller->menu(), QStringLiteral("Sign In…"));
    // The menu item was fetched beforehand and outlives its target, so triggering it now must not
    // reach the destroyed object.
    actions.reset();
    signIn->trigger();

    item.setShowsUpdateDot(true);
    EXPECT_TRUE(item.showsUpdateDot());
    item.remove();
    // Removal takes the controller with it, so the pointer obtained earlier must not be used from
    // here on.
    EXPECT_EQ(item.controller(), nullptr);
    EXPECT_FALSE(item.showsUpdateDot());
    // Changing the dot after removal has to be harmless; the test passes by getting through this
    // call.
    item.setShowsUpdateDot(false);
}

} // namespace
} // namespace vesk
