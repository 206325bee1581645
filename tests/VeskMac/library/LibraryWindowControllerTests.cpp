/*
 * Drives a whole library window against a local HTTP server and a page host process, and checks
 * what a user would meet: pages that load, a sidebar that keeps step with them, drags, drops and
 * pastes handed on, and recovery when a page or its window is lost. The fixture builds the
 * controller around page content whose origin is that server, with a drop handler that records.
 * Steps are made on the controller, the model or the X server, and spinUntil waits for results
 * that come in another process's time. Tests whose names end in X11 skip themselves on other
 * platforms. The factory and frame tests build their own windows.
 */
#include "VeskMac/library/LibraryWindowController.h"
#include "tests/VeskMac/Screenshots.h"

#include "VeskMac/capture/DropTargetView.h"
#include "VeskMac/library/LibrarySidebar.h"
#include "VeskMac/library/LibraryView.h"
#include "VeskMac/library/SidebarListRow.h"
#include "VeskMac/library/UpdateReadyCard.h"
#include "VeskMac/onboarding/EmptyLibraryView.h"
#include "VeskMac/shell/VeskStyles.h"

#include "VeskMac/library/LibraryWebsiteData.h"
#include "VeskMac/library/LibraryWindowFactory.h"
#include "platform/desktop/DesktopWindows.h"

#include "tests/VeskMac/XInput.h"
#include "tests/VeskMac/library/PageHostWatch.h"
#include "tests/support/DragSourceProgram.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/FakeSessionStore.h"
#include "tests/support/RecordingLogBackend.h"
#include "tests/support/RunTask.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace vesk;
using namespace std::chrono_literals;
using vesk::test::FakeHttpReply;
using vesk::test::FakeHttpServer;

namespace {

// One call to the drop handler as plain data. The types of all items are run together, so two
// items with one type each read as a list of two.
struct Drop {
    QStringList types;
    DropSurface surface;
    // Holds nothing when the drop was not meant for a particular list.
    std::optional<QString> listID;
};

// Keeps what the controller hands on instead of saving it, in order of arrival, so tests can index
// the drops. The fixture holds it by shared_ptr, and one test lets go of that pointer to see the
// controller work without a handler.
class RecordingDropHandler final : public DropHandling {
public:
    void handleDrop(const DropPasteboard& pasteboard, DropSurface surface,
                    const std::optional<QString>& listID) override {
        QStringList types;
        for (const PasteboardItem& item : pasteboard.items())
            types += item.types;
        drops.append({types, surface, listID});
    }
    QList<Drop> drops;
};

// The type is entered twice: in types, which the recorder copies, and as the key under which the
// address itself is found.
DropPasteboard linkPasteboard() {
    PasteboardItem item;
    item.types = {QStringLiteral("public.url")};
    item.strings.insert(QStringLiteral("public.url"), QStringLiteral("https://example.com/a"));
    return DropPasteboard({item});
}

// The same single type that linkPasteboard carries, so it serves both for simulated drags and for
// comparing recorded drops.
const QStringList urlTypes{QStringLiteral("public.url")};

class LibraryWindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the controller is built, so that a host started for its page runs in the test
        // environment.
        process.setHostEnvironment(vesk::test::pageHostEnvironment());
        // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on
        // without a server.
        ASSERT_TRUE(server.isListening());
        server.on("GET", QStringLiteral("/my"), page("Recents"));
        server.on("GET", QStringLiteral("/my/map"), page("Map"));
        server.on("GET", QStringLiteral("/my/lists/dinner"), page("Dinner"));
        server.on("GET", QStringLiteral("/my/search"), page("Search"));
        // A field that shows what was typed into it.
        server.on(
            "GET", QStringLiteral("/my/lists/typing"),
            FakeHttpReply::with(
                200,
                "<!doctype html><body style=\"margin:0\"><input id=\"field\" "
                "style=\"position:absolute;left:20px;top:20px;width:300px;height:40px\" "
                "oninput=\"document.getElementById('echo').textContent='typed:'+this.value\" "
                "onfocus=\"document.getElementById('state').textContent='in the field'\" "
                "onblur=\"document.getElementById('state').textContent='out of the field'\">"
                "<p id=\"echo\" style=\"margin-top:80px\">typed:</p><p id=\"keys\">keys:</p>"
                "<p id=\"state\"></p>"
                "<script>document.addEventListener('keydown', function (e) {"
                "if (e.ctrlKey && e.key === 'b') document.getElementById('keys').textContent += 'ctrl-b';"
                "});</script></body>",
                {{"Content-Type", "text/html; charset=utf-8"}}));
        // A page that goes on to another by itself.
        server.on("GET", QStringLiteral("/my/lists/away"),
                  FakeHttpReply::with(200, "<!doctype html><script>location.replace('/my/map')</script>",
                                      {{"Content-Type", "text/html; charset=utf-8"}}));
        // The port is known once the server listens, so the origin is put together here and not as
        // a constant.
        auto origin = *Url::parse(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
        // The bridge always answers that there is no session, so pages load signed out.
        auto bridge = std::make_shared<WebAuthBridge>(
            origin, []() -> QCoro::Task<std::optional<AuthSession>> { co_return std::nullopt; });
        controller = std::make_unique<LibraryWindowController>(
            std::make_unique<LibraryWebContent>(process, origin, std::nullopt, bridge, QStringLiteral("1"),
                                                [](const QUrl&) {}),
            Preferences::atPath(home.config() + QStringLiteral("/prefs.json")), [this] { ++opened; });
        controller->setDropHandler(handler);
        // The order matters to the hit test: where two frames overlap, the earlier list wins. The
        // count 1234 is large enough to need digit grouping.
        controller->model()->setLists({{QStringLiteral("dinner"), QStringLiteral("Dinner"), 3},
                                       {QStringLiteral("trips"), QStringLiteral("Trips"), 1234}});
    }

    // The controller goes first, so its page is closed before the website data is removed. The
    // watch is asked last, so that an abnormal end of the host during the shutdown is reported as
    // well. This also runs after a test that failed.
    void TearDown() override {
        controller.reset();
        vesk::test::runTask(process.websiteData().removeAll(), 10s);
        EXPECT_TRUE(watch.failures().isEmpty()) << watch.failures().toStdString();
    }

    // The name goes into the title and the heading as it is, without escaping, so callers pass
    // plain words. Tests look for the heading in the page's text.
    static FakeHttpReply page(const char* name) {
        return FakeHttpReply::with(
            200,
            QByteArray("<!doctype html><html><head><title>") + name +
                "</title></head><body style=\"font:24px sans-serif;padding:24px\"><h1>" + name +
                "</h1><p>Saved things appear here.</p></body></html>",
            {{"Content-Type", "text/html; charset=utf-8"}});
    }

    // Waits for the address and for the end of the load, since the path can be right while the
    // page is still loading. It returns false after 20 s, and callers assert on it so that later
    // steps do not run against another page.
    bool waitForPath(const QString& path) {
        return vesk::test::spinUntil(
            [&] {
                return controller->content()->pageUrl().path() == path && !controller->content()->isLoading();
            },
            20s);
    }
    // Where the page shows in the window: the host's window inside, once it is there.
    QWidget* pageWidget() const { return controller->content()->widget(); }
    // Null while no page window is inside the frame, both before the host's window arrives and
    // after the page is given back. That is why the waits below test it before they ask whether it
    // is visible.
    QWidget* pageContainer() const { return controller->content()->frame()->container(); }

    // A page of one colour.
    static FakeHttpReply coloured(const char* colour) {
        // The colour is put into the style as given, so it has to be written as CSS has it. One
        // flat colour lets a single pixel tell which page is showing.
        return FakeHttpReply::with(
            200, QByteArray("<!doctype html><body style=\"background:") + colour + "\"></body>",
            {{"Content-Type", "text/html; charset=utf-8"}});
    }
    // The colour at that point of the screen, as the X server has it.
    QColor colourAt(QPoint global) const {
        // Window 0 stands for the whole screen, so the pixel is what lies on top at that point,
        // including windows of other processes. Grabbing the widget would give what this process
        // paints, without the page host's own window.
        return controller->window()
            ->screen()
            ->grabWindow(0, global.x(), global.y(), 1, 1)
            .toImage()
            .pixelColor(0, 0);
    }
    // Whether the window shows its page in that colour at the page's centre, within 20 s.
    bool pageShows(const QColor& colour) const {
        // The container is tested before the pixel is read, and the point is worked out anew on
        // each turn, since the window may still be moving into place. The colour has to match
        // exactly.
        return vesk::test::spinUntil(
            [&] {
                return controller->window()->isVisible() && pageContainer() &&
                       colourAt(pageWidget()->mapToGlobal(pageWidget()->rect().center())) == colour;
            },
            20s);
    }

    LibraryModel& model() { return *controller->model(); }
    LibrarySidebar& sidebar() { return *controller->view()->sidebar(); }

    // Members are destroyed from last to first, so the order here counts: the controller goes
    // before the process that hosts its page, the watch before the process it refers to, and the
    // temporary home last, when nothing uses its folders any more.
    vesk::test::TemporaryXdgHome home;
    LibraryPageProcess process;
    // Holds a reference to the process above and gathers failures that TearDown turns into a test
    // failure.
    vesk::test::PageHostWatch watch{process};
    FakeHttpServer server{60s};
    std::shared_ptr<RecordingDropHandler> handler = std::make_shared<RecordingDropHandler>();
    std::unique_ptr<LibraryWindowController> controller;
    // Raised by the callback given to the controller, once for each show, whether or not a page is
    // loaded for it.
    int opened = 0;
};

} // namespace

TEST_F(LibraryWindowControllerTest, WindowShape) {
    LibraryWindow* window = controller->window();
    EXPECT_EQ(window->objectName(), QStringLiteral("library"));
    EXPECT_EQ(window->minimumSize(), QSize(720, 480));
    EXPECT_EQ(window->size(), QSize(1120, 740));
    // The content's title (the route's) is bridged to the window, with the program's name.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Recents — Vesk"));
    // Qt passes a drag up to the nearest ancestor that accepts drops. The page widget therefore
    // has to refuse them itself and lie inside the drop target, or drags over the page would end
    // there.
    EXPECT_FALSE(pageWidget()->acceptDrops());
    EXPECT_TRUE(controller->dropTarget()->isAncestorOf(pageWidget()));
    EXPECT_EQ(controller->view()->searchAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    EXPECT_NE(controller->view()->findChild<QWidget*>(QStringLiteral("library.search")), nullptr);
    EXPECT_NE(controller->view()->findChild<QWidget*>(QStringLiteral("library.settings")), nullptr);
    EXPECT_NE(controller->view()->findChild<QWidget*>(QStringLiteral("library.sidebar")), nullptr);
}

TEST_F(LibraryWindowControllerTest, ShowLoadsOnceAndFollowsTheSidebarAndThePage) {
    controller->show();
    ASSERT_TRUE(waitForPath(QStringLiteral("/my")));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(sidebar().selectedRoute(), LibraryRoute::recents());

    // Closing only hides; the next show without a route reloads nothing.
    const auto pageRequests = [&] {
        // A browser engine asks for the favicon by itself and at a time of its own, so that
        // request is left out of the count. Otherwise the comparison below could fail without any
        // page having been loaded again.
        return std::count_if(server.requests().begin(), server.requests().end(),
                             [](const auto& r) { return r.path != QLatin1String("/favicon.ico"); });
    };
    const auto requests = pageRequests();
    // Accepted, so a quit (which closes every window first) is not given up.
    EXPECT_TRUE(controller->window()->close());
    EXPECT_FALSE(controller->window()->isVisible());
    controller->show();
    // Naming the route that is already showing must not load it again either.
    controller->show(LibraryRoute::recents());
    QCoreApplication::processEvents();
    EXPECT_EQ(pageRequests(), requests);
    // One show at the start and two after closing, each counted although neither of the last two
    // loaded a page.
    EXPECT_EQ(opened, 3);
    EXPECT_TRUE(controller->window()->isVisible());

    // The sidebar's choice goes through the model's callback to the page.
    model().onSelectRoute(LibraryRoute::list(QStringLiteral("dinner")));
    // Selection and title change at once, before the page has answered; the wait below is for the
    // page to catch up.
    EXPECT_EQ(sidebar().selectedRoute(), LibraryRoute::list(QStringLiteral("dinner")));
    EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("Dinner — Vesk"));
    ASSERT_TRUE(waitForPath(QStringLiteral("/my/lists/dinner")));

    // Navigation inside the page selects its route.
    model().onSelectRoute(LibraryRoute::list(QStringLiteral("away")));
    // The page at /my/lists/away replaces itself with /my/map, so the route changes here without
    // anyone choosing it in the sidebar. This is the way back from the page to the model.
    ASSERT_TRUE(vesk::test::spinUntil([&] { return model().route() == LibraryRoute::map(); }, 20s));
    EXPECT_EQ(sidebar().selectedRoute(), LibraryRoute::map());

    controller->view()->searchAction()->trigger();
    EXPECT_EQ(model().route(), LibraryRoute::search());
    // Search is a route without a row of its own, so the former selection has to be cleared and
    // not left standing.
    EXPECT_EQ(sidebar().selectedRoute(), std::nullopt);
    ASSERT_TRUE(waitForPath(QStringLiteral("/my/search")));
}

// A window closed for a while gives its page back: the render process ends, the window, its
// sidebar and the route stay, and the next show loads the route again.
TEST_F(LibraryWindowControllerTest, AClosedWindowGivesItsPageBackAndLoadsItsRouteWhenShown) {
    // The default is checked before it is replaced. With a delay of zero the page is given back as
    // soon as the event loop gets to it, so the test need not wait out the real one.
    EXPECT_EQ(controller->pageReleaseDelay(), LibraryWindowController::defaultPageReleaseDelay);
    controller->setPageReleaseDelay(0ms);
    controller->show(LibraryRoute::map());
    ASSERT_TRUE(waitForPath(QStringLiteral("/my/map")));
    const qint64 host = process.processId();
    ASSERT_GT(host, 0);
    // Counts loads of the map alone, so other requests do not disturb the comparison at the end.
    const auto mapLoads = [&] {
        return std::count_if(server.requests().begin(), server.requests().end(),
                             [](const auto& r) { return r.path == QLatin1String("/my/map"); });
    };

    // Shown again before the while is over: the page stays.
    controller->window()->close();
    // Even with no delay the release needs a turn of the event loop, and there is none between
    // close and show, so showing the window can still call it off. The events processed next would
    // carry out a release that had been left pending.
    controller->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(controller->content()->hasPage());
    EXPECT_EQ(process.processId(), host);

    controller->window()->close();
    ASSERT_TRUE(vesk::test::spinUntil([&] { return !controller->content()->hasPage(); }, 10s));
    EXPECT_EQ(pageContainer(), nullptr);
    // The entry under /proc goes when the process has ended and its parent has collected it, so a
    // host left behind as a zombie would fail this too.
    EXPECT_TRUE(
        vesk::test::spinUntil([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(host)); }, 20s))
        << "the page's host, and with it the engine, ends";
    EXPECT_EQ(process.processId(), 0);
    ASSERT_NE(controller->window(), nullptr);
    EXPECT_EQ(model().route(), LibraryRoute::map());
    EXPECT_EQ(sidebar().selectedRoute(), LibraryRoute::map());
    // Reloads and cache removals meanwhile open no page.
    controller->content()->reload();
    vesk::test::runTask(process.websiteData().removeCached(), 10s);
    EXPECT_FALSE(controller->content()->hasPage());

    // Taken before the window is shown, so that coming back is seen to cost exactly one load of
    // the map.
    const auto loads = mapLoads();
    controller->show();
    ASSERT_TRUE(controller->content()->hasPage());
    ASSERT_TRUE(waitForPath(QStringLiteral("/my/map")));
    EXPECT_EQ(mapLoads(), loads + 1);
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_NE(process.processId(), host) << "a new host";
    // The new page sits where the old one did: drops still reach the window.
    EXPECT_FALSE(pageWidget()->acceptDrops());
    EXPECT_TRUE(controller->dropTarget()->isAncestorOf(pageWidget()));
    EXPECT_TRUE(pageWidget()->isVisible());
}

TEST_F(LibraryWindowControllerTest, DragsHitListsFirstOneWinsAndDropsGoToThePipeline) {
    // Frames are set by hand, without showing the window. The row for dinner covers y from 100 to
    // 130 and the one for trips from 120 to 150, so 125 lies in both. The third frame belongs to a
    // list that the model does not have.
    model().setZoneFrames({{DropZone::list(QStringLiteral("dinner")), QRectF(0, 100, 200, 30)},
                           {DropZone::list(QStringLiteral("trips")), QRectF(0, 120, 200, 30)},
                           {DropZone::list(QStringLiteral("gone")), QRectF(0, 300, 200, 30)}});
    struct Case {
        QStringList types;
        QPointF point;
        std::optional<DropZone> hot;
        bool accepted;
    };
    // Acceptance follows from the types: an unknown type, or none at all, is refused even over a
    // row and leaves no hot zone. With a type that is taken, a point outside the known lists'
    // frames falls back to the save zone, so (600, 400) and the leftover frame at y 310 give the
    // same result.
    const Case cases[] = {
        {urlTypes, {10, 110}, DropZone::list(QStringLiteral("dinner")), true},
        {urlTypes, {10, 125}, DropZone::list(QStringLiteral("dinner")), true}, // overlap: first in lists
        {urlTypes, {10, 140}, DropZone::list(QStringLiteral("trips")), true},
        {urlTypes, {10, 310}, DropZone::save(), true}, // a list no longer in lists
        {urlTypes, {600, 400}, DropZone::save(), true},
        {{QStringLiteral("image/png")}, {10, 110}, DropZone::list(QStringLiteral("dinner")), true},
        {{QStringLiteral("application/x-unknown")}, {10, 110}, std::nullopt, false},
        {{}, {10, 110}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(controller->dragUpdated(c.types, c.point), c.accepted) << c.point.y();
        EXPECT_EQ(model().hotZone(), c.hot) << c.point.y();
    }
    controller->dragUpdated(urlTypes, {10, 110});
    // Leaving the window has to clear the zone, or a row would stay lit with no drag over it.
    controller->dragExited();
    EXPECT_EQ(model().hotZone(), std::nullopt);

    // No drag update comes before this drop, so the list is found from the drop's own point: (10,
    // 140) lies in the frame of trips alone.
    EXPECT_TRUE(controller->performDrop(linkPasteboard(), {10, 140}));
    EXPECT_TRUE(controller->performDrop(linkPasteboard(), {600, 400}));
    ASSERT_EQ(handler->drops.size(), 2);
    EXPECT_EQ(handler->drops[0].surface, DropSurface::window);
    EXPECT_EQ(handler->drops[0].listID, QStringLiteral("trips"));
    // A drop on the save zone names no list.
    EXPECT_EQ(handler->drops[1].listID, std::nullopt);
    EXPECT_EQ(handler->drops[0].types, urlTypes);
    EXPECT_EQ(model().hotZone(), std::nullopt);

    // Pastes save into the list being shown.
    controller->readClipboard = [] { return linkPasteboard(); };
    // The clipboard reader is replaced above, so these pastes do not depend on the desktop's
    // clipboard. The route decides the list: dinner's page gives dinner, and the map, which is no
    // list, gives none.
    model().setRoute(LibraryRoute::list(QStringLiteral("dinner")));
    controller->pasteFromClipboard();
    model().setRoute(LibraryRoute::map());
    controller->pasteFromClipboard();
    ASSERT_EQ(handler->drops.size(), 4);
    EXPECT_EQ(handler->drops[2].listID, QStringLiteral("dinner"));
    EXPECT_EQ(handler->drops[3].listID, std::nullopt);

    // A handler that is gone takes nothing; the drop still counts as taken.
    handler.reset();
    // The fixture's pointer is null from here on, so nothing below may read the recorded drops.
    // What is checked is the return value, and that the paste after it does no harm.
    EXPECT_TRUE(controller->performDrop(linkPasteboard(), {10, 110}));
    controller->pasteFromClipboard();
}

// Drags over the page arrive at the window (the drag protocol speaks to top levels), where the
// widget under them is the page's container; they reach the window's drop target, and a still of
// the page stands in for it under the drop overlay.
TEST_F(LibraryWindowControllerTest, DragsOverThePageReachTheWindowsDropTargetX11) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "the page shows inside the window on X11 only";
    controller->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    ASSERT_TRUE(waitForPath(QStringLiteral("/my")));
    // The page can finish loading before the host's window is inside the frame, so its container
    // is waited for separately.
    ASSERT_TRUE(vesk::test::spinUntil([&] { return pageContainer() && pageContainer()->isVisible(); }, 10s));
    QWidget* page = pageContainer();
    QMimeData mime;
    mime.setUrls({QUrl(QStringLiteral("https://example.com/x"))});
    const QPoint at(60, 60);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The enter event has to come first: Qt looks for an accepting widget from the receiver
    // upwards, remembers it as the drag's target, and delivers the moves that follow to it.
    QApplication::sendEvent(page, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page, &move);
    EXPECT_EQ(model().hotZone(), DropZone::save());
    EXPECT_TRUE(controller->view()->showsDropOverlay());
    // The page is a native window of its own and would lie above anything this window paints, so
    // it is hidden and a picture of it takes its place while the overlay shows.
    EXPECT_TRUE(controller->content()->frame()->showsStill());
    EXPECT_FALSE(page->isVisible()) << "the page's own window would cover the overlay";
    auto* still = pageWidget()->findChild<QLabel*>(QStringLiteral("library.page.still"));
    ASSERT_NE(still, nullptr);
    // The picture has to cover the page's whole area, or the page would seem to jump when the drag
    // begins.
    EXPECT_EQ(still->pixmap().size(), pageWidget()->size());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The drop goes to the frame's widget this time, because the container was hidden when the
    // drag came in.
    QApplication::sendEvent(pageWidget(), &drop);
    ASSERT_EQ(handler->drops.size(), 1);
    EXPECT_EQ(handler->drops[0].listID, std::nullopt);
    EXPECT_EQ(handler->drops[0].surface, DropSurface::window);
    EXPECT_EQ(model().hotZone(), std::nullopt);
    EXPECT_TRUE(page->isVisible()) << "the live page is back";
}

using vesk::test::keyControl;
using vesk::test::XInput;

// A real drag from another program over the page: the drag protocol speaks to the window (the
// page's window is another client's child of it), its drop target lights, the overlay shows over
// a still of the page, and the drop arrives.
TEST_F(LibraryWindowControllerTest, ARealDragOverThePageReachesTheWindowX11) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "the page shows inside the window on X11 only";
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    // A missing tool fails the test instead of skipping it, so a machine set up incompletely does
    // not pass unnoticed.
    ASSERT_FALSE(xdotool.isEmpty()) << "tools/setup.sh installs xdotool";
    XInput input;
    ASSERT_TRUE(input.isUsable());
    controller->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    ASSERT_TRUE(waitForPath(QStringLiteral("/my")));
    ASSERT_TRUE(vesk::test::spinUntil([&] { return pageContainer() && pageContainer()->isVisible(); }, 10s));

    vesk::test::DragSourceProgram source(QStringLiteral(VESK_DRAG_SOURCE_EXECUTABLE), xdotool);
    ASSERT_TRUE(source.waitUntilReady()) << source.output.toStdString();
    // The press at this point begins the drag in the source program; the button then stays down
    // until the release further below.
    input.moveTo({40, 40});
    input.pressButton();
    const QPoint over = pageWidget()->mapToGlobal(pageWidget()->rect().center());
    int step = 0;
    const bool lit = vesk::test::spinUntil(
        [&] {
            if (model().hotZone() == DropZone::save())
                return true;
            // The pointer has to keep moving, since a drag source reports on motion and the first
            // moves may come before it has started the drag. The remainders shift the point by at
            // most 6 pixels across and 4 down, which keeps it close to the page's centre.
            ++step;
            input.moveTo(over + QPoint(step % 7, step % 5));
            return false;
        },
        15s);
    ASSERT_TRUE(lit) << source.output.toStdString();
    EXPECT_TRUE(controller->view()->showsDropOverlay());
    EXPECT_TRUE(controller->content()->frame()->showsStill());
    // The button is let go once the target has lit up; an earlier release could end the drag
    // before the window has answered it.
    input.releaseButton();
    ASSERT_TRUE(vesk::test::spinUntil([&] { return !handler->drops.isEmpty(); }, 10s))
        << source.output.toStdString();
    EXPECT_EQ(handler->drops[0].surface, DropSurface::window);
    EXPECT_EQ(handler->drops[0].listID, std::nullopt);
    EXPECT_TRUE(vesk::test::spinUntil([&] { return pageContainer()->isVisible(); }, 5s))
        << "the live page is back";
}

// The page is the host's window inside this one: it sits on the page's frame and follows it,
// takes the clicks and keys given over it, and leaves the window's shortcuts to the window.
TEST_F(LibraryWindowControllerTest, ThePageSitsInTheWindowAndTakesClicksAndKeysX11) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "the page shows inside the window on X11 only";
    XInput input;
    ASSERT_TRUE(input.isUsable());
    controller->show(LibraryRoute::list(QStringLiteral("typing")));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    ASSERT_TRUE(waitForPath(QStringLiteral("/my/lists/typing")));
    ASSERT_TRUE(vesk::test::spinUntil([&] { return pageContainer() && pageContainer()->isVisible(); }, 10s));
    LibraryPageFrame* frame = controller->content()->frame();
    // The page's window belongs to another process, so the X server is asked where it is, and the
    // answer is compared with the frame's place on the screen. Position and size both have to
    // agree.
    const auto onFrame = [&] {
        return input.geometry(frame->pageWindow()->winId()) ==
               QRect(frame->mapToGlobal(QPoint()), frame->size());
    };
    EXPECT_TRUE(vesk::test::spinUntil(onFrame, 10s)) << "the page's window covers its frame";
    // The frame changes with the window's size, and the host's window has to be moved and resized
    // after it.
    controller->window()->resize(1000, 640);
    EXPECT_TRUE(vesk::test::spinUntil(onFrame, 10s)) << "and follows it";

    // Reads the page's text afresh on each turn, since the page reacts in its own process. The
    // text may be absent, which counts as not yet. The match is for a part of the text, so typed:
    // is also found in typed:hi; steps that need a certain value have to ask for the longer text.
    const auto pageSays = [&](const QString& wanted) {
        return vesk::test::spinUntil(
            [&] {
                const auto text = vesk::test::runTask(controller->content()->pageText(), 10s);
                return text && text->contains(wanted);
            },
            20s);
    };
    ASSERT_TRUE(pageSays(QStringLiteral("typed:")));
    // The window has the keyboard, as its window manager gives it; a click into the page's field
    // takes it for the page, wherever the pointer goes then.
    input.focus(controller->window()->winId());
    // The middle of the field: it starts at (20, 20) and is 300 by 40, which gives (170, 40).
    // Frame and page share their top left corner, so the page's numbers can be used directly.
    input.click(frame->mapToGlobal(QPoint(170, 40)));
    ASSERT_TRUE(vesk::test::spinUntil([&] { return input.focused() == frame->pageWindow()->winId(); }, 10s))
        << "the page's window took the keyboard";
    // The click's focus reaches the field in the page's own time.
    ASSERT_TRUE(pageSays(QStringLiteral("in the field")));
    // Moved without a click, so the keyboard stays where it is. The keys that follow must reach
    // the page even though the pointer is over the sidebar.
    input.moveTo(controller->view()->sidebar()->mapToGlobal(QPoint(40, 300)));
    input.press({'h'});
    input.press({'i'});
    EXPECT_TRUE(pageSays(QStringLiteral("typed:hi"))) << "the keys reached the page's field";

    // A chord that is no shortcut of the window is the page's own.
    input.press({keyControl, 'b'});
    EXPECT_TRUE(pageSays(QStringLiteral("keys:ctrl-b")));
    // Ctrl+V pastes into the field that has focus; where nothing edits, it saves the clipboard as
    // the window's paste does.
    QGuiApplication::clipboard()->setText(QStringLiteral("+pasted"));
    // The pasted text starts with a plus sign, which sets it apart from the typed letters and
    // shows that it was added behind them.
    input.press({keyControl, 'v'});
    EXPECT_TRUE(pageSays(QStringLiteral("typed:hi+pasted")));
    // The window must not have taken the same key press for its own paste, or the text would be
    // saved as well as typed.
    EXPECT_TRUE(handler->drops.isEmpty());
    // The field ends at x 320 and y 60, so this point is outside it. The click takes the focus
    // from the field while the page keeps the keyboard, which is the state in which the next paste
    // is meant for the window.
    input.click(frame->mapToGlobal(QPoint(600, 300)));
    ASSERT_TRUE(pageSays(QStringLiteral("out of the field")));
    input.press({keyControl, 'v'});
    ASSERT_TRUE(vesk::test::spinUntil([&] { return !handler->drops.isEmpty(); }, 10s));
    EXPECT_EQ(handler->drops[0].surface, DropSurface::window);
    EXPECT_TRUE(handler->drops[0].types.contains(QStringLiteral("public.utf8-plain-text")))
        << handler->drops[0].types.join(u' ').toStdString();
    // The earlier text is unchanged, so the second paste was saved and not put into the field
    // again.
    EXPECT_TRUE(pageSays(QStringLiteral("typed:hi+pasted"))) << "the field has it once";

    // Ctrl+F is the window's, the page's focus notwithstanding (it opens the search page).
    input.press({keyControl, 'f'});
    EXPECT_TRUE(vesk::test::spinUntil([&] { return model().route() == LibraryRoute::search(); }, 10s));

    // A click into the window's own part gives the keyboard back to the window.
    input.click(controller->view()->sidebar()->mapToGlobal(QPoint(40, 300)));
    // The keyboard was last given to the page by a click, so it needs a click on the window's side
    // to come back; the X server is asked who has it now.
    EXPECT_TRUE(vesk::test::spinUntil([&] { return input.focused() == controller->window()->winId(); }, 10s));
}

TEST_F(LibraryWindowControllerTest, SidebarRowsReportFramesThatTheHitTestUses) {
    // The window is shown directly and not through the controller, because the rows need a layout
    // here and no page has to load.
    controller->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    SidebarListRow* trips = sidebar().listRow(QStringLiteral("trips"));
    ASSERT_NE(trips, nullptr);
    // Rows report their frames after they have been laid out, so the model may not have them yet
    // when the window appears.
    ASSERT_TRUE(vesk::test::spinUntil(
        [&] { return model().zoneFrames().contains(DropZone::list(QStringLiteral("trips"))); }));
    const QRectF frame = model().zoneFrames().value(DropZone::list(QStringLiteral("trips")));
    // Frames are in the drop target's coordinates, the same that dragUpdated takes. That is what
    // allows the frame's centre to be passed straight to it below.
    EXPECT_EQ(frame.topLeft().toPoint(), trips->mapTo(controller->dropTarget(), trips->rowRect().topLeft()));
    EXPECT_TRUE(controller->dragUpdated(urlTypes, frame.center()));
    EXPECT_EQ(model().hotZone(), DropZone::list(QStringLiteral("trips")));
    EXPECT_TRUE(trips->isHot());
    EXPECT_FALSE(sidebar().listRow(QStringLiteral("dinner"))->isHot());
    EXPECT_TRUE(controller->view()->showsDropOverlay());
    controller->dragExited();
    EXPECT_FALSE(trips->isHot());
    // The row stops being hot at once, while the overlay may take a moment to go and is waited
    // for.
    ASSERT_TRUE(vesk::test::spinUntil([&] { return !controller->view()->dropOverlay()->isVisible(); }));
}

TEST_F(LibraryWindowControllerTest, SidebarSectionsAndCards) {
    auto* card = new QLabel(QStringLiteral("Getting started"));
    sidebar().setGettingStartedCard(card);
    controller->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    // Gives false both when the header is hidden and when there is no such label, so the check
    // without lists holds for either way of leaving it out.
    const auto listsHeaderVisible = [&] {
        for (QLabel* label : sidebar().findChildren<QLabel*>()) {
            if (label->text() == QLatin1String("Lists"))
                return label->isVisible();
        }
        return false;
    };
    EXPECT_TRUE(listsHeaderVisible());
    model().setLists({});
    EXPECT_FALSE(listsHeaderVisible());
    // Rows of lists that went away can no longer be found, so a pointer to one must not be kept
    // across setLists.
    EXPECT_EQ(sidebar().listRow(QStringLiteral("dinner")), nullptr);

    struct CardCase {
        std::optional<int> completed;
        bool shown;
    };
    // An unknown count hides the card and zero shows it, so nullopt and 0 must not be treated
    // alike. At 4 it is hidden again.
    for (const CardCase c :
         {CardCase{std::nullopt, false}, CardCase{2, true}, CardCase{0, true}, CardCase{4, false}}) {
        model().setGettingStartedCompleted(c.completed);
        EXPECT_EQ(card->isVisible(), c.shown);
    }

    EXPECT_EQ(sidebar().updateCard(), nullptr);
    int restarts = 0;
    // The callback only counts, so the click below restarts nothing.
    model().onRestartToUpdate = [&] { ++restarts; };
    model().setReadyUpdate(AppVersion{QStringLiteral("2.0"), QStringLiteral("20")});
    // The card exists while an update is ready. It and its button are fetched after the update is
    // set and not used again once the update has been taken back.
    UpdateReadyCard* update = sidebar().updateCard();
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->objectName(), QStringLiteral("library.updateReady"));
    auto* button = update->findChild<VeskSecondaryButton*>(QStringLiteral("library.restartToUpdate"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Restart Now"));
    button->click();
    EXPECT_EQ(restarts, 1);
    // The text changes on the same button that was fetched before, so the card is updated in place
    // while the restart is under way. Being disabled, it cannot be clicked a second time.
    model().setIsRestartingForUpdate(true);
    EXPECT_EQ(button->text(), QStringLiteral("Restarting…"));
    EXPECT_FALSE(button->isEnabled());
    model().setReadyUpdate(std::nullopt);
    EXPECT_EQ(sidebar().updateCard(), nullptr);
}

TEST_F(LibraryWindowControllerTest, EmptyLibraryShowsOnlyOnRecents) {
    auto* empty = new QLabel(QStringLiteral("Nothing saved yet"));
    controller->view()->setEmptyLibraryView(empty);
    controller->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    struct Case {
        bool isEmpty;
        LibraryRoute route;
        bool shown;
    };
    // The view needs both conditions, an empty library and the recents route. The other rows break
    // one of them at a time.
    const Case cases[] = {{true, LibraryRoute::recents(), true},
                          {true, LibraryRoute::map(), false},
                          {false, LibraryRoute::recents(), false},
                          {true, LibraryRoute::list(QStringLiteral("dinner")), false}};
    for (const Case& c : cases) {
        // Both values are set before anything is checked, since between the two calls the model
        // still holds the route of the former case.
        model().setIsEmpty(c.isEmpty);
        model().setRoute(c.route);
        EXPECT_EQ(empty->isVisible(), c.shown);
        // Exactly one of the two may be visible in each case.
        EXPECT_EQ(pageWidget()->isVisible(), !c.shown) << "the page's own window would cover the view";
    }
}

// The empty library shows over the page as the user sees it: read back from the X server, the
// view's centre is the view's, and the page is back once something is saved.
TEST_F(LibraryWindowControllerTest, TheEmptyLibraryShowsOverThePageX11) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "the page shows inside the window on X11 only";
    // Takes the place of the reply from SetUp for the same path, and has to be in place before the
    // window loads it.
    server.on("GET", QStringLiteral("/my"),
              FakeHttpReply::with(200, "<!doctype html><body style=\"background:#ff00ff\"></body>",
                                  {{"Content-Type", "text/html; charset=utf-8"}}));
    auto* empty = new QLabel(QStringLiteral("Nothing saved yet"));
    // A label paints no background of its own by default. Without the fill the pixel at its centre
    // would be that of whatever lies behind it, and the colour set below would not be seen.
    empty->setAutoFillBackground(true);
    QPalette palette = empty->palette();
    palette.setColor(QPalette::Window, QColor(0, 255, 0));
    empty->setPalette(palette);
    controller->view()->setEmptyLibraryView(empty);
    controller->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    ASSERT_TRUE(waitForPath(QStringLiteral("/my")));
    ASSERT_TRUE(vesk::test::spinUntil([&] { return pageContainer() && pageContainer()->isVisible(); }, 10s));
    QScreen* screen = controller->window()->screen();
    const auto onScreen = [&](QPoint global) {
        return screen->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
    };
    // Worked out while the page is visible, and used again at the end to see the page return to
    // the same spot.
    const QPoint centre = pageWidget()->mapToGlobal(pageWidget()->rect().center());
    // The page's colour is seen first, so that the green found later is known to have covered a
    // page that had drawn.
    ASSERT_TRUE(vesk::test::spinUntil([&] { return onScreen(centre) == QColor(255, 0, 255); }, 10s))
        << "the page draws";

    model().setIsEmpty(true);
    ASSERT_TRUE(empty->isVisible());
    const QPoint emptyCentre = empty->mapToGlobal(empty->rect().center());
    EXPECT_TRUE(vesk::test::spinUntil([&] { return onScreen(emptyCentre) == QColor(0, 255, 0); }, 10s))
        << "the empty library is seen, not the page: " << onScreen(emptyCentre).name().toStdString();
    EXPECT_TRUE(controller->content()->hasPage()) << "the page stays loaded underneath";

    model().setIsEmpty(false);
    EXPECT_TRUE(vesk::test::spinUntil([&] { return onScreen(centre) == QColor(255, 0, 255); }, 10s))
        << "the page is back";
}

// A window that opens on an empty library has its page arrive under the view, and shows it
// once something is saved.
TEST_F(LibraryWindowControllerTest, APageThatArrivesUnderTheEmptyLibraryShowsOnceItIsNotEmptyX11) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "the page shows inside the window on X11 only";
    auto* empty = new QLabel(QStringLiteral("Nothing saved yet"));
    controller->view()->setEmptyLibraryView(empty);
    // Set before the window is shown, so the page's window has no moment in which it was visible.
    model().setIsEmpty(true);
    controller->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    ASSERT_TRUE(waitForPath(QStringLiteral("/my")));
    LibraryPageFrame* frame = controller->content()->frame();
    // The host's window is waited for, not its container, because the container may be missing or
    // hidden as long as the empty library is on top.
    ASSERT_TRUE(vesk::test::spinUntil([&] { return frame->pageWindow() != nullptr; }, 20s));
    EXPECT_TRUE(empty->isVisible());
    // Either state is accepted here: no container yet, or one that is not shown.
    EXPECT_TRUE(!pageContainer() || !pageContainer()->isVisible()) << "the page is not shown under the view";
    model().setIsEmpty(false);
    EXPECT_TRUE(vesk::test::spinUntil([&] { return pageContainer() && pageContainer()->isVisible(); }, 10s));
    // Asking for the text shows that the page behind the window had really loaded while it was
    // covered.
    const auto text = vesk::test::runTask(controller->content()->pageText(), 10s);
    EXPECT_TRUE(text && text->contains(QStringLiteral("Recents")));
    EXPECT_TRUE(controller->content()->hasPage());
}

TEST(SidebarListRowTest, CountAndAccessibilityText) {
    // Digit grouping depends on the default locale, which belongs to the whole program. It is
    // fixed here and set back at the end, so that later tests do not inherit it.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    SidebarListRow row({QStringLiteral("l"), QStringLiteral("Dinner"), 3}, false);
    EXPECT_EQ(row.accessibleName(), QStringLiteral("Dinner, 3 Vesks"));
    // A name that looks like markup: a label left to guess the format would show it in bold
    // without the tags, so the label with the name has to be set to plain text.
    row.setList({QStringLiteral("l"), QStringLiteral("<b>Big</b>"), 1234});
    bool sawCount = false;
    for (QLabel* label : row.findChildren<QLabel*>()) {
        // The count has a label of its own, with 1234 written as 1,234 in this locale.
        sawCount |= label->text() == QLatin1String("1,234");
        if (label->text().contains(QLatin1String("Big"))) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    EXPECT_TRUE(sawCount);
    const QSize before = row.sizeHint();
    row.setHot(true);
    EXPECT_EQ(row.sizeHint(), before) << "the ring does not change the row's size";
    QLocale::setDefault(QLocale::system());
}

// Renders the library window with a local page into $VESK_SCREENSHOT_DIR:
//   VESK_TEST_QPA_PLATFORM=xcb bash tools/with-test-services.sh
//     build/dev/bin/VeskMac_library_tests --gtest_filter='*LibraryWindowScreenshot*'
TEST_F(LibraryWindowControllerTest, LibraryWindowScreenshot) {
    VESK_SCREENSHOT_FOLDER(folder);

    LibraryWindow* window = controller->window();
    window->resize(1120, 740);
    controller->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(waitForPath(QStringLiteral("/my")));
    // The page is another process's window inside this one: the window as the X server shows it.
    const auto shot = [&] { return window->screen()->grabWindow(window->winId()).toImage(); };
    // The page draws a moment after it has loaded.
    const auto painted = [&] {
        // The page's heading, dark on white, somewhere in its top left corner.
        const QImage image = shot();
        // The widget's corner in the window's coordinates, since the picture covers the whole
        // window and not just the page.
        const QRect corner(pageWidget()->mapTo(window, QPoint(0, 0)), QSize(300, 200));
        for (int y = corner.top(); y < corner.bottom(); y += 2) {
            for (int x = corner.left(); x < corner.right(); x += 2) {
                // Positions are in Qt's units and the picture is in device pixels, hence the
                // factor: at a ratio of 2 the point (10, 10) is read at (20, 20). Stepping by 2
                // looks at 15,000 points at most in the 300 by 200 area, which is enough to meet
                // the strokes of the heading.
                if (image.pixelColor(QPoint(x, y) * image.devicePixelRatio()).lightness() < 100)
                    return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(vesk::test::spinUntil(painted, 10s)) << "the page's pixels are in the window";
    ASSERT_TRUE(shot().save(folder + QStringLiteral("/library.png")));

    model().setReadyUpdate(AppVersion{QStringLiteral("2.0"), QStringLiteral("20")});
    QCoreApplication::processEvents();
    ASSERT_TRUE(shot().save(folder + QStringLiteral("/library-sidebar-update.png")));

    ASSERT_TRUE(vesk::test::spinUntil(
        [&] { return model().zoneFrames().contains(DropZone::list(QStringLiteral("trips"))); }));
    controller->dragUpdated(urlTypes,
                            model().zoneFrames().value(DropZone::list(QStringLiteral("trips"))).center());
    // The overlay fades in, so the picture waits until the effect has reached full opacity; taken
    // earlier, it would show a half-faded state.
    ASSERT_TRUE(vesk::test::spinUntil([&] {
        auto* effect = controller->view()->dropOverlay()->graphicsEffect();
        return effect && effect->property("opacity").toDouble() >= 1.0;
    }));
    // The overlay over the page's still, both painted by this window.
    ASSERT_TRUE(window->grab().save(folder + QStringLiteral("/library-drop-overlay.png")));
    controller->dragExited();
    // The overlay has to be gone before the next pictures, or it would appear in them.
    ASSERT_TRUE(vesk::test::spinUntil([&] { return !controller->view()->dropOverlay()->isVisible(); }));
    model().setReadyUpdate(std::nullopt);

    // Nothing saved yet: the empty library over the page.
    auto* empty = new EmptyLibraryView;
    controller->view()->setEmptyLibraryView(empty);
    model().setIsEmpty(true);
    // The empty view being visible is not enough: the page's window has to be hidden too, or the
    // picture would show the page on top.
    ASSERT_TRUE(vesk::test::spinUntil([&] { return empty->isVisible() && !pageContainer()->isVisible(); }));
    QCoreApplication::processEvents();
    ASSERT_TRUE(shot().save(folder + QStringLiteral("/library-empty.png")));
    model().setIsEmpty(false);

    // As the user has it: inside its window manager's frame, and closed and shown again.
    ASSERT_TRUE(vesk::test::spinUntil([&] { return pageContainer() && pageContainer()->isVisible(); }));
    EXPECT_TRUE(vesk::test::spinUntil(painted, 10s));
    const auto framed = [&] {
        // Window 0 with the frame's rectangle includes the title bar and borders, which a grab by
        // the window's own id leaves out.
        return window->screen()->grabWindow(0, window->frameGeometry().x(), window->frameGeometry().y(),
                                            window->frameGeometry().width(),
                                            window->frameGeometry().height());
    };
    ASSERT_TRUE(framed().save(folder + QStringLiteral("/library-window-manager.png")));
    window->close();
    ASSERT_TRUE(vesk::test::spinUntil([&] { return !window->isVisible(); }));
    controller->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(vesk::test::spinUntil(painted, 10s)) << "the page is back in the window";
    ASSERT_TRUE(shot().save(folder + QStringLiteral("/library-reopened.png")));

    // A load that never reached the page.
    server.on("GET", QStringLiteral("/my"), FakeHttpReply::closed());
    // The server now closes the connection without an answer, and the reload runs into it. The
    // reply is set back before the next reload, so the page recovers for the last picture.
    controller->content()->reload();
    ASSERT_TRUE(vesk::test::spinUntil(
        [&] { return controller->content()->frame()->stopped() == LibraryPageFrame::Stop::couldNotLoad; },
        20s));
    QCoreApplication::processEvents();
    ASSERT_TRUE(shot().save(folder + QStringLiteral("/library-page-could-not-load.png")));
    server.on("GET", QStringLiteral("/my"), page("Recents"));
    controller->content()->reload();
    ASSERT_TRUE(vesk::test::spinUntil([&] { return pageContainer() && pageContainer()->isVisible(); }, 20s));

    // The page's host died: the window says so and offers to load it again.
    QSignalSpy lost(controller->content(), &LibraryWebContent::pageLost);
    // Announced before the kill, since TearDown would otherwise report the host's death as a
    // failure.
    watch.expectAbnormalEnd();
    // SIGKILL cannot be caught, so the host gets no chance to say goodbye and the window has to
    // notice by itself. The spy above is already listening when it happens.
    ASSERT_EQ(::kill(pid_t(process.processId()), SIGKILL), 0);
    ASSERT_TRUE(vesk::test::spinUntil([&] { return !lost.isEmpty(); }, 20s));
    QCoreApplication::processEvents();
    ASSERT_TRUE(shot().save(folder + QStringLiteral("/library-page-stopped.png")));
}

TEST(LibraryWindowFactoryTest, SessionProviderHandsTheStoredSessionOnlyWithAToken) {
    auto store = std::make_shared<vesk::test::FakeSessionStore>();
    AuthSession stored;
    stored.accessToken = QStringLiteral("refreshed");
    stored.userId = QStringLiteral("u");
    store->setSession(stored);
    const auto provider = librarySessionProvider(store);

    // Without a token the provider answers that there is no session, and does so before it loads
    // the stored one, as the load count of zero shows.
    store->setAccessToken(std::nullopt);
    EXPECT_EQ(vesk::test::runTask(provider()), std::nullopt);
    EXPECT_EQ(store->loadCount(), 0);
    EXPECT_EQ(store->accessTokenCount(true), 0) << "never a forced refresh";

    // With the token there, the stored session is read once and handed on as it is.
    store->setAccessToken(QStringLiteral("refreshed"));
    const auto session = vesk::test::runTask(provider());
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->accessToken, QStringLiteral("refreshed"));
    EXPECT_EQ(store->loadCount(), 1);
}

TEST(LibraryWindowFactoryTest, ANewWindowWaitsForTheFormerUsersDataToGo) {
    vesk::test::TemporaryXdgHome home;
    LibraryPageProcess process;
    auto store = std::make_shared<vesk::test::FakeSessionStore>();
    const ConvexEnvironmentOption development{QStringLiteral("dev-alice"), QStringLiteral("Dev"),
                                              *Url::parse(QStringLiteral("https://deployment.example")),
                                              ConvexEnvironmentKind::development, std::nullopt};
    // Runs the factory to its end, so the window is ready when this returns. Both windows share
    // the process and the store, as two sign-ins in one run of the program would.
    const auto openWindow = [&] {
        return vesk::test::runTask(
            makeLibraryWindowController({&process,
                                         development,
                                         store,
                                         QStringLiteral("1"),
                                         {},
                                         Preferences::atPath(home.config() + QStringLiteral("/prefs.json")),
                                         {}}),
            20s);
    };
    auto first = openWindow();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->content()->origin().toString(), QStringLiteral("http://localhost:3000"));
    const QString folder = LibraryWebsiteData::storePath();
    // A folder that stands for what the first user's pages left behind. It is made by hand while
    // the first window is open, so the removal has something to find.
    const QString former = folder + QStringLiteral("/storage/former-user");
    ASSERT_TRUE(QDir().mkpath(former));

    // Sign-out: the window goes, the removal starts, and a quick sign-in builds a new one.
    first.reset();
    // A QCoro task starts when it is called, so the removal is already under way although nobody
    // waits for it yet. The task is kept, because it still has to be finished below.
    auto removal = process.websiteData().removeAll();
    auto second = openWindow();
    // The check comes before the removal is awaited here, so the factory itself must have waited
    // for it. A window made earlier could show the next user the old data, or lose its own to the
    // removal.
    EXPECT_FALSE(QFileInfo::exists(former)) << "the former user's data is gone first";
    EXPECT_EQ(&second->content()->process(), &process);
    // Awaited before the process goes out of scope. A task can be moved but not copied, hence the
    // move.
    vesk::test::runTask(std::move(removal), 10s);
    second.reset();
    vesk::test::runTask(process.websiteData().removeAll(), 10s);
}

namespace {

// A folder nothing can be written into for its lifetime: a read-only file system over it for
// root (whom permissions do not stop), its permissions for anyone else. False when neither holds.
class ReadOnlyFolder {
public:
    // The folder is made first, since a mount needs an existing place and permissions need
    // something to be set on. holds() tells afterwards whether either way worked, and the caller
    // has to ask before relying on it.
    explicit ReadOnlyFolder(const QString& path) : m_path(QFile::encodeName(path)) {
        QDir().mkpath(path);
        if (::geteuid() == 0) {
            m_mounted = ::mount("tmpfs", m_path.constData(), "tmpfs", MS_RDONLY, "size=64k") == 0;
            m_holds = m_mounted;
        } else {
            // Reading and entering stay allowed, while creating anything inside does not.
            m_holds = QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
    }
    // Undoes what the constructor did by the same route. MNT_DETACH takes the mount away even if
    // something inside is still in use, and the write permission has to be back before the
    // temporary home can be cleared.
    ~ReadOnlyFolder() {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
        else
            QFile::setPermissions(QFile::decodeName(m_path),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // A copy would unmount or reset the same folder a second time, and the first one to go would
    // end the other's protection.
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    bool holds() const { return m_holds; }

private:
    QByteArray m_path;
    bool m_mounted = false;
    bool m_holds = false;
};

// Makes the parent folders, then a file that is not empty. It returns false if the file cannot be
// opened or nothing could be written, which the callers read as an obstacle that could not be set
// up.
bool writeFile(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("in the way") > 0;
}

} // namespace

// Whatever keeps the page's folder from being made, the window opens and says its page could not
// be started, with Reload; the log says why, once; the removals of the website data go through.
TEST(LibraryWindowFactoryTest, AWindowWhosePageFolderCannotBeMadeOpensAndSaysSo) {
    struct Case {
        const char* name;
        // Sets the obstacle up and returns a handle that keeps it in place, or null where this
        // machine does not allow it. A shared_ptr<void> remembers how to destroy what it was made
        // with, so a ReadOnlyFolder is undone when the handle goes. The plain files need no
        // undoing, and for them any pointer that is not null will do.
        std::function<std::shared_ptr<void>(const vesk::test::TemporaryXdgHome&)> obstruct;
    };
    const Case cases[] = {
        {"a file where its folder goes",
         [](const auto& home) -> std::shared_ptr<void> {
             return writeFile(home.data() + QStringLiteral("/Vesk/LibraryWeb")) ? std::make_shared<int>()
                                                                                : nullptr;
         }},
        {"a file where the program's folder goes",
         [](const auto& home) -> std::shared_ptr<void> {
             // One level higher than in the case before, so the folder above the page's own cannot
             // be made either.
             return writeFile(home.data() + QStringLiteral("/Vesk")) ? std::make_shared<int>() : nullptr;
         }},
        {"a read-only data folder",
         [](const auto& home) -> std::shared_ptr<void> {
             auto folder = std::make_shared<ReadOnlyFolder>(home.data());
             return folder->holds() ? folder : nullptr;
         }},
    };
    const ConvexEnvironmentOption development{QStringLiteral("dev-alice"), QStringLiteral("Dev"),
                                              *Url::parse(QStringLiteral("https://deployment.example")),
                                              ConvexEnvironmentKind::development, std::nullopt};
    QStringList notHere;
    for (const Case& c : cases) {
        vesk::test::TemporaryXdgHome home;
        // Declared after the home, so it is destroyed first: the folder can be written again by
        // the time the home is cleared.
        const std::shared_ptr<void> obstacle = c.obstruct(home);
        // A case that cannot be set up is noted and passed over, so the remaining ones still run.
        if (!obstacle) {
            // Root where it may not mount, say.
            notHere << QString::fromLatin1(c.name);
            continue;
        }
        vesk::test::ScopedRecordingLog log;
        LibraryPageProcess process;
        // A host program that could be started is named, so the folder is what stands in the way
        // of the page.
        process.setHostProgram(QStringLiteral(VESK_LIBRARY_PAGE_EXECUTABLE));
        std::unique_ptr<LibraryWindowController> controller;
        // The assignment sits inside the macro so that a throw is reported with the case's name,
        // while the controller stays usable afterwards. The assertion below stops the test if it
        // was not made.
        EXPECT_NO_THROW(controller = vesk::test::runTask(
                            makeLibraryWindowController(
                                {&process,
                                 development,
                                 std::make_shared<vesk::test::FakeSessionStore>(),
                                 QStringLiteral("1"),
                                 {},
                                 Preferences::atPath(home.config() + QStringLiteral("/prefs.json")),
                                 {}}),
                            20s))
            << c.name;
        ASSERT_TRUE(controller) << c.name << ": the window is made";
        controller->show(LibraryRoute::recents());
        EXPECT_TRUE(controller->window()->isVisible()) << c.name;
        LibraryPageFrame* frame = controller->content()->frame();
        EXPECT_EQ(frame->stopped(), LibraryPageFrame::Stop::couldNotStart) << c.name;
        auto* said = frame->findChild<QLabel*>(QStringLiteral("library.page.stopped.text"));
        ASSERT_NE(said, nullptr) << c.name;
        EXPECT_EQ(said->text(), QStringLiteral("The page could not be started.")) << c.name;
        const QStringList why = log->messages(u"MacLibrary");
        // Building the window and showing it both come before this, and together they may leave
        // one message, not one each.
        ASSERT_EQ(why.size(), 1) << c.name << ": " << why.join(u'\n').toStdString();
        EXPECT_TRUE(why.first().contains(QStringLiteral("folder cannot be made")))
            << why.first().toStdString();
        EXPECT_FALSE(process.isRunning()) << c.name;

        // Reload tries again, and says so again.
        auto* reload = frame->findChild<QPushButton*>(QStringLiteral("library.page.reload"));
        ASSERT_NE(reload, nullptr) << c.name;
        reload->click();
        // Checked right after the click without waiting, so the new attempt has to fail before
        // click() returns.
        EXPECT_EQ(frame->stopped(), LibraryPageFrame::Stop::couldNotStart) << c.name;
        // One more message for one more attempt: the first and the one asked for by Reload.
        EXPECT_EQ(log->messages(u"MacLibrary").size(), 2) << c.name;

        // Sign-out and Reload Vesks remove what there is, and throw nothing.
        EXPECT_NO_THROW(vesk::test::runTask(process.websiteData().removeCached(), 20s)) << c.name;
        EXPECT_NO_THROW(vesk::test::runTask(process.websiteData().removeAll(), 20s)) << c.name;
        // The window goes before the last wait, as it does on sign-out, so that the wait must also
        // end without a window.
        controller.reset();
        EXPECT_NO_THROW(vesk::test::runTask(process.websiteData().waitForRemoval(), 20s)) << c.name;
    }
    // Reached after all cases have been gone through. The skip marks the test and names what was
    // left out, so a partial run is not taken for a full one.
    if (!notHere.isEmpty())
        GTEST_SKIP() << "not tried on this machine: " << notHere.join(QStringLiteral(", ")).toStdString();
}

TEST(LibraryWindowTest, FrameSurvivesUnderItsAutosaveName) {
    vesk::test::TemporaryXdgHome home;
    EXPECT_EQ(LibraryWindow::frameAutosaveName(), QStringLiteral("VeskLibraryWindow"));
    // Both windows get the same preferences, which is how the second finds what the first has
    // saved.
    const Preferences frames = Preferences::atPath(home.config() + QStringLiteral("/prefs.json"));
    {
        // Lives in a block of its own, so the first window is gone before the second is made.
        LibraryWindow first(frames);
        first.restoreFrame();
        EXPECT_EQ(first.size(), QSize(1120, 740)) << "no saved frame: the default size, centred";
        first.resize(900, 600);
        // Saved by an explicit call, so the test does not depend on when a window saves by itself.
        first.saveFrame();
    }
    LibraryWindow second(frames);
    second.restoreFrame();
    EXPECT_EQ(second.size(), QSize(900, 600));
    // The request for 100 by 100 is raised to the minimum in both directions.
    second.resize(100, 100);
    EXPECT_EQ(second.size(), QSize(720, 480)) << "never smaller than the minimum";
}

// Closed and shown again at any moment, the window shows its page, as read back from the X
// server: Qt destroys a closed window's native window, and the X server with it every window
// inside, the page host's too.
TEST_F(LibraryWindowControllerTest, AWindowClosedAndShownAgainShowsItsPageX11) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "the page shows inside the window on X11 only";
    server.on("GET", QStringLiteral("/my"), coloured("#ff00ff"));
    server.on("GET", QStringLiteral("/my/map"), coloured("#00ffff"));
    // The same colours as in the two pages above, written as numbers to compare with pixels.
    const QColor recents(255, 0, 255);
    const QColor map(0, 255, 255);
    controller->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    ASSERT_TRUE(pageShows(recents)) << "the page draws";

    // What is done just before the window closes: nothing, starting a load, or making it give its
    // page back.
    enum class Before { nothing, load, givenBack };
    struct Case {
        const char* name;
        Before before;
        std::chrono::milliseconds pause;
        std::optional<LibraryRoute> route;
        QColor colour;
    };
    // The order matters, since each case starts from the page the former one left. The load case
    // leaves the map showing, the one after it asks for recents by name, and the last comes back
    // to recents without naming a route.
    const Case cases[] = {
        {"at once", Before::nothing, 0ms, std::nullopt, recents},
        {"a second later", Before::nothing, 1s, std::nullopt, recents},
        {"half a minute later", Before::nothing, 30s, std::nullopt, recents},
        {"closed while a load was under way", Before::load, 0ms, std::nullopt, map},
        {"on another route, which loads as it comes back", Before::nothing, 0ms, LibraryRoute::recents(),
         recents},
        {"just as its page was given back", Before::givenBack, 0ms, std::nullopt, recents},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The load is started and not waited for, so the window closes in the middle of it. The
        // page that should appear afterwards is the map, although the next show names no route.
        if (c.before == Before::load)
            controller->show(LibraryRoute::map());
        // With no delay the page goes soon after the window closes. The default is put back once
        // it has gone, so the window shown next keeps its page.
        if (c.before == Before::givenBack)
            controller->setPageReleaseDelay(0ms);
        controller->window()->close();
        // Closing is waited for, so the next show starts from a window that is really hidden.
        ASSERT_TRUE(vesk::test::spinUntil([&] { return !controller->window()->isVisible(); }, 10s));
        if (c.before == Before::givenBack) {
            ASSERT_TRUE(vesk::test::spinUntil([&] { return !controller->content()->hasPage(); }, 10s));
            controller->setPageReleaseDelay(LibraryWindowController::defaultPageReleaseDelay);
        }
        // The user's own pause, which is the case itself.
        if (c.pause > 0ms)
            QTest::qWait(int(c.pause.count()));
        controller->show(c.route);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
        EXPECT_TRUE(pageShows(c.colour)) << "the page is seen again";
    }

    // A page whose window went with another window that held it is made whole by a reload.
    XInput input;
    // The id is noted before the window is destroyed, both to see it disappear and to tell the new
    // window from it.
    const WId lost = controller->content()->frame()->pageWindow()->winId();
    // Destroyed on the X server directly, which leaves the host running with a page but without a
    // window to show it in.
    input.destroy(lost);
    ASSERT_TRUE(vesk::test::spinUntil([&] { return !input.geometry(lost).isValid(); }, 10s));
    controller->content()->reload();
    EXPECT_TRUE(pageShows(recents)) << "the reload shows the page in a window of its own";
    // A different id proves that the reload made a new window and did not go on with the destroyed
    // one.
    EXPECT_NE(controller->content()->frame()->pageWindow()->winId(), lost);
}

// Shown again after it was minimized, the window is back as a desktop program brings one back:
// restored, and active, as its window manager has it.
TEST_F(LibraryWindowControllerTest, ShowingAMinimizedWindowRestoresAndActivatesItX11) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "the window manager's states are X11's";
    // Without a window manager nobody would carry out the request to minimize, and the waits below
    // would run out.
    if (qEnvironmentVariableIsEmpty("VESK_TEST_WINDOW_MANAGER"))
        GTEST_SKIP() << "minimizing needs a window manager (tools/with-test-services.sh starts one)";
    server.on("GET", QStringLiteral("/my"), coloured("#ff00ff"));
    const QColor recents(255, 0, 255);
    XInput input;
    LibraryWindow* window = controller->window();
    controller->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(pageShows(recents)) << "the page draws";
    // Fetched once and used through both rounds, so the window has to keep its native window when
    // it is minimized and restored.
    const WId id = window->winId();
    ASSERT_TRUE(vesk::test::spinUntil([&] { return input.windowState(id) == 1; }, 10s));
    // The second round starts from a window that has already been restored once, which catches
    // state left over from the first.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        window->showMinimized();
        // States 3 and 1 are the window manager's iconic and normal. They are read from the X
        // server, since Qt's own flag can change before the window manager has acted.
        ASSERT_TRUE(vesk::test::spinUntil([&] { return input.windowState(id) == 3; }, 10s)) << "iconic";
        controller->show();
        EXPECT_TRUE(vesk::test::spinUntil([&] { return input.windowState(id) == 1; }, 10s))
            << "restored: " << input.windowState(id);
        // Being visible is not enough; the keyboard has to be with the window again as well.
        EXPECT_TRUE(vesk::test::spinUntil([&] { return input.focused() == id; }, 10s)) << "and active";
        EXPECT_FALSE(window->isMinimized());
        EXPECT_TRUE(pageShows(recents)) << "with its page";
    }
}

// A load that never reached the page is said in the window's own words, not the engine's, and
// the page loads by Reload, or by showing the window again, once the server is back.
TEST_F(LibraryWindowControllerTest, AFailedLoadIsSaidInTheWindowAndLoadsOnceTheServerIsBackX11) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "the page shows inside the window on X11 only";
    // The notice and its parts are looked up before anything has failed, so they exist in the
    // frame from the start and are shown when needed.
    LibraryPageFrame* frame = controller->content()->frame();
    auto* notice = frame->findChild<QWidget*>(QStringLiteral("library.page.stopped"));
    auto* said = frame->findChild<QLabel*>(QStringLiteral("library.page.stopped.text"));
    auto* reload = frame->findChild<QPushButton*>(QStringLiteral("library.page.reload"));
    ASSERT_TRUE(notice && said && reload);
    // An absent text becomes an empty one, so the checks below can search it without a test of
    // their own.
    const auto pageText = [&] {
        return vesk::test::runTask(controller->content()->pageText(), 10s).value_or(QString());
    };
    // Three things have to hold together: the frame records the failure, the notice is visible,
    // and the page's window is not. That window would lie above the notice and hide it.
    const auto saysItFailed = [&] {
        return vesk::test::spinUntil(
            [&] {
                return frame->stopped() == LibraryPageFrame::Stop::couldNotLoad && notice->isVisible() &&
                       (!pageContainer() || !pageContainer()->isVisible());
            },
            20s);
    };
    // The reverse of the check above, with the load finished as well. The text is asked for after
    // the wait has succeeded, since an earlier question could be answered by the page that failed.
    const auto showsThePage = [&] {
        return vesk::test::spinUntil(
                   [&] {
                       return !notice->isVisible() && pageContainer() && pageContainer()->isVisible() &&
                              frame->stopped() == LibraryPageFrame::Stop::none &&
                              !controller->content()->isLoading();
                   },
                   20s) &&
               pageText().contains(QLatin1String("Recents"));
    };

    struct Case {
        const char* name;
        // The step that brings the page back, which is all that differs between the cases.
        std::function<void()> again;
    };
    const Case cases[] = {
        {"Reload", [&] { reload->click(); }},
        {"showing the window again",
         [&] {
             // Showing a window whose page is fine loads nothing, so this case needs the failure
             // to be remembered across closing.
             controller->window()->close();
             controller->show();
         }},
    };
    controller->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again in each round, because the round before has left the server answering.
        server.on("GET", QStringLiteral("/my"), FakeHttpReply::closed());
        controller->content()->reload();
        ASSERT_TRUE(saysItFailed());
        EXPECT_EQ(said->text(), QStringLiteral("The page could not be loaded."));
        EXPECT_FALSE(pageText().contains(QLatin1String("ERR_"))) << "no page of the engine's own";
        // The server has to answer again before the retry, or the retry would fail in the same
        // way.
        server.on("GET", QStringLiteral("/my"), page("Recents"));
        c.again();
        EXPECT_TRUE(showsThePage());
    }
}

// Another window of the program in front, the page keeps drawing around it: what shows of the
// page outside that window is the page, as it goes on changing. (A window in front centred on
// the screen covers the middle of the page, and the page's margins around it are the page's own.)
TEST_F(LibraryWindowControllerTest, ThePageDrawsOnAroundAnotherWindowInFrontX11) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "the page shows inside the window on X11 only";
    // Quarters of the page in colours of their own, which swap every half second.
    server.on("GET", QStringLiteral("/my"),
              FakeHttpReply::with(
                  200,
                  "<!doctype html><body style=\"margin:0\"><div id=\"q\" style=\"position:fixed;inset:0;"
                  "display:grid;grid-template:1fr 1fr/1fr 1fr\"><div style=\"background:#ff00ff\"></div>"
                  "<div style=\"background:#00ffff\"></div><div style=\"background:#ffff00\"></div>"
                  "<div style=\"background:#0000ff\"></div></div><script>setInterval(function () {"
                  "var q = document.getElementById('q'); q.appendChild(q.firstElementChild);"
                  "}, 500);</script></body>",
                  {{"Content-Type", "text/html; charset=utf-8"}}));
    // In the order of the page's quarters. The script moves the first quarter to the end every
    // half second, so the top left corner shows these colours in turn and is back at the first
    // after 2 s.
    const QColor colours[] = {{255, 0, 255}, {0, 255, 255}, {255, 255, 0}, {0, 0, 255}};
    XInput input;
    controller->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    ASSERT_TRUE(
        vesk::test::spinUntil([&] { return pageContainer() && !controller->content()->isLoading(); }, 20s));
    // 8 pixels in from the page's top left corner: inside the first quarter, and away from the
    // centre, where the window in front is put.
    const QPoint corner = pageWidget()->mapToGlobal(QPoint(8, 8));
    // Each colour in turn shows in the page's corner.
    const auto drawsOn = [&] {
        // Waits for one colour after the other. A page that has stopped drawing keeps a single
        // colour, so at least three of the waits would run out and the answer is false.
        for (const QColor& colour : colours) {
            if (!vesk::test::spinUntil([&] { return colourAt(corner) == colour; }, 20s))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(drawsOn()) << "the page draws";

    enum class Front { window, chooser };
    const struct {
        const char* name;
        Front front;
        bool pageHasKeyboard;
    } cases[] = {
        {"a window of its own, the window's own part had the keyboard", Front::window, false},
        {"a window of its own, opened while the page had the keyboard", Front::window, true},
        {"a chooser that blocks the window, opened while the page had the keyboard", Front::chooser, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A click in the page gives it the keyboard. This has to happen before the other window
        // opens, since the case is about losing the keyboard to that window.
        if (c.pageHasKeyboard) {
            input.click(pageWidget()->mapToGlobal(pageWidget()->rect().center()));
            ASSERT_TRUE(vesk::test::spinUntil(
                [&] { return controller->content()->frame()->pageHasKeyboard(); }, 10s));
        }
        std::unique_ptr<QWidget> front;
        if (c.front == Front::chooser) {
            // Owned by the pointer declared outside the branch, so both kinds of window are closed
            // and destroyed in the same way below. open() returns at once, where exec() would hold
            // the test until the dialog is closed.
            auto* chooser = new QFileDialog;
            front.reset(chooser);
            chooser->open();
        } else {
            front = std::make_unique<QWidget>();
            front->resize(600, 400);
            bringForward(*front);
        }
        // Centred on the page by taking off half the window's size: 600 by 400 is moved 300 to the
        // left and 200 up from the centre. It is done after showing, when the dialog has a size
        // too.
        front->move(pageWidget()->mapToGlobal(pageWidget()->rect().center()) -
                    QPoint(front->width() / 2, front->height() / 2));
        // The colours are watched once the other window is active, so the page is seen drawing
        // from behind it and not from before it came forward.
        ASSERT_TRUE(QTest::qWaitForWindowActive(front.get()));
        EXPECT_TRUE(drawsOn()) << "the page draws on behind the window in front";
        front->close();
        front.reset();
        // Brings the library window to the front and waits until it is active, so that the next
        // case's click lands in the page.
        controller->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    }
}
