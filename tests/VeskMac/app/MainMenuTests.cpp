/*
 * Checks the program's menu bar from its items to their effect. The menu tests build the bar over
 * a target that only records commands; the delegate tests run the whole program object with
 * recording components, sign in where needed, and choose items from the bar or send the messages a
 * second launch would send. The rest covers the dialog for a new list and draws screenshots. Tests
 * that need a real X server skip themselves on other platforms. A delegate test has to launch the
 * delegate before it can look at its components, which are made then.
 */
#include "VeskMac/app/AppDelegate.h"
#include "VeskMac/app/NewListDialog.h"
#include "VeskMac/app/VeskMenuActions.h"
#include "VeskMac/app/WindowMenu.h"
#include "VeskMac/library/LibraryWebContent.h"
#include "VeskMac/library/LibraryWebsiteData.h"
#include "VeskMac/library/LibraryWindowController.h"
#include "VeskMac/library/WebAuthBridge.h"
#include "VeskMac/shell/StatusItemController.h"
#include "VeskMac/shell/UpdateDriver.h"
#include "VeskMac/signin/CallbackHandoff.h"
#include "platform/webauth/SingleInstanceChannel.h"
#include "tests/VeskMac/FakeTrayHost.h"
#include "tests/VeskMac/XInput.h"
#include "tests/VeskMac/app/AppTestSupport.h"
#include "tests/VeskMac/app/RecordingMenuTarget.h"
#include "tests/VeskMac/library/PageHostWatch.h"
#include "tests/platform/webauth/WebauthTestSupport.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/RunTask.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using RecordingTarget = test::RecordingMenuTarget;

// The name does double duty: after "menu." it is the item's object name, and it is also the
// command that the target must record.
struct ItemCase {
    const char* name;
    const char* title;
    QKeySequence key;
};

// A key with Control, and with further modifiers if given: ctrl(Qt::Key_N, Qt::ShiftModifier) is
// Ctrl+Shift+N.
QKeySequence ctrl(int key, Qt::KeyboardModifiers extra = {}) {
    return QKeySequence(QKeyCombination(Qt::ControlModifier | extra, Qt::Key(key)));
}

TEST(MainMenuTest, EveryItemHasItsTitleShortcutAndCommand) {
    const ItemCase items[] = {
        {"showAbout", "About Vesk", {}},
        {"checkForUpdates", "Check for Updates…", {}},
        {"showSettings", "Settings…", ctrl(Qt::Key_Comma)},
        {"newVeskFromClipboard", "New Vesk from Clipboard", ctrl(Qt::Key_N)},
        {"newVeskFromFile", "New Vesk from File…", ctrl(Qt::Key_O)},
        {"newList", "New List…", ctrl(Qt::Key_N, Qt::ShiftModifier)},
        {"importGoogleMapsList", "Import Google Maps List…", {}},
        {"showRecents", "Recents", ctrl(Qt::Key_1)},
        {"showMap", "Map", ctrl(Qt::Key_2)},
        {"showUpcoming", "Upcoming", ctrl(Qt::Key_3)},
        {"reloadLibrary", "Reload", ctrl(Qt::Key_R)},
        {"openVeskWindow", "Vesk", ctrl(Qt::Key_0)},
        {"showHowToSave", "Ways to Save", {}},
        {"contactSupport", "Contact Support", {}},
    };
    QMenuBar bar;
    RecordingTarget target;
    // The last argument says whether the bar offers the update check; with false the item
    // "checkForUpdates" is missing, as the next test shows.
    MainMenu::build(bar, target, true);
    QStringList menus;
    for (QAction* top : bar.actions()) {
        menus << top->text();
    }
    EXPECT_EQ(menus, (QStringList{QStringLiteral("Vesk"), QStringLiteral("File"), QStringLiteral("Edit"),
                                  QStringLiteral("View"), QStringLiteral("Window"), QStringLiteral("Help")}));
    for (const auto& item : items) {
        SCOPED_TRACE(item.name);
        QAction* action = MainMenu::action(bar, QStringLiteral("menu.") + QLatin1String(item.name));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), QString::fromUtf8(item.title));
        EXPECT_EQ(action->shortcut(), item.key);
        // Our own commands are always there to be chosen.
        EXPECT_TRUE(action->isEnabled());
        target.sent.clear();
        action->trigger();
        // The whole record is compared, so a trigger that sent its command twice, or a second one
        // with it, fails here.
        EXPECT_EQ(target.sent, QStringList{QLatin1String(item.name)});
    }
    // The four commands of the tray menu are not in the bar.
    for (const char* trayOnly : {"restartToUpdate", "toggleShelf", "signIn", "openLatestVesk"}) {
        EXPECT_EQ(MainMenu::action(bar, QStringLiteral("menu.") + QLatin1String(trayOnly)), nullptr)
            << trayOnly;
    }
    // Edit is the standard set, acting on the focused widget.
    for (const char* edit : {"undo", "redo", "cut", "copy", "paste", "selectAll"}) {
        EXPECT_NE(MainMenu::action(bar, QStringLiteral("menu.") + QLatin1String(edit)), nullptr) << edit;
    }
}

TEST(MainMenuTest, ABuildOutsideDirectDistributionHasNoUpdateCheck) {
    QMenuBar bar;
    RecordingTarget target;
    MainMenu::build(bar, target, false);
    EXPECT_EQ(MainMenu::action(bar, QStringLiteral("menu.checkForUpdates")), nullptr);
    QMenu* app = bar.findChild<QMenu*>(QStringLiteral("menu.vesk"));
    ASSERT_NE(app, nullptr);
    ASSERT_GE(app->actions().size(), 2);
    // About is followed by the separator at once: leaving out the update item must not move
    // anything else into its place.
    EXPECT_TRUE(app->actions().at(1)->isSeparator());
}

TEST(MainMenuTest, WindowCommandsFollowWhetherAWindowIsActive) {
    QMenuBar bar;
    RecordingTarget target;
    MainMenu::build(bar, target, true);
    QMenu* window = bar.findChild<QMenu*>(QStringLiteral("menu.window"));
    ASSERT_NE(window, nullptr);
    QAction* minimize = MainMenu::action(bar, QStringLiteral("menu.performMiniaturize"));
    QAction* close = MainMenu::action(bar, QStringLiteral("menu.performClose"));
    ASSERT_NE(minimize, nullptr);
    ASSERT_NE(close, nullptr);
    QWidget active;
    active.show();
    QApplication::setActiveWindow(&active);
    // The items are brought up to date when their menu is about to open, so the test sends that
    // signal itself instead of opening the menu.
    Q_EMIT window->aboutToShow();
    // Compared with what Qt reports and not with true, so that it holds whether or not the
    // platform made the window active.
    EXPECT_EQ(minimize->isEnabled(), QApplication::activeWindow() != nullptr);
    active.hide();
    QApplication::setActiveWindow(nullptr);
    Q_EMIT window->aboutToShow();
    // The File menu gets the signal as well, so that Close is up to date whichever of the two
    // menus refreshes it.
    Q_EMIT bar.findChild<QMenu*>(QStringLiteral("menu.file"))->aboutToShow();
    EXPECT_FALSE(minimize->isEnabled());
    EXPECT_FALSE(close->isEnabled());
}

TEST(MainMenuTest, TheVeskMenuHoldsNothingThisDesktopCannotDo) {
    QMenuBar bar;
    RecordingTarget target;
    MainMenu::build(bar, target, true);
    // Services and hiding or showing other programs do not exist here.
    for (const char* absent : {"services", "hideOtherApplications", "unhideAllApplications"}) {
        EXPECT_EQ(MainMenu::action(bar, QStringLiteral("menu.") + QLatin1String(absent)), nullptr) << absent;
    }
    QMenu* app = bar.findChild<QMenu*>(QStringLiteral("menu.vesk"));
    ASSERT_NE(app, nullptr);
    // The menu is written out in order with "-" for a separator, so an item too many, a missing
    // one and a doubled separator all show in one comparison.
    QStringList shown;
    for (QAction* item : app->actions()) {
        shown << (item->isSeparator() ? QStringLiteral("-") : item->objectName());
        EXPECT_TRUE(item->isSeparator() || item->isEnabled()) << item->objectName().toStdString();
    }
    EXPECT_EQ(shown, (QStringList{QStringLiteral("menu.showAbout"), QStringLiteral("menu.checkForUpdates"),
                                  QStringLiteral("-"), QStringLiteral("menu.showSettings"),
                                  QStringLiteral("-"), QStringLiteral("menu.hide"), QStringLiteral("-"),
                                  QStringLiteral("menu.terminate")}));
}

// No desktop here lists a program's windows for it: the Window menu ends with the program's
// own, the one in front checked, and choosing one brings it forward, from minimized too. Chosen
// with clicks, as the window manager (when one runs) takes a request to activate a window only
// from a program the user just gave input to.
TEST(MainMenuTest, TheWindowMenuListsTheProgramsWindowsAndBringsOneForwardX11) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs a display: VESK_TEST_QPA_PLATFORM=xcb under Xvfb";
    }
    test::XInput input;
    ASSERT_TRUE(input.isUsable());
    QMenuBar built;
    RecordingTarget target;
    MainMenu::build(built, target, true);
    QMenu* menu = built.findChild<QMenu*>(QStringLiteral("menu.window"));
    ASSERT_NE(menu, nullptr);
    // The listed windows' titles as the menu opens, "[x]" by the checked one.
    const auto listed = [menu] {
        Q_EMIT menu->aboutToShow();
        QStringList titles;
        for (QAction* item : menu->actions()) {
            // The prefix ends with a dot, which keeps fixed items such as "menu.openVeskWindow"
            // out.
            if (item->objectName().startsWith(QLatin1String("menu.window."))) {
                titles << item->text() + (item->isChecked() ? QStringLiteral(" [x]") : QString());
            }
        }
        return titles;
    };
    EXPECT_TRUE(listed().isEmpty());
    // With no window to list, the menu ends with its own last item and no separator is left behind
    // it.
    EXPECT_EQ(menu->actions().constLast()->objectName(), QStringLiteral("menu.openVeskWindow"));

    // The object name matters: the menu names the item for a window after it, so "settings"
    // becomes "menu.window.settings".
    const auto window = [](const char* name, const char* title, QPoint at, Qt::WindowFlags flags = {}) {
        auto made = std::make_unique<QWidget>(nullptr, flags);
        made->setObjectName(QLatin1String(name));
        made->setWindowTitle(QString::fromUtf8(title));
        made->setGeometry(QRect(at, QSize(360, 240)));
        return made;
    };
    const auto library = window("library", "Recents", {40, 60});
    auto* layout = new QVBoxLayout(library.get());
    layout->addStretch();
    QMenuBar* bar = MainMenu::install(built, *library);
    const auto settings = window("settings", "Settings", {460, 60});
    const auto dialog = window("newList", "New List", {40, 420}, Qt::Dialog);
    // Not listed: a window not shown, the shelf's panel, one outside the window manager.
    const auto hidden = window("hidden", "Hidden", {460, 420});
    const auto shelf = window("shelf", "Vesk shelf", {880, 60}, Qt::Tool | Qt::FramelessWindowHint);
    const auto bypassing = window("bypassing", "Bypassing", {880, 420}, Qt::BypassWindowManagerHint);
    for (QWidget* shown : {library.get(), settings.get(), dialog.get(), shelf.get(), bypassing.get()}) {
        shown->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown)) << shown->objectName().toStdString();
    }
    input.click(library->mapToGlobal(library->rect().center()));
    library->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(library.get()));
    // Sorted by title, not by when they were made: the dialog came last and "New List" is first.
    // The check follows the active window.
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("New List"), QStringLiteral("Recents [x]"),
                                     QStringLiteral("Settings")}));
    // Each opening lists the windows anew, once.
    EXPECT_EQ(listed().size(), 3);

    settings->showMinimized();
    ASSERT_TRUE(test::spinUntil([&] { return settings->isMinimized(); }));
    // Window ▸ Settings, from the library window's bar.
    input.click(bar->mapToGlobal(bar->actionGeometry(menu->menuAction()).center()));
    ASSERT_TRUE(test::spinUntil([&] { return menu->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    // Looked up only now that the menu is open, because each opening lists the windows anew and an
    // item from an earlier one may be gone.
    QAction* item = MainMenu::action(built, QStringLiteral("menu.window.settings"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(menu->actions().contains(item));
    input.click(menu->mapToGlobal(menu->actionGeometry(item).center()));
    EXPECT_TRUE(test::spinUntil([&] { return !settings->isMinimized() && settings->isActiveWindow(); }));
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("New List"), QStringLiteral("Recents"),
                                     QStringLiteral("Settings [x]")}));

    // While a window of another process has the keyboard (the library's page), the program's
    // window that had it last keeps the check.
    QApplication::setActiveWindow(nullptr);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("New List"), QStringLiteral("Recents"),
                                     QStringLiteral("Settings [x]")}));

    // A window hidden after it was listed drops out at the next opening, and the check stays where
    // it was.
    dialog->hide();
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("Recents"), QStringLiteral("Settings [x]")}));
}

// Runs an AppDelegate with components that record what they are asked to do. The delegate owns the
// components; the raw pointer is the tests' view of them, set by the factory at launch and null
// until then. Each test makes the delegate itself, since the harness flag and the factory differ
// between tests.
class DelegateTest : public ::testing::Test {
protected:
    std::unique_ptr<AppDelegate> makeDelegate(bool underTest = false) {
        return std::make_unique<AppDelegate>(
            [this]() -> std::unique_ptr<AppComponents> {
                auto made = std::make_unique<test::RecordingComponents>();
                components = made.get();
                return made;
            },
            underTest);
    }
    ~DelegateTest() override {
        // A passive delegate does not call the factory, so there may be nothing to finish.
        if (components) {
            components->finishStreams();
        }
        // Ending the streams wakes whatever waits on them, and that work runs from the event queue
        // while the delegate still lives. Several rounds are made because one event can post the
        // next.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        delegate.reset();
        // Deleting the delegate can post events too; they are handled here, before the fixture
        // itself is gone.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    test::RecordingComponents* components = nullptr;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(DelegateTest, CommandsBeforeLaunchOrUnderTheHarnessDoNothing) {
    // With true the launch below changes nothing: the factory is not called, so components is
    // still null at the end.
    delegate = makeDelegate(true);
    delegate->newList();
    delegate->showRecents();
    delegate->openLatestVesk(QStringLiteral("x"));
    delegate->openURLs({QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))});
    delegate->applicationDidFinishLaunching();
    // Passive: no model, no menu; the opened file stays where it was put.
    EXPECT_EQ(delegate->model(), nullptr);
    EXPECT_EQ(delegate->mainMenu(), nullptr);
    EXPECT_EQ(delegate->pendingFileURLs().size(), 1);
    EXPECT_EQ(components, nullptr);
}

TEST_F(DelegateTest, FilesOpenedDuringLaunchAreSavedOnceAfterIt) {
    delegate = makeDelegate();
    // Opened before the launch, the files wait; after it the two go to the pipeline in one call,
    // as if dropped on the dock, and the https address is left out.
    delegate->openURLs({QUrl::fromLocalFile(QStringLiteral("/tmp/a.png")),
                        QUrl(QStringLiteral("https://x.example/")),
                        QUrl::fromLocalFile(QStringLiteral("/tmp/b.pdf"))});
    delegate->applicationDidFinishLaunching();
    ASSERT_NE(components, nullptr);
    ASSERT_EQ(components->pipeline->processedFiles.size(), 1);
    EXPECT_EQ(components->pipeline->processedFiles[0],
              (QStringList{QStringLiteral("/tmp/a.png"), QStringLiteral("/tmp/b.pdf")}));
    EXPECT_EQ(components->pipeline->surfaces, QList<DropSurface>{DropSurface::dock});
    EXPECT_TRUE(delegate->pendingFileURLs().isEmpty());
    // A second launch-finished event processes nothing again.
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(components->pipeline->processedFiles.size(), 1);
    ASSERT_NE(delegate->mainMenu(), nullptr);
    // The menu reaches the model: "Recents" while signed out opens the sign-in window.
    MainMenu::action(*delegate->mainMenu(), QStringLiteral("menu.showRecents"))->trigger();
    EXPECT_TRUE(components->log.contains(QStringLiteral("sign-in shown")));
}

// Without a menu bar of the desktop's own, the bar's shortcuts work in any window of the program.
TEST_F(DelegateTest, TheMenusShortcutsWorkInAnyWindow) {
    delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    // The launch itself shows the sign-in window while signed out. That entry must be in the log
    // before the log is cleared, or it would pass for the effect of the shortcut.
    ASSERT_TRUE(test::spinUntil([&] { return components->log.contains(QStringLiteral("sign-in shown")); }));
    QWidget window;
    auto* field = new QLineEdit(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    field->setFocus();
    components->log.clear();
    QTest::keyClick(field, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    // "New List…" while signed out: the sign-in window.
    EXPECT_TRUE(components->log.contains(QStringLiteral("sign-in shown")));
    // Empty, as the key went to the menu and was not typed into the field.
    EXPECT_TRUE(field->text().isEmpty());
}

// Picks an item as a person does: opens its menu from the bar and presses Return on it.
// False when the bar does not hold the item or the menu did not close on it.
bool chooseFromBar(QMenuBar& bar, QAction* item) {
    QMenu* menu = nullptr;
    for (QAction* top : bar.actions()) {
        if (top->menu() && top->menu()->actions().contains(item)) {
            menu = top->menu();
        }
    }
    // An item that is null or belongs to another bar is in none of the menus and ends here, as
    // does a bar that is hidden.
    if (!menu || !bar.isVisible()) {
        return false;
    }
    // Making the menu's action the active one opens its popup, and the item can take Return only
    // once the popup is on the screen.
    bar.setActiveAction(menu->menuAction());
    if (!QTest::qWaitForWindowExposed(menu)) {
        return false;
    }
    menu->setActiveAction(item);
    QTest::keyClick(menu, Qt::Key_Return);
    QCoreApplication::processEvents();
    return !menu->isVisible();
}

// Counts the checks asked for and does nothing else, so neither handler is called. The count is
// shared because the program owns the driver, and the test reads the number without holding the
// driver.
class CountingUpdateDriver final : public UpdateDriving {
public:
    explicit CountingUpdateDriver(std::shared_ptr<int> checks) : m_checks(std::move(checks)) {}
    void start(ReadyHandler, FailureHandler) override {}
    void checkForUpdates() override { ++*m_checks; }

private:
    std::shared_ptr<int> m_checks;
};

// The library window shows the program's menu bar, and every item of it does its work when
// chosen from there, the ones without a shortcut ("About Vesk", "Import Google Maps List…")
// included.
TEST_F(DelegateTest, EveryItemWorksWhenChosenFromTheLibraryWindowsMenuBar) {
    auto checks = std::make_shared<int>(0);
    // makeDelegate gives no way to set the driver, so the factory is written out. The driver has
    // to be in place before the components are handed to the delegate.
    delegate = std::make_unique<AppDelegate>(
        [this, checks]() -> std::unique_ptr<AppComponents> {
            auto made = std::make_unique<test::RecordingComponents>();
            made->driver = [checks] { return std::make_unique<CountingUpdateDriver>(checks); };
            components = made.get();
            return made;
        },
        false);
    delegate->applicationDidFinishLaunching();
    AppModel& model = *delegate->model();
    // The order counts: the stored session is looked for first, then the sign-in arrives, then its
    // user. The library window comes out of this in its own time, so it is waited for.
    test::runTask(model.session().waitUntilRestored());
    components->signIn(model, QStringLiteral("u1"));
    components->deliverUser(test::makeUser(QStringLiteral("u1"), 5));
    ASSERT_TRUE(test::spinUntil([&] { return components->library != nullptr; }));
    QWidget* window = components->library->window();
    // The Edit items act on the widget with the focus, so the window is given a text field for
    // them.
    auto* field = new QLineEdit(window);
    window->layout()->addWidget(field);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QApplication::setActiveWindow(window);
    field->setFocus();
    auto* bar = window->findChild<QMenuBar*>(QStringLiteral("library.menuBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    // The same items as the program's one bar, not copies of them.
    EXPECT_EQ(MainMenu::action(*bar, QStringLiteral("menu.newList")),
              MainMenu::action(*delegate->mainMenu(), QStringLiteral("menu.newList")));
    // What the components answer with when "New Vesk from File…" asks for files, in place of a
    // dialog.
    components->chosenFiles = {QUrl::fromLocalFile(QStringLiteral("/tmp/chosen.png"))};

    struct Case {
        const char* item;
        std::function<bool()> done;
    };
    const auto logged = [this](const char* event) {
        return [this, event] { return components->log.contains(QString::fromUtf8(event)); };
    };
    // The cases run in this order and lean on each other. The field starts with "Lisbon":
    // selectAll marks it, copy takes it, cut empties the field, paste fills it, undo empties it
    // and redo fills it again. The ones that minimize or close the window come last, after the
    // zoom.
    const Case cases[] = {
        {"showAbout", logged("about shown")},
        {"checkForUpdates", [&] { return *checks == 1; }},
        {"showSettings", logged("settings shown")},
        {"newVeskFromClipboard",
         [&] { return components->pipeline->surfaces == QList<DropSurface>{DropSurface::window}; }},
        {"newVeskFromFile",
         [&] {
             return components->pipeline->processedFiles ==
                    QList<QStringList>{QStringList{QStringLiteral("/tmp/chosen.png")}};
         }},
        {"newList", logged("new list dialog")},
        {"importGoogleMapsList", logged("import shown")},
        {"showRecents", logged("library shown recents")},
        {"showMap", logged("library shown map")},
        {"showUpcoming", logged("library shown upcoming")},
        {"reloadLibrary", logged("library reloaded")},
        {"openVeskWindow", logged("library shown none")},
        {"showHowToSave", logged("ways-to-save shown")},
        {"contactSupport",
         [&] { return components->opened.size() == 1 && components->opened[0].scheme() == u"mailto"; }},
        // Edit acts on the field that has focus.
        {"selectAll", [&] { return field->selectedText() == QStringLiteral("Lisbon"); }},
        {"copy", [&] { return QGuiApplication::clipboard()->text() == QStringLiteral("Lisbon"); }},
        {"cut", [&] { return field->text().isEmpty(); }},
        {"paste", [&] { return field->text() == QStringLiteral("Lisbon"); }},
        {"undo", [&] { return field->text().isEmpty(); }},
        {"redo", [&] { return field->text() == QStringLiteral("Lisbon"); }},
        {"performZoom", [&] { return window->isMaximized(); }},
        {"performMiniaturize", [&] { return window->isMinimized(); }},
        {"hide", [&] { return window->isMinimized(); }},
        {"performClose", [&] { return !window->isVisible(); }},
    };
    field->setText(QStringLiteral("Lisbon"));
    QGuiApplication::clipboard()->clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // Only the log is cleared. The pipeline, the counter and the opened addresses are not, and
        // their cases compare the full record, as each is used once.
        components->log.clear();
        // After a minimize, hide or close the window has to come back, since the menu is opened
        // from its bar and must reach the screen.
        if (!window->isVisible() || window->isMinimized()) {
            window->showNormal();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        }
        QApplication::setActiveWindow(window);
        field->setFocus();
        QAction* action = MainMenu::action(*bar, QStringLiteral("menu.") + QLatin1String(c.item));
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(action->isEnabled());
        ASSERT_TRUE(chooseFromBar(*bar, action));
        EXPECT_TRUE(test::spinUntil(c.done, std::chrono::seconds(5)));
    }
    // What does not exist on this desktop is not in the bar at all.
    for (const char* absent : {"services", "hideOtherApplications", "unhideAllApplications"}) {
        EXPECT_EQ(MainMenu::action(*bar, QStringLiteral("menu.") + QLatin1String(absent)), nullptr) << absent;
    }

    // Quit ends the program's event loop.
    window->showNormal();
    // The last case closed the window, and its bar must be on the screen for Quit to be chosen
    // from it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QApplication::setActiveWindow(window);
    QAction* quit = MainMenu::action(*bar, QStringLiteral("menu.terminate"));
    ASSERT_NE(quit, nullptr);
    bool chosen = false;
    // Queued, so that the choice is made inside exec; chosen tells a quit from the menu apart from
    // a loop that ended for another reason.
    QTimer::singleShot(0, bar, [&] { chosen = chooseFromBar(*bar, quit); });
    QTimer guard;
    guard.setSingleShot(true);
    // Ends a loop that Quit did not end, with 2 instead of 0, after 10 seconds.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    guard.start(std::chrono::seconds(10));
    EXPECT_EQ(QApplication::exec(), 0);
    guard.stop();
    EXPECT_TRUE(chosen);
    window->hide();
}

// Started again, the program brings its window back unless one of its windows shows; the
// tray icon, where a tray hosts it, is not such a window.
TEST_F(DelegateTest, StartedAgainItComesBackUnlessAWindowShowsWithATrayX11) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs a display: VESK_TEST_QPA_PLATFORM=xcb under Xvfb";
    }
    // The tray has to run before the icon is made, so that the icon finds a host to show it.
    test::FakeTrayHost tray;
    ASSERT_TRUE(tray.isRunning());
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(test::spinUntil([&] { return components->log.contains(QStringLiteral("sign-in shown")); }));
    StatusItemController icon(nullptr);
    ASSERT_NE(icon.trayIcon(), nullptr);
    // The icon is shown in a top-level widget of its own, as the tray asks for.
    const auto trayWindow = [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget->objectName() == QLatin1String("QSystemTrayIconSys")) {
                return true;
            }
        }
        return false;
    };
    // Without this wait the first case would prove nothing, since a tray icon not yet shown could
    // not be mistaken for a window.
    ASSERT_TRUE(test::spinUntil(trayWindow));

    struct Case {
        const char* name;
        bool windowShows;
        bool comesBack;
    };
    // With a window showing, a second start leaves everything as it is; with the icon alone, the
    // sign-in window is brought back, as nobody is signed in.
    const Case cases[] = {
        {"only the tray icon", false, true},
        {"a window of the program showing", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one round only, so the window of one case cannot count in the next.
        QWidget window;
        if (c.windowShows) {
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        }
        components->log.clear();
        delegate->handleMessage(QStringLiteral("reopen"));
        EXPECT_EQ(components->log.contains(QStringLiteral("sign-in shown")), c.comesBack);
    }
}

TEST(SecondLaunchMessageTest, ArgumentsBecomeOneMessage) {
    // Arguments that hold no file come down to "reopen", a callback and a web address included, so
    // nothing of a callback's query is passed on in this message.
    EXPECT_EQ(AppDelegate::messageFor({}, QStringLiteral("/home/u")), QStringLiteral("reopen"));
    EXPECT_EQ(AppDelegate::messageFor({QStringLiteral("vesk-mac-auth://callback?code=c")},
                                      QStringLiteral("/home/u")),
              QStringLiteral("reopen"));
    // The relative name is taken from the second launch's folder, as the running program may have
    // another: "a b.png" comes out under /home/u with %20 for its space. That encoding leaves
    // plain spaces free to part the files in the message.
    EXPECT_EQ(AppDelegate::messageFor({QStringLiteral("a b.png"), QStringLiteral("/tmp/c.pdf")},
                                      QStringLiteral("/home/u")),
              QStringLiteral("open file:///home/u/a%20b.png file:///tmp/c.pdf"));
    EXPECT_EQ(AppDelegate::messageFor({QStringLiteral("https://x.example/")}, QStringLiteral("/home/u")),
              QStringLiteral("reopen"));
}

TEST_F(DelegateTest, MessagesThatAreNotAbsoluteFileURLsOpenNothing) {
    delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    // Each of these fails in its own way: a relative path, a web address, a file address without
    // an absolute path, a word that only begins like the command, a callback and an empty message.
    for (const char* message : {"open relative.png", "open https://x.example/a.png", "open file:relative",
                                "opened", "vesk-mac-auth://callback?code=c", ""}) {
        delegate->handleMessage(QString::fromLatin1(message));
    }
    EXPECT_TRUE(components->pipeline->processedFiles.isEmpty());
}

// A second launch of the built program hands its file, its callback and a plain reopen to
// the running one over the channel.
TEST_F(DelegateTest, ASecondLaunchHandsItsFileAndCallbackToTheRunningProgram) {
    test::TemporaryRuntimeDir runtime;
    QTemporaryDir folder;
    // The name holds a space to take the encoding through the whole trip, from the argument to the
    // message and back to a path.
    const QString file = folder.path() + QStringLiteral("/dropped photo.png");
    {
        QFile made(file);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }
    // The channel listens before the delegate launches and before a second program starts; that
    // program finds the running one by the shared channel name.
    SingleInstanceChannel channel(CallbackHandoff::channelName());
    ASSERT_EQ(test::runTask(channel.listen()), SingleInstanceChannel::ListenResult::listening);
    delegate = makeDelegate();
    delegate->attachChannel(&channel);
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(test::spinUntil([&] { return components->log.contains(QStringLiteral("sign-in shown")); }));
    // Notes each message as it arrives, next to the delegate's own handling, so the callback can
    // be checked though it opens no file.
    QStringList received;
    QObject::connect(&channel, &SingleInstanceChannel::messageReceived, &channel,
                     [&](const QString& message) { received << message; });

    // Runs the built program and returns its exit code, or -1 if it did not start and -2 if it
    // crashed. Waiting for its end with a blocking call would keep this process from answering and
    // hold both up.
    const auto launch = [](const QStringList& arguments, const QString& workingDirectory) {
        QProcess second;
        second.setWorkingDirectory(workingDirectory);
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(QStringLiteral(VESK_MAC_EXECUTABLE), arguments);
        if (!second.waitForStarted(10000)) {
            return -1;
        }
        // The running program answers while this test's loop runs.
        test::spinUntil([&] { return second.state() == QProcess::NotRunning; }, std::chrono::seconds(15));
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -2;
    };

    EXPECT_EQ(launch({QStringLiteral("dropped photo.png")}, folder.path()), 0);
    // The second program can be done before the file has reached the pipeline here, so this is
    // waited for.
    ASSERT_TRUE(test::spinUntil([&] { return components->pipeline->processedFiles.size() == 1; }));
    EXPECT_EQ(components->pipeline->processedFiles[0], QStringList{file});
    EXPECT_EQ(components->pipeline->surfaces, QList<DropSurface>{DropSurface::dock});

    EXPECT_EQ(launch({QStringLiteral("vesk-mac-auth://callback?state=s&code=SECRET")}, folder.path()), 0);
    // Two messages by now: the file first, the callback second. The callback arrives whole, with
    // its query, where messageFor would give "reopen" for the same argument.
    ASSERT_TRUE(test::spinUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received.last(), QStringLiteral("vesk-mac-auth://callback?state=s&code=SECRET"));
    // A callback opens no file.
    EXPECT_EQ(components->pipeline->processedFiles.size(), 1);

    // Started again with nothing: with no window showing, the sign-in window comes back.
    components->log.clear();
    EXPECT_EQ(launch({}, folder.path()), 0);
    ASSERT_TRUE(test::spinUntil([&] { return components->log.contains(QStringLiteral("sign-in shown")); }));
}

TEST(NewListDialogTest, OffersANameFieldAndCreateAsTheDefault) {
    NewListDialog dialog;
    EXPECT_EQ(dialog.nameField()->placeholderText(), QStringLiteral("Name"));
    EXPECT_EQ(dialog.nameField()->size(), QSize(260, 24));
    EXPECT_TRUE(dialog.createButton()->isDefault());
    EXPECT_EQ(dialog.createButton()->text(), QStringLiteral("Create List"));
    EXPECT_EQ(dialog.cancelButton()->text(), QStringLiteral("Cancel"));
    dialog.nameField()->setText(QStringLiteral("Tokyo"));
    // No loop runs here: the click ends the dialog directly and sets its result.
    dialog.createButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // A dialog of its own, as the first one already holds a result.
    NewListDialog cancelled;
    cancelled.cancelButton()->click();
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

// Opened without a loop of its own: the answer comes once, when a button ends it, and the
// dialog goes with it.
TEST(NewListDialogTest, OpenAnswersOnceWhenEndedAndGoes) {
    struct Case {
        const char* name;
        bool create;
        std::optional<QString> answer;
    };
    const Case cases[] = {
        {"create", true, QStringLiteral("Tokyo")},
        {"cancel", false, std::nullopt},
    };
    for (const Case& c : cases) {
        QList<std::optional<QString>> answers;
        // The dialog deletes itself, so it is held by a QPointer, which turns null when that
        // happens instead of dangling.
        QPointer<NewListDialog> dialog =
            NewListDialog::open([&answers](const std::optional<QString>& name) { answers.append(name); });
        ASSERT_TRUE(dialog) << c.name;
        EXPECT_TRUE(dialog->isVisible()) << c.name;
        EXPECT_TRUE(answers.isEmpty()) << c.name;
        // Typed in both cases, so the cancel case shows that the name is dropped and the answer is
        // empty.
        dialog->nameField()->setText(QStringLiteral("Tokyo"));
        (c.create ? dialog->createButton() : dialog->cancelButton())->click();
        // The answer is there as soon as the click returns, while the dialog goes later in the
        // event loop. The count is checked again after that, since its end must not answer a
        // second time.
        EXPECT_EQ(answers, QList<std::optional<QString>>{c.answer}) << c.name;
        EXPECT_TRUE(test::spinUntil([&] { return dialog.isNull(); })) << c.name;
        EXPECT_EQ(answers.size(), 1) << c.name;
    }
}

// Takes the folder from VESK_SCREENSHOT_DIR and makes it if needed. Without the variable the
// pictures go to the scratch folder, which is removed with the QTemporaryDir, so the caller must
// keep that object until it has saved.
QString screenshotFolder(QTemporaryDir& scratch) {
    const QByteArray target = qgetenv("VESK_SCREENSHOT_DIR");
    const QString folder = target.isEmpty() ? scratch.path() : QString::fromLocal8Bit(target);
    QDir().mkpath(folder);
    return folder;
}

// Renders under Xvfb into docs/screenshots when VESK_SCREENSHOT_DIR names it:
//   VESK_TEST_QPA_PLATFORM=xcb VESK_SCREENSHOT_DIR=$PWD/docs/screenshots bash tools/with-test-services.sh
//     build/dev/bin/VeskMac_app_tests --gtest_filter='*Screenshot*'
TEST(MainMenuScreenshot, MenuBarWithTheFileMenuOpen) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs a display: VESK_TEST_QPA_PLATFORM=xcb under Xvfb";
    }
    QTemporaryDir scratch;
    const QString folder = screenshotFolder(scratch);
    RecordingTarget target;
    QWidget window;
    window.setWindowTitle(QStringLiteral("Vesk"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QMenuBar(&window);
    MainMenu::build(*bar, target, true);
    layout->setMenuBar(bar);
    layout->addStretch();
    window.resize(560, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QMenu* file = bar->findChild<QMenu*>(QStringLiteral("menu.file"));
    ASSERT_NE(file, nullptr);
    bar->setActiveAction(file->menuAction());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    // The open menu is a window of its own and is not part of window.grab(), so both are drawn
    // onto one canvas, the menu at its place relative to the window. What reaches beyond the
    // window's size is cut off. The fill comes first, as a new QImage holds undefined pixels.
    QImage canvas(window.size(), QImage::Format_ARGB32);
    canvas.fill(window.palette().window().color());
    QPainter painter(&canvas);
    painter.drawPixmap(0, 0, window.grab());
    painter.drawPixmap(window.mapFromGlobal(file->pos()), file->grab());
    painter.end();
    EXPECT_TRUE(canvas.save(folder + QStringLiteral("/menu.png")));
    file->hide();
}

// The library window as it opens, with the program's menu bar and its File menu open.
TEST(MainMenuScreenshot, LibraryWindowWithItsMenuBar) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs a display: VESK_TEST_QPA_PLATFORM=xcb under Xvfb";
    }
    QTemporaryDir scratch;
    const QString folder = screenshotFolder(scratch);
    test::TemporaryXdgHome home;
    test::FakeHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.on("GET", QStringLiteral("/my"),
              test::FakeHttpReply::with(200, "<!doctype html><title>Recents</title><body></body>",
                                        {{"Content-Type", "text/html; charset=utf-8"}}));
    const Url origin = *Url::parse(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    LibraryPageProcess process;
    process.setHostEnvironment(test::pageHostEnvironment());
    const test::PageHostWatch pageHosts(process);
    {
        auto bridge = std::make_shared<WebAuthBridge>(
            origin, []() -> QCoro::Task<std::optional<AuthSession>> { co_return std::nullopt; });
        // The controller lives in this block only, so its page is on the way out before the stored
        // site data is removed below.
        LibraryWindowController controller(
            std::make_unique<LibraryWebContent>(process, origin, std::nullopt, bridge, QStringLiteral("1"),
                                                [](const QUrl&) {}),
            Preferences::atPath(home.config() + QStringLiteral("/prefs.json")), [] {});
        RecordingTarget target;
        QMenuBar built;
        MainMenu::build(built, target, true);
        QMenuBar* bar = MainMenu::install(built, *controller.window());
        controller.window()->resize(1120, 740);
        controller.show(LibraryRoute::recents());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
        ASSERT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->mapTo(controller.window(), QPoint(0, 0)), QPoint(0, 0));
        // The menus belong to the built bar; the window's bar shows them. The one opened lies
        // over the page, so the sidebar stays in view.
        QMenu* help = built.findChild<QMenu*>(QStringLiteral("menu.help"));
        ASSERT_NE(help, nullptr);
        bar->setActiveAction(help->menuAction());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
        QWidget* window = controller.window();
        QImage canvas(window->size(), QImage::Format_ARGB32);
        canvas.fill(window->palette().window().color());
        QPainter painter(&canvas);
        painter.drawPixmap(0, 0, window->grab());
        painter.drawPixmap(window->mapFromGlobal(help->pos()), help->grab());
        painter.end();
        EXPECT_TRUE(canvas.save(folder + QStringLiteral("/library-menu-bar.png")));
        help->hide();
    }
    // Objects that asked to be deleted later wait for an event loop, and none runs here, so their
    // deletion is forced. The data is removed after that, and the page host's failures are read
    // last to include those of the shutdown.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    test::runTask(process.websiteData().removeAll());
    EXPECT_TRUE(pageHosts.failures().isEmpty()) << pageHosts.failures().toStdString();
}

TEST(MainMenuScreenshot, NewListDialog) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs a display: VESK_TEST_QPA_PLATFORM=xcb under Xvfb";
    }
    QTemporaryDir scratch;
    const QString folder = screenshotFolder(scratch);
    NewListDialog dialog;
    dialog.nameField()->setText(QStringLiteral("Weekend in Lisbon"));
    // Opened with show and not exec, so the test goes on to take the picture; the dialog goes when
    // it leaves scope.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(dialog.grab().save(folder + QStringLiteral("/new-list.png")));
}

} // namespace
} // namespace vesk
