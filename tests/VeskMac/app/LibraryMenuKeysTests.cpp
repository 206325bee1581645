// The program's menu in the library window while the page has the keyboard, over the real page
// host under X: every item's shortcut typed into the page's own window does the item's work, and
// the Edit menu's items, chosen with clicks, act on the page's field.
#include "VeskMac/app/VeskMenuActions.h"
#include "VeskMac/library/LibraryModel.h"
#include "VeskMac/library/LibraryPageProcess.h"
#include "VeskMac/library/LibraryWebContent.h"
#include "VeskMac/library/LibraryWebsiteData.h"
#include "VeskMac/library/LibraryWindowController.h"
#include "tests/VeskMac/XInput.h"
#include "tests/VeskMac/app/RecordingMenuTarget.h"
#include "tests/VeskMac/library/PageHostWatch.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/RunTask.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using test::keyControl;
using test::keyEnd;
using test::keyEscape;
using test::keyShift;

using RecordingTarget = test::RecordingMenuTarget;

// A field that shows what it holds, and whether it has the focus.
const char fieldPage[] = "<!doctype html><body style=\"margin:0\"><input id=\"field\" "
                         "style=\"position:absolute;left:20px;top:20px;width:300px;height:40px\" "
                         "oninput=\"document.getElementById('echo').textContent='typed:'+this.value\" "
                         "onfocus=\"document.getElementById('state').textContent='in the field'\" "
                         "onblur=\"document.getElementById('state').textContent=''\">"
                         "<p id=\"echo\" style=\"margin-top:80px\">typed:</p><p id=\"state\"></p></body>";

// Each test drives a library window over a real page host process. A local server hands out the
// field page, a recording target stands behind the menu, and XInput sends keys and clicks through
// the X server, so they meet the same focus rules as a person's. SetUp ends with a loaded page;
// keyboardToThePage and choose do the input.
class LibraryMenuKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "the page shows inside the window on X11 only";
        ASSERT_TRUE(input.isUsable());
        process.setHostProgram(QStringLiteral(VESK_LIBRARY_PAGE_EXECUTABLE));
        process.setHostEnvironment(test::pageHostEnvironment());
        ASSERT_TRUE(server.isListening());
        // Both paths give the same page, so the field is there to click after Ctrl+F has moved the
        // window to the search route.
        for (const char* path : {"/my", "/my/search"})
            server.on(
                "GET", QString::fromUtf8(path),
                test::FakeHttpReply::with(200, fieldPage, {{"Content-Type", "text/html; charset=utf-8"}}));
        const Url origin = *Url::parse(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
        auto bridge = std::make_shared<WebAuthBridge>(
            origin, []() -> QCoro::Task<std::optional<AuthSession>> { co_return std::nullopt; });
        controller = std::make_unique<LibraryWindowController>(
            std::make_unique<LibraryWebContent>(process, origin, std::nullopt, bridge, QStringLiteral("1"),
                                                [](const QUrl&) {}),
            Preferences::atPath(home.config() + QStringLiteral("/prefs.json")), [] {});
        // The menus are built into a bar that is not shown itself, and install gives the window
        // the bar that the tests click. The window is shown only after that, so it has its menu
        // from the start.
        MainMenu::build(built, target, true);
        bar = MainMenu::install(built, *controller->window());
        controller->show(LibraryRoute::recents());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
        // The bare label is in the page from the start, so this waits for the load and not for any
        // typing.
        ASSERT_TRUE(pageSays(QStringLiteral("typed:")));
    }

    void TearDown() override {
        // GoogleTest runs TearDown after a skipped SetUp too, when the controller is still null.
        // The window and its page go first, so nothing shows the site while its stored data is
        // removed. The page host's failures are read last, so they include those from the
        // shutdown.
        controller.reset();
        test::runTask(process.websiteData().removeAll(), 20s);
        EXPECT_TRUE(watch.failures().isEmpty()) << watch.failures().toStdString();
    }

    LibraryPageFrame& frame() { return *controller->content()->frame(); }

    // Reads the page's text again and again for up to 20 seconds, each read with 10 of its own. A
    // read that gives nothing counts as an empty page and is tried again. It looks for a part of
    // the text, so "typed:hi" is also found in "typed:hihi"; lastText keeps the last reading for a
    // failure message.
    bool pageSays(const QString& wanted) {
        return test::spinUntil(
            [&] {
                const auto text = test::runTask(controller->content()->pageText(), 10s);
                lastText = text.value_or(QString());
                return lastText.contains(wanted);
            },
            20s);
    }

    // The window shown and active as its window manager leaves it, then a click into the page's
    // field, which gives the page the keyboard.
    bool keyboardToThePage() {
        QWidget* window = controller->window();
        // Minimize, Hide and Close Window leave the window in one of these states, so the next
        // shortcut of the loop starts by bringing it back.
        if (!window->isVisible() || window->isMinimized()) {
            window->showNormal();
            controller->show();
            if (!QTest::qWaitForWindowExposed(window))
                return false;
        }
        if (!test::spinUntil([&] { return frame().container() && frame().container()->isVisible(); }, 20s))
            return false;
        // Restored as its window manager has it, before the next key may minimize it again.
        const bool managed = !qEnvironmentVariableIsEmpty("VESK_TEST_WINDOW_MANAGER");
        // State 1 is the shown one, as 3 is the minimized one in the shortcut test. It is waited
        // for only under a window manager, which is what sets it; without one the wait would run
        // out.
        if (managed && !test::spinUntil([&] { return input.windowState(window->winId()) == 1; }, 10s))
            return false;
        // The click goes where the page's window sits over its frame.
        const auto onFrame = [&] {
            return input.geometry(frame().pageWindow()->winId()) ==
                   QRect(frame().mapToGlobal(QPoint()), frame().size());
        };
        if (!test::spinUntil(onFrame, 10s))
            return false;
        // The keyboard goes to the program's own window first, so that the page having it
        // afterwards is the click's doing.
        input.focus(window->winId());
        if (!test::spinUntil([&] { return input.focused() == window->winId(); }, 10s))
            return false;
        // The field starts at 20,20 and is 300 by 40, so 20 + 150 and 20 + 20 land about in its
        // middle.
        input.click(frame().mapToGlobal(QPoint(170, 40)));
        return test::spinUntil([&] { return frame().pageHasKeyboard(); }, 10s);
    }

    // Clicks the item in its menu of the window's bar, as a person chooses it.
    bool choose(const char* item) {
        QAction* action = MainMenu::action(*bar, QStringLiteral("menu.") + QLatin1String(item));
        QMenu* menu = nullptr;
        QAction* top = nullptr;
        for (QAction* candidate : bar->actions()) {
            if (candidate->menu() && candidate->menu()->actions().contains(action)) {
                menu = candidate->menu();
                top = candidate;
            }
        }
        if (!menu)
            return false;
        input.click(bar->mapToGlobal(bar->actionGeometry(top).center()));
        // Menus open in their own time: a click sent before the popup is on the screen would go to
        // whatever lies there.
        if (!test::spinUntil([&] { return menu->isVisible(); }, 10s) || !QTest::qWaitForWindowExposed(menu))
            return false;
        input.click(menu->mapToGlobal(menu->actionGeometry(action).center()));
        // True means that the menu closed, not that the item did its work; the tests check the
        // effect themselves.
        return test::spinUntil([&] { return !menu->isVisible(); }, 10s);
    }

    // Members are destroyed from the last to the first: the page process goes after the watch that
    // refers to it, and the temporary home goes last.
    test::TemporaryXdgHome home;
    LibraryPageProcess process;
    test::PageHostWatch watch{process};
    test::FakeHttpServer server{std::chrono::seconds(60)};
    test::XInput input;
    RecordingTarget target;
    QMenuBar built;
    QMenuBar* bar = nullptr;
    std::unique_ptr<LibraryWindowController> controller;
    QString lastText;
};

} // namespace

TEST_F(LibraryMenuKeysTest, EveryShortcutOfTheMenuWorksWithTheKeyboardInThePageX11) {
    QWidget* window = controller->window();
    struct Case {
        const char* name;
        std::initializer_list<xcb_keysym_t> keys;
        std::function<bool()> done;
    };
    const auto sent = [this](const char* command) {
        return [this, command] { return target.sent.contains(QString::fromLatin1(command)); };
    };
    // As Qt or the window manager has it: Qt may read a restore that was on its way after it.
    const auto minimized = [this, window] {
        return window->isMinimized() || input.windowState(window->winId()) == 3;
    };
    const Case cases[] = {
        {"Settings…", {keyControl, ','}, sent("showSettings")},
        {"New Vesk from Clipboard", {keyControl, 'n'}, sent("newVeskFromClipboard")},
        {"New Vesk from File…", {keyControl, 'o'}, sent("newVeskFromFile")},
        {"New List…", {keyControl, keyShift, 'n'}, sent("newList")},
        {"Recents", {keyControl, '1'}, sent("showRecents")},
        {"Map", {keyControl, '2'}, sent("showMap")},
        {"Upcoming", {keyControl, '3'}, sent("showUpcoming")},
        {"Reload", {keyControl, 'r'}, sent("reloadLibrary")},
        {"Vesk (the window)", {keyControl, '0'}, sent("openVeskWindow")},
        {"Search (the window's toolbar)",
         {keyControl, 'f'},
         [this] { return controller->model()->route() == LibraryRoute::search(); }},
        {"Minimize", {keyControl, 'm'}, minimized},
        {"Hide Vesk", {keyControl, 'h'}, minimized},
        {"Close Window", {keyControl, 'w'}, [window] { return !window->isVisible(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Commands left from the case before could satisfy this one before its key arrived.
        target.sent.clear();
        ASSERT_TRUE(keyboardToThePage());
        input.press(c.keys);
        EXPECT_TRUE(test::spinUntil(c.done, 20s));
        // Two commands would mean that one key press worked twice, as when Ctrl+Shift+N also set
        // off Ctrl+N. None is accepted too: Search, Minimize, Hide and Close Window are judged by
        // the window.
        EXPECT_TRUE(target.sent.size() <= 1) << target.sent.join(u' ').toStdString();
    }

    // Quit ends the program's event loop.
    ASSERT_TRUE(keyboardToThePage());
    // Queued, so that the keys are sent from inside exec: a quit that came before the loop ran
    // would be lost.
    QTimer::singleShot(0, window, [this] { input.press({keyControl, 'q'}); });
    QTimer guard;
    guard.setSingleShot(true);
    // If the shortcut does nothing, the loop ends after 20 seconds with 2, and the test fails
    // instead of hanging.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    guard.start(std::chrono::seconds(20));
    EXPECT_EQ(QApplication::exec(), 0) << "Ctrl+Q typed into the page quits";
    guard.stop();
}

TEST_F(LibraryMenuKeysTest, TheEditMenuActsOnThePagesFieldX11) {
    ASSERT_TRUE(keyboardToThePage());
    // The click's focus reaches the field in the page's own time.
    ASSERT_TRUE(pageSays(QStringLiteral("in the field")));
    input.press({'h'});
    input.press({'i'});
    ASSERT_TRUE(pageSays(QStringLiteral("typed:hi")));
    // Emptied, so that "hi" found later can only have come from the page's copy.
    QGuiApplication::clipboard()->clear();

    ASSERT_TRUE(choose("selectAll"));
    ASSERT_TRUE(choose("copy"));
    EXPECT_TRUE(
        test::spinUntil([] { return QGuiApplication::clipboard()->text() == QLatin1String("hi"); }, 10s))
        << "copied from the page: " << QGuiApplication::clipboard()->text().toStdString();
    // Qt gives the window the X focus while its menu is open; the page has it back after.
    EXPECT_TRUE(test::spinUntil([&] { return input.focused() == frame().pageWindow()->winId(); }, 10s))
        << "choosing from the bar leaves the keyboard with the page";
    // A menu opened and closed with nothing chosen gives the keyboard back as well.
    QMenu* edit = nullptr;
    for (QAction* top : bar->actions()) {
        if (top->menu() && top->menu()->objectName() == QLatin1String("menu.edit"))
            edit = top->menu();
    }
    ASSERT_NE(edit, nullptr);
    input.click(bar->mapToGlobal(bar->actionGeometry(edit->menuAction()).center()));
    ASSERT_TRUE(test::spinUntil([&] { return edit->isVisible(); }, 10s) &&
                QTest::qWaitForWindowExposed(edit));
    input.press({keyEscape});
    ASSERT_TRUE(test::spinUntil([&] { return !QApplication::activePopupWidget(); }, 10s));
    EXPECT_TRUE(test::spinUntil([&] { return input.focused() == frame().pageWindow()->winId(); }, 10s))
        << "a menu closed unchosen leaves the keyboard with the page";
    // The field is still all selected from before the copy. End puts the caret behind "hi", so the
    // paste makes "hihi"; over the selection it would give "hi" again.
    input.press({keyEnd});
    ASSERT_TRUE(choose("paste"));
    EXPECT_TRUE(pageSays(QStringLiteral("typed:hihi"))) << lastText.toStdString();
    ASSERT_TRUE(choose("selectAll"));
    ASSERT_TRUE(choose("cut"));
    // pageSays can only wait for text to appear. Here the echo has to lose its value while its
    // label stays, and a read that gives nothing must not pass for an emptied field.
    EXPECT_TRUE(test::spinUntil(
        [&] {
            const auto text = test::runTask(controller->content()->pageText(), 10s);
            return text && text->contains(QLatin1String("typed:")) &&
                   !text->contains(QLatin1String("typed:h"));
        },
        20s))
        << "cut from the page";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hihi"));
}

} // namespace vesk
