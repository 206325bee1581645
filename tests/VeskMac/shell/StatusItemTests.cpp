/*
 * Checks a status item: the menu built from a state value, the icon drawn with or without an
 * update dot, and the controller that joins both to a tray and to drops. The menu tests compare
 * items flattened to strings and trigger them against a target that records its calls. The
 * controller tests feed state through the menuState callback, then open or refresh the menu and
 * look at the result. The last groups dock the icon in a fake tray or pop the menu up to measure
 * where it lands as it grows. Tests that need a display, keyboard focus or the absence of a tray
 * skip themselves elsewhere.
 */
#include "VeskMac/shell/StatusItemController.h"
#include "tests/VeskMac/FakeTrayHost.h"
#include "tests/VeskMac/Screenshots.h"

#include "tests/support/RecordingLogBackend.h"
#include "tests/support/RunTask.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace vesk {
namespace {

// Each override appends its own name to calls, so comparing the whole list shows both which action
// arrived and that it arrived once. openLatestVesk also records the object it was given, for
// example "openLatestVesk:r2".
class RecordingTarget final : public StatusMenuTarget {
public:
    void restartToUpdate() override { calls.append(QStringLiteral("restartToUpdate")); }
    void openVeskWindow() override { calls.append(QStringLiteral("openVeskWindow")); }
    void newVeskFromClipboard() override { calls.append(QStringLiteral("newVeskFromClipboard")); }
    void openLatestVesk(const QVariant& representedObject) override {
        calls.append(QStringLiteral("openLatestVesk:") + representedObject.toString());
    }
    void signIn() override { calls.append(QStringLiteral("signIn")); }
    void toggleShelf() override { calls.append(QStringLiteral("toggleShelf")); }
    void showSettings() override { calls.append(QStringLiteral("showSettings")); }

    QStringList calls;
};

// One line per item: "-" for a separator, else the title, with "(off)" when disabled,
// "[x]"/"[ ]" for a checkable item and the shortcut after a "|".
QStringList describe(const QMenu& menu) {
    // The parts are appended in a fixed order: check mark, then "(off)", then shortcut. Expected
    // strings must follow it, as "Restart Now (off)" and "Settings… |Ctrl+," do.
    QStringList lines;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            lines.append(QStringLiteral("-"));
            continue;
        }
        QString line = action->text();
        if (action->isCheckable()) {
            line += action->isChecked() ? QStringLiteral(" [x]") : QStringLiteral(" [ ]");
        }
        if (!action->isEnabled()) {
            line += QStringLiteral(" (off)");
        }
        if (!action->shortcut().isEmpty()) {
            // PortableText spells the shortcut the same on every platform and in every language,
            // so the expected strings can hold "Ctrl+Q" as is.
            line += QStringLiteral(" |") + action->shortcut().toString(QKeySequence::PortableText);
        }
        lines.append(line);
    }
    return lines;
}

// Finds the first action whose text equals the title exactly, spaces included. The result is null
// when there is none, which tests use to show that an item is absent; a caller that dereferences
// it directly relies on the title being there.
QAction* item(const QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions()) {
        if (action->text() == title) {
            return action;
        }
    }
    return nullptr;
}

// Fields other than these two keep their defaults, so the shelf is on and no update is ready
// unless a test sets them afterwards.
StatusMenuState signedIn(QList<StatusMenuState::LatestVesk> latest = {}) {
    StatusMenuState state;
    state.isSignedIn = true;
    state.latestVesks = std::move(latest);
    return state;
}

// Other tests pass a default StatusMenuState to mean signed out, so a change to these defaults
// changes what they check.
TEST(StatusMenuTest, DefaultStateIsSignedOutWithTheShelfOn) {
    const StatusMenuState state;
    EXPECT_FALSE(state.isSignedIn);
    EXPECT_TRUE(state.latestVesks.isEmpty());
    EXPECT_TRUE(state.showsShelf);
    EXPECT_FALSE(state.readyUpdate.has_value());
    EXPECT_FALSE(state.isRestartingForUpdate);
}

TEST(StatusMenuTest, ItemsPerState) {
    // The tail starts with its own separator, so a case lists just the items that come before it.
    // The "shelf off" case spells its tail out because the check mark differs.
    const QStringList tail = {QStringLiteral("-"), QStringLiteral("Show Shelf When Dragging [x]"),
                              QStringLiteral("Settings… |Ctrl+,"), QStringLiteral("-"),
                              QStringLiteral("Quit Vesk |Ctrl+Q")};
    const QStringList update = {QStringLiteral("Update ready (off)"), QStringLiteral("Restart Now"),
                                QStringLiteral("-")};
    // The second title carries spaces at both ends and is expected back unchanged, so titles must
    // not be trimmed on their way into the menu.
    StatusMenuState latest = signedIn({{QStringLiteral("r1"), QStringLiteral("First")},
                                       {QStringLiteral("r2"), QStringLiteral("  Second  ")}});
    // Signed out but still holding latest items: the expected menu shows neither the items nor
    // their heading, so being signed in decides, not the list alone.
    StatusMenuState signedOutWithLatest = latest;
    signedOutWithLatest.isSignedIn = false;
    StatusMenuState updateSignedOut;
    updateSignedOut.readyUpdate = AppVersion{QStringLiteral("1.5"), QStringLiteral("60")};
    // Both fields are set here. The expected result keeps "Restart Now" in place but disabled
    // while the restart is under way.
    StatusMenuState restarting = signedIn();
    restarting.readyUpdate = AppVersion{QStringLiteral("1.5"), QStringLiteral("60")};
    restarting.isRestartingForUpdate = true;
    StatusMenuState shelfOff;
    shelfOff.showsShelf = false;

    struct Case {
        const char* name;
        StatusMenuState state;
        QStringList items;
    };
    const Case cases[] = {
        {"signed out", StatusMenuState{}, QStringList{QStringLiteral("Sign In…")} + tail},
        {"signed in, no latest", signedIn(),
         QStringList{QStringLiteral("Open Vesk"), QStringLiteral("New Vesk from Clipboard")} + tail},
        {"signed in, latest", latest,
         QStringList{QStringLiteral("Open Vesk"), QStringLiteral("New Vesk from Clipboard"),
                     QStringLiteral("-"), QStringLiteral("Latest Vesks (off)"), QStringLiteral("First"),
                     QStringLiteral("  Second  ")} +
             tail},
        {"signed out with latest", signedOutWithLatest, QStringList{QStringLiteral("Sign In…")} + tail},
        {"update, signed out", updateSignedOut, update + QStringList{QStringLiteral("Sign In…")} + tail},
        {"restarting", restarting,
         QStringList{QStringLiteral("Update ready (off)"), QStringLiteral("Restart Now (off)"),
                     QStringLiteral("-"), QStringLiteral("Open Vesk"),
                     QStringLiteral("New Vesk from Clipboard")} +
             tail},
        {"shelf off", shelfOff,
         QStringList{QStringLiteral("Sign In…"), QStringLiteral("-"),
                     QStringLiteral("Show Shelf When Dragging [ ]"), QStringLiteral("Settings… |Ctrl+,"),
                     QStringLiteral("-"), QStringLiteral("Quit Vesk |Ctrl+Q")}},
    };
    RecordingTarget target;
    QMenu menu;
    // One menu serves every case, so populateStatusMenu has to replace the earlier items. If it
    // appended, the second case would start with the six items of the first: "Sign In…" and the
    // five of the tail.
    for (const Case& c : cases) {
        populateStatusMenu(menu, c.state, &target);
        EXPECT_EQ(describe(menu), c.items) << c.name;
    }
    // The loop ends on a state without an update, so the menu is filled again before the tooltip
    // of "Update ready" is read; item() would return null otherwise.
    populateStatusMenu(menu, updateSignedOut, &target);
    EXPECT_EQ(item(menu, QStringLiteral("Update ready"))->toolTip(),
              QStringLiteral("It installs the next time you quit and reopen Vesk."));
}

TEST(StatusMenuTest, ItemsSendTheirActionsToTheTarget) {
    StatusMenuState state = signedIn(
        {{QStringLiteral("r1"), QStringLiteral("First")}, {QStringLiteral("r2"), QStringLiteral("Second")}});
    // Without a ready update there is no "Restart Now" to trigger. isRestartingForUpdate stays
    // false because a disabled action ignores trigger().
    state.readyUpdate = AppVersion{QStringLiteral("1.5"), QStringLiteral("60")};
    state.showsShelf = false;
    RecordingTarget target;
    QMenu menu;
    populateStatusMenu(menu, state, &target);
    struct Case {
        const char* title;
        const char* call;
    };
    // "Second" is triggered before "First" and each must deliver its own id, r2 and then r1, so an
    // item cannot simply pass on the first or the last entry.
    for (const Case c :
         {Case{"Restart Now", "restartToUpdate"}, Case{"Open Vesk", "openVeskWindow"},
          Case{"New Vesk from Clipboard", "newVeskFromClipboard"}, Case{"Second", "openLatestVesk:r2"},
          Case{"First", "openLatestVesk:r1"}, Case{"Show Shelf When Dragging", "toggleShelf"},
          Case{"Settings…", "showSettings"}}) {
        target.calls.clear();
        // Titles go through fromUtf8 because "Settings…" contains a character outside Latin-1; the
        // recorded call names are plain ASCII.
        QAction* action = item(menu, QString::fromUtf8(c.title));
        ASSERT_NE(action, nullptr) << c.title;
        action->trigger();
        EXPECT_EQ(target.calls, QStringList{QString::fromLatin1(c.call)}) << c.title;
    }
    EXPECT_EQ(item(menu, QStringLiteral("First"))->data(), QVariant(QStringLiteral("r1")));
    // "Sign In…" exists just in the signed-out menu, so the menu is rebuilt from a default state
    // before it can be triggered.
    populateStatusMenu(menu, StatusMenuState{}, &target);
    target.calls.clear();
    item(menu, QStringLiteral("Sign In…"))->trigger();
    EXPECT_EQ(target.calls, QStringList{QStringLiteral("signIn")});
}

// The menu must not own its target or keep it alive. Once the target is deleted, a trigger is
// dropped but the items stay: two for a signed-in user plus the tail of five make the 7 expected.
TEST(StatusMenuTest, ATargetThatIsGoneReceivesNothing) {
    auto target = std::make_unique<RecordingTarget>();
    QMenu menu;
    populateStatusMenu(menu, signedIn(), target.get());
    QAction* open = item(menu, QStringLiteral("Open Vesk"));
    target.reset();
    open->trigger(); // must not reach a deleted target
    EXPECT_EQ(describe(menu).size(), 7);
}

TEST(StatusMenuTest, EditMenuSendsToTheFocusedField) {
    // makeEditMenu hands over a menu that the caller has to delete, hence the unique_ptr.
    std::unique_ptr<QMenu> edit(makeEditMenu());
    EXPECT_EQ(edit->title(), QStringLiteral("Edit"));
    EXPECT_EQ(describe(*edit),
              (QStringList{QStringLiteral("Undo |Ctrl+Z"), QStringLiteral("Redo |Ctrl+Shift+Z"),
                           QStringLiteral("-"), QStringLiteral("Cut |Ctrl+X"), QStringLiteral("Copy |Ctrl+C"),
                           QStringLiteral("Paste |Ctrl+V"), QStringLiteral("Select All |Ctrl+A")}));
    QLineEdit field;
    field.setText(QStringLiteral("hello"));
    field.show();
    QApplication::setActiveWindow(&field);
    field.setFocus();
    // The titles and shortcuts are already checked by now; what follows needs a field with real
    // focus, because the actions go to the focused widget. Without focus the triggers would have
    // nowhere to land.
    if (QApplication::focusWidget() != &field) {
        GTEST_SKIP() << "no keyboard focus on this platform";
    }
    // Starts with no selection, so the selected text can come from the menu's action alone. The
    // steps build on each other: Cut needs that selection, and Undo needs the cut.
    field.deselect();
    item(*edit, QStringLiteral("Select All"))->trigger();
    EXPECT_EQ(field.selectedText(), QStringLiteral("hello"));
    item(*edit, QStringLiteral("Cut"))->trigger();
    EXPECT_TRUE(field.text().isEmpty());
    item(*edit, QStringLiteral("Undo"))->trigger();
    EXPECT_EQ(field.text(), QStringLiteral("hello"));
}

TEST(StatusItemIconTest, PlainIconIsATemplateAndTheDotIsRedInTheTopRightCorner) {
    const auto plain = statusItemIcon(false, 22);
    ASSERT_TRUE(plain.has_value());
    EXPECT_TRUE(plain->isTemplate);
    EXPECT_EQ(plain->accessibilityDescription, QStringLiteral("Vesk"));
    EXPECT_EQ(plain->dotDiameter, 0);

    const auto dotted = statusItemIcon(true, 22);
    ASSERT_TRUE(dotted.has_value());
    EXPECT_FALSE(dotted->isTemplate);
    EXPECT_EQ(dotted->accessibilityDescription, QStringLiteral("Vesk, update ready"));
    // The dot spans 0.36 of the size, 7.92 pixels at 22. The pixel read below, (19, 3), is close
    // to the middle of a dot that wide set into the top right corner.
    EXPECT_DOUBLE_EQ(dotted->dotDiameter, 0.36 * 22);
    const QImage image = dotted->pixmap.toImage();
    const QColor corner = image.pixelColor(22 - 3, 3);
    EXPECT_GT(corner.red(), 200);
    EXPECT_LT(corner.green(), 100);
    // The bottom-left stays free of red.
    EXPECT_LT(image.pixelColor(1, 20).red(), 200);
}

// The mean lightness of the symbol's opaque pixels, the dot's corner left out.
int inkLightness(const StatusItemImage& icon) {
    const QImage image = icon.pixmap.toImage();
    // Rounded up so that no partly covered column or row is counted: 7.92 becomes 8, which leaves
    // out columns 14 to 21 of rows 0 to 7 in an image 22 wide. A diameter of 0 leaves nothing out.
    const int dot = static_cast<int>(std::ceil(icon.dotDiameter));
    long sum = 0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Pixels with an alpha under 200 are skipped, since the soft edges of the symbol would
            // otherwise add colours that are not its ink.
            if (pixel.alpha() < 200 || (x >= image.width() - dot && y < dot)) {
                continue;
            }
            sum += pixel.lightness();
            ++count;
        }
    }
    // With no opaque pixel there is no mean, and dividing would be a division by zero. The -1 lies
    // outside the range of lightness, 0 to 255, so callers can tell an empty image from a black
    // one.
    return count == 0 ? -1 : static_cast<int>(sum / count);
}

TEST(StatusItemIconTest, TheSymbolReadsOnItsPanel) {
    for (const bool dot : {false, true}) {
        const auto onLight = statusItemIcon(dot, 22, AppearanceMatch::light);
        const auto onDark = statusItemIcon(dot, 22, AppearanceMatch::dark);
        ASSERT_TRUE(onLight && onDark);
        // Needed beside the upper bound: an image without ink gives -1, which would pass as darker
        // than 60.
        EXPECT_GE(inkLightness(*onLight), 0);
        EXPECT_LT(inkLightness(*onLight), 60) << "dot " << dot;
        EXPECT_GT(inkLightness(*onDark), 195) << "dot " << dot;
        EXPECT_EQ(onDark->isTemplate, !dot);
    }
}

TEST(StatusItemIconTest, DotNeverFallsBelowFivePixels) {
    // The sizes lie on both sides of the limit. 0.36 times 13 is 4.68 and is raised to 5, while
    // 0.36 times 14 is 5.04 and stands as it is.
    for (const int size : {4, 8, 13, 14}) {
        EXPECT_DOUBLE_EQ(statusItemIcon(true, size)->dotDiameter, std::max(0.36 * size, 5.0)) << size;
    }
    EXPECT_DOUBLE_EQ(statusItemIcon(true, 8)->dotDiameter, 5.0);
}

// Registered before every other controller test, so its controllers are the first of the process.
TEST(StatusItemControllerStandaloneTest, WithoutATrayHostItRunsOnAndSaysSoOnce) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        GTEST_SKIP() << "a tray host is running";
    }
    // The recording has to be in place before the first controller is built, or the one message
    // would go by unseen.
    test::ScopedRecordingLog log;
    RecordingTarget target;
    {
        // Two controllers live side by side and a third comes after both are gone, yet one message
        // is expected in total. The limit therefore holds for the process, not per controller, and
        // a controller built earlier in the same process would use the message up.
        StatusItemController first(&target);
        StatusItemController second(&target);
        EXPECT_EQ(first.trayIcon(), nullptr);
        first.menuState = [] { return signedIn(); };
        // With no tray icon nothing opens the menu, so the update is asked for directly; the menu
        // must still fill from menuState.
        first.menuNeedsUpdate();
        EXPECT_NE(item(*first.menu(), QStringLiteral("Open Vesk")), nullptr);
    }
    StatusItemController third(&target);
    EXPECT_EQ(log->messages(QStringLiteral("MacStatusItem")).size(), 1);
}

class StatusItemControllerTest : public testing::Test {
protected:
    // Members are built in order and destroyed in reverse, so the target exists before the
    // controller takes its address and outlives it.
    RecordingTarget target;
    StatusItemController controller{&target};
};

TEST_F(StatusItemControllerTest, MenuIsRebuiltFromAFreshStateEachTimeItOpens) {
    QStringList order;
    int opened = 0;
    controller.onMenuWillOpen = [&] {
        ++opened;
        order.append(QStringLiteral("willOpen"));
    };
    StatusMenuState state = signedIn();
    // The state is captured by reference and read at each opening, so the assignment further down
    // shows up in the next menu without any call to the controller.
    controller.menuState = [&] {
        order.append(QStringLiteral("state"));
        return state;
    };
    // Emitting the signal runs what an opening runs, without showing a window. onMenuWillOpen has
    // to come before menuState, so that whatever it changes can still reach the menu being built.
    Q_EMIT controller.menu()->aboutToShow();
    EXPECT_EQ(order, (QStringList{QStringLiteral("willOpen"), QStringLiteral("state")}));
    EXPECT_NE(item(*controller.menu(), QStringLiteral("Open Vesk")), nullptr);
    state = StatusMenuState{};
    Q_EMIT controller.menu()->aboutToShow();
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(item(*controller.menu(), QStringLiteral("Open Vesk")), nullptr);
    EXPECT_NE(item(*controller.menu(), QStringLiteral("Sign In…")), nullptr);
}

TEST(StatusItemControllerStandaloneTest, WithoutItsTargetTheMenuKeepsItsItems) {
    auto target = std::make_unique<RecordingTarget>();
    StatusItemController controller(target.get());
    int opened = 0;
    controller.onMenuWillOpen = [&] { ++opened; };
    controller.menuState = [] { return signedIn(); };
    controller.menuNeedsUpdate();
    const QStringList before = describe(*controller.menu());
    target.reset();
    // This state would turn the menu into the signed-out one if it were used. The items stay as
    // they were, and opened stays at 1, so an update without a target stops before onMenuWillOpen
    // too.
    controller.menuState = [] { return StatusMenuState{}; };
    controller.menuNeedsUpdate();
    EXPECT_EQ(describe(*controller.menu()), before);
    EXPECT_EQ(opened, 1);
}

TEST_F(StatusItemControllerTest, TheIconChangesOnlyWhenTheDotDoes) {
    EXPECT_FALSE(controller.showsUpdateDot());
    ASSERT_TRUE(controller.image().has_value());
    EXPECT_TRUE(controller.image()->isTemplate);
    // Counted from here because building the controller may already have set an image. The five
    // checks then follow real changes: repeating false or true adds nothing, so the count ends at
    // 2 more.
    const int start = controller.imageChangeCount();
    controller.setShowsUpdateDot(false);
    EXPECT_EQ(controller.imageChangeCount(), start);
    controller.setShowsUpdateDot(true);
    controller.setShowsUpdateDot(true);
    EXPECT_EQ(controller.imageChangeCount(), start + 1);
    EXPECT_FALSE(controller.image()->isTemplate);
    controller.setShowsUpdateDot(false);
    EXPECT_EQ(controller.imageChangeCount(), start + 2);
    EXPECT_TRUE(controller.image()->isTemplate);
}

TEST(StatusItemControllerStandaloneTest, TheIconFollowsThePanelsAppearance) {
    RecordingTarget target;
    // No portal and no desktop of known panel: the palette decides.
    StatusItemController controller(&target, nullptr,
                                    std::make_unique<PanelAppearance>(PanelAppearance::Sources{
                                        QString(), QString(), QCoreApplication::instance()}));
    ASSERT_TRUE(controller.image().has_value());
    EXPECT_LT(inkLightness(*controller.image()), 60);
    const int start = controller.imageChangeCount();
    const QPalette original = QApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();
    // The results are kept in locals and the palette is put back before they are judged. The
    // palette belongs to the whole application, and a dark one left behind would change the icons
    // of later tests.
    const int inDark = inkLightness(*controller.image());
    const int changesInDark = controller.imageChangeCount() - start;
    // Redraws the icon while the panel is dark: the symbol must keep its light ink when the dot
    // appears. inkLightness leaves the dot's corner out, so the red does not disturb the measure.
    controller.setShowsUpdateDot(true);
    const int dottedInDark = inkLightness(*controller.image());
    QApplication::setPalette(original);
    QCoreApplication::processEvents();
    EXPECT_GT(inDark, 195);
    EXPECT_EQ(changesInDark, 1);
    EXPECT_GT(dottedInDark, 195);
    EXPECT_LT(inkLightness(*controller.image()), 60);
}

TEST_F(StatusItemControllerTest, DragsThatCannotBeSavedAreRefusedWithoutHighlight) {
    controller.acceptsTypes = [](const QStringList& types) {
        return types.contains(QStringLiteral("public.url"));
    };
    struct Case {
        QStringList types;
        StatusDropOperation operation;
    };
    for (const Case& c : {Case{{}, StatusDropOperation::none},
                          Case{{QStringLiteral("com.example.private")}, StatusDropOperation::none},
                          Case{{QStringLiteral("public.url")}, StatusDropOperation::copy}}) {
        // Clears any highlight first, so what isHighlighted returns below comes from this case's
        // draggingEntered alone.
        controller.draggingExited();
        EXPECT_EQ(controller.draggingEntered(c.types), c.operation);
        EXPECT_EQ(controller.isHighlighted(), c.operation == StatusDropOperation::copy);
        EXPECT_EQ(controller.draggingUpdated(c.types), c.operation);
    }
    // Moving on with a type it refuses answers none but leaves the highlight.
    EXPECT_EQ(controller.draggingUpdated({}), StatusDropOperation::none);
    EXPECT_TRUE(controller.isHighlighted());
    controller.draggingExited();
    EXPECT_FALSE(controller.isHighlighted());
}

TEST_F(StatusItemControllerTest, ADropIsTakenOnlyWhenAHandlerIsAttached) {
    controller.acceptsTypes = [](const QStringList&) { return true; };
    QMimeData data;
    data.setText(QStringLiteral("https://example.com"));
    controller.draggingEntered({QStringLiteral("public.url")});
    // No handler is set yet, so the drop is refused even though its type was accepted on entry.
    // The highlight must go in either case, or it would stay after the drag has ended.
    EXPECT_FALSE(controller.performDragOperation(data));
    EXPECT_FALSE(controller.isHighlighted());

    QStringList received;
    // The handler runs within performDragOperation, so received is already filled when the call
    // returns.
    controller.dropHandler = [&](const QMimeData& dropped) { received.append(dropped.text()); };
    controller.draggingEntered({QStringLiteral("public.url")});
    EXPECT_TRUE(controller.performDragOperation(data));
    EXPECT_EQ(received, QStringList{QStringLiteral("https://example.com")});
    EXPECT_FALSE(controller.isHighlighted());
}

// In a signed-in menu these add five items, a separator, the heading and three titles, so it grows
// from 7 items to 12. The growth tests rely on that extra height.
QList<StatusMenuState::LatestVesk> threeLatest() {
    return {{QStringLiteral("r1"), QStringLiteral("How to brew pour-over coffee")},
            {QStringLiteral("r2"), QStringLiteral("Lisbon trip ideas")},
            {QStringLiteral("r3"), QStringLiteral("Untitled Vesk")}};
}

// The bottom of the menu's last item on the screen.
int lastItemBottom(const QMenu& menu, const QRect& frame) {
    // actionGeometry is relative to the menu, so the top of its frame on the screen is added: a
    // frame at 500 with a last item ending at 180 gives 680.
    return frame.top() + menu.actionGeometry(menu.actions().constLast()).bottom();
}

// A tray at the bottom edge, and the controller's icon docked in it.
struct DockedIcon {
    // The tray is declared first and so is destroyed last, after the controller whose icon it
    // holds. The controller is optional because it must not be built until the tray is up; dock()
    // does that.
    test::FakeTrayHost tray{test::FakeTrayHost::Docking::bottomEdge};
    RecordingTarget target;
    std::optional<StatusItemController> controller;
};

// The order matters: the host runs, Qt reports a tray, and only then is the controller built, as
// one built without a tray has a null trayIcon(). A failed ASSERT here returns from this function
// alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
void dock(DockedIcon& docked) {
    ASSERT_TRUE(docked.tray.isRunning());
    ASSERT_TRUE(test::spinUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
    docked.controller.emplace(&docked.target);
    ASSERT_NE(docked.controller->trayIcon(), nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return docked.tray.dockedIcon().has_value(); }));
}

// The icon takes clicks once it shows in its cell: clicked with that button until its menu opens.
bool openByClicking(DockedIcon& docked, int button) {
    QMenu* menu = docked.controller->menu();
    return test::spinUntil([&] {
        // Clicks just while the menu is closed, since a click on the icon of an open menu closes
        // it again. Each try then waits up to a second for the menu before the next click.
        if (!menu->isVisible()) {
            docked.tray.clickIcon(button);
        }
        return test::spinUntil([&] { return menu->isVisible(); }, std::chrono::seconds(1));
    });
}

// A tray at the bottom edge opens the menu above its icon; the latest items come in while it
// is open, and the whole menu, "Quit Vesk" included, stays on the screen above the icon.
TEST(StatusItemControllerStandaloneTest, AnOpenMenuThatGrowsStaysOnTheScreenAboveABottomTrayX11) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs a display: VESK_TEST_QPA_PLATFORM=xcb under Xvfb";
    }
    DockedIcon docked;
    ASSERT_NO_FATAL_FAILURE(dock(docked));
    test::FakeTrayHost& tray = docked.tray;
    StatusItemController& controller = *docked.controller;
    StatusMenuState state = signedIn();
    controller.menuState = [&] { return state; };
    QMenu* menu = controller.menu();
    ASSERT_TRUE(openByClicking(docked, 3));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    const std::optional<QRect> icon = tray.dockedIcon();
    ASSERT_TRUE(icon.has_value());
    const QRect screen = tray.screenGeometry();
    const QRect opened = tray.geometryOf(menu->winId());
    // Above the pointer on the icon.
    EXPECT_LT(opened.bottom(), icon->center().y());

    // What the fetch the opening started brings, while the menu is open.
    state = signedIn(threeLatest());
    controller.refreshMenu();
    ASSERT_NE(item(*menu, QStringLiteral("Lisbon trip ideas")), nullptr);
    QRect grown;
    // The new size may take a moment to show in what the tray reports, so it is polled. grown
    // keeps the last reading, which the checks below use even if the wait runs out.
    EXPECT_TRUE(test::spinUntil([&] {
        grown = tray.geometryOf(menu->winId());
        return grown.height() > opened.height();
    }));
    EXPECT_TRUE(screen.contains(grown)) << "menu at " << grown.y() << " height " << grown.height();
    // The bottom edge stays where it was, so all the added height goes upwards, away from the
    // icon.
    EXPECT_EQ(grown.bottom(), opened.bottom());
    EXPECT_LE(lastItemBottom(*menu, grown), screen.bottom());
    EXPECT_EQ(menu->actions().constLast()->text(), QStringLiteral("Quit Vesk"));
    menu->hide();
}

// Clicked again and again, as a person opening and closing it does, the icon opens its menu
// at every click that finds it closed, whichever button. A click soon after the one before, on
// the same spot, is a double click to the toolkit, and the tray's widget opened nothing for it.
TEST(StatusItemControllerStandaloneTest, EveryClickOnTheIconOpensItsMenuX11) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs a display: VESK_TEST_QPA_PLATFORM=xcb under Xvfb";
    }
    DockedIcon docked;
    ASSERT_NO_FATAL_FAILURE(dock(docked));
    test::FakeTrayHost& tray = docked.tray;
    docked.controller->menuState = [] { return signedIn(); };
    QMenu* menu = docked.controller->menu();
    // This opening may take several clicks while the icon settles in its cell. After it each step
    // sends a single click, so one that has no effect is not hidden by a retry.
    ASSERT_TRUE(openByClicking(docked, 1));
    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_TRUE(test::spinUntil([&] { return !menu->isVisible(); }));

    enum class Step { click, escape };
    struct Case {
        const char* name;
        Step step;
        bool opens;
    };
    // Every step flips the menu, from closed to open or back, so the wait below cannot succeed on
    // the state left by the step before. The last step closes it, which is where the second
    // button's round has to start.
    const Case cases[] = {
        {"a click", Step::click, true},
        {"Escape", Step::escape, false},
        {"a click right after the one that opened it", Step::click, true},
        {"a click while open", Step::click, false},
        {"a click right after the one that closed it", Step::click, true},
        {"Escape", Step::escape, false},
    };
    for (const int button : {1, 3}) {
        SCOPED_TRACE(button == 1 ? "left button" : "right button");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.step == Step::click) {
                ASSERT_TRUE(tray.clickIcon(button));
            } else {
                QTest::keyClick(menu, Qt::Key_Escape);
            }
            EXPECT_TRUE(
                test::spinUntil([&] { return menu->isVisible() == c.opens; }, std::chrono::seconds(2)));
            if (c.opens) {
                // A menu can count as visible before its window is on the display; the next click
                // or key waits until it really is.
                ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
            }
        }
    }
    menu->hide();
}

// Opened below its point (a tray at the top), the menu grows downwards from where it opened;
// where the room below runs out, it moves up to stay whole.
TEST(StatusItemControllerStandaloneTest, AnOpenMenuThatGrowsKeepsTheEdgeItWasPlacedAgainst) {
    RecordingTarget target;
    StatusItemController controller(&target);
    StatusMenuState state = signedIn();
    controller.menuState = [&] { return state; };
    QMenu* menu = controller.menu();
    const QRect screen = menu->screen()->availableGeometry();
    // Measures the height of the short menu without opening the controller's own, since the third
    // case needs that height to choose its point.
    QMenu scratch;
    populateStatusMenu(scratch, state, &target);
    const int shortHeight = scratch.sizeHint().height();
    // Names the edge that must not move as the menu grows. With onScreen the top has to move up
    // and the bottom ends exactly at the screen's.
    enum class Stays { top, bottom, onScreen };
    struct Case {
        const char* name;
        QPoint at;
        Stays stays;
    };
    // The third point leaves room for the short menu and 4 pixels more. On a screen ending at 599
    // with a short menu of 150 it is 445: the menu fits down to 594, but five more items do not.
    const Case cases[] = {
        {"top edge", screen.topLeft() + QPoint(40, 0), Stays::top},
        {"bottom edge", QPoint(screen.left() + 40, screen.bottom()), Stays::bottom},
        {"just room below", QPoint(screen.left() + 40, screen.bottom() - shortHeight - 4), Stays::onScreen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set back to the short list before popup(), which emits aboutToShow and so rebuilds the
        // menu from this state.
        state = signedIn();
        QCursor::setPos(menu->screen(), c.at);
        menu->popup(c.at);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        const QRect opened = menu->geometry();
        state = signedIn(threeLatest());
        controller.refreshMenu();
        // Read straight after refreshMenu, with no wait: the menu's own geometry must already be
        // updated when that call returns.
        const QRect grown = menu->geometry();
        EXPECT_GT(grown.height(), opened.height());
        EXPECT_TRUE(screen.contains(grown)) << "menu at " << grown.y() << " height " << grown.height();
        EXPECT_EQ(grown.left(), opened.left());
        switch (c.stays) {
        case Stays::top:
            EXPECT_EQ(grown.top(), opened.top());
            break;
        case Stays::bottom:
            EXPECT_EQ(grown.bottom(), opened.bottom());
            break;
        case Stays::onScreen:
            EXPECT_LT(grown.top(), opened.top());
            EXPECT_EQ(grown.bottom(), screen.bottom());
            break;
        }
        menu->hide();
    }
}

// Renders the tray menu into status-menu.png.
//   VESK_TEST_QPA_PLATFORM=xcb VESK_SCREENSHOT_DIR=$PWD/docs/screenshots build/dev/bin/VeskMac_shell_tests
//   --gtest_filter='*StatusMenuScreenshot*'
TEST_F(StatusItemControllerTest, StatusMenuScreenshot) {
    VESK_SCREENSHOT_FOLDER(folder);

    StatusMenuState state = signedIn({{QStringLiteral("r1"), QStringLiteral("How to brew pour-over coffee")},
                                      {QStringLiteral("r2"), QStringLiteral("Lisbon trip ideas")},
                                      {QStringLiteral("r3"), QStringLiteral("Untitled Vesk")}});
    state.readyUpdate = AppVersion{QStringLiteral("1.5"), QStringLiteral("60")};
    // Has to be set before popup(), as the opening fills the menu from it. The dot on the icon is
    // switched by its own call.
    controller.menuState = [&] { return state; };
    controller.setShowsUpdateDot(true);
    QMenu* menu = controller.menu();
    menu->popup(QPoint(40, 40));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    EXPECT_NE(item(*menu, QStringLiteral("Lisbon trip ideas")), nullptr);
    ASSERT_TRUE(menu->grab().toImage().save(folder + QStringLiteral("/status-menu.png")));
    menu->hide();
    ASSERT_TRUE(
        controller.image()->pixmap.scaled(44, 44).save(folder + QStringLiteral("/status-icon-update.png")));
}

} // namespace
} // namespace vesk
