#include "VeskMac/app/AppDelegate.h"
#include "VeskMac/app/NewListDialog.h"
#include "VeskMac/app/VeskMenuActions.h"
#include "VeskMac/signin/CallbackHandoff.h"
#include "platform/webauth/SingleInstanceChannel.h"
#include "tests/VeskMac/app/AppTestSupport.h"
#include "tests/platform/webauth/WebauthTestSupport.h"
#include "tests/support/RunTask.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vesk {
namespace {

class RecordingTarget final : public QObject, public VeskMenuActions {
public:
    QObject* menuTargetObject() override { return this; }
    void newVeskFromClipboard() override { sent << QStringLiteral("newVeskFromClipboard"); }
    void newVeskFromFile() override { sent << QStringLiteral("newVeskFromFile"); }
    void newList() override { sent << QStringLiteral("newList"); }
    void importGoogleMapsList() override { sent << QStringLiteral("importGoogleMapsList"); }
    void openVeskWindow() override { sent << QStringLiteral("openVeskWindow"); }
    void showSettings() override { sent << QStringLiteral("showSettings"); }
    void showHowToSave() override { sent << QStringLiteral("showHowToSave"); }
    void showAbout() override { sent << QStringLiteral("showAbout"); }
    void checkForUpdates() override { sent << QStringLiteral("checkForUpdates"); }
    void restartToUpdate() override { sent << QStringLiteral("restartToUpdate"); }
    void showRecents() override { sent << QStringLiteral("showRecents"); }
    void showMap() override { sent << QStringLiteral("showMap"); }
    void showUpcoming() override { sent << QStringLiteral("showUpcoming"); }
    void reloadLibrary() override { sent << QStringLiteral("reloadLibrary"); }
    void contactSupport() override { sent << QStringLiteral("contactSupport"); }
    void toggleShelf() override { sent << QStringLiteral("toggleShelf"); }
    void signIn() override { sent << QStringLiteral("signIn"); }
    void openLatestVesk(const QVariant&) override { sent << QStringLiteral("openLatestVesk"); }
    QStringList sent;
};

struct ItemCase {
    const char* name;
    const char* title;
    QKeySequence key;
};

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
    Q_EMIT window->aboutToShow();
    EXPECT_EQ(minimize->isEnabled(), QApplication::activeWindow() != nullptr);
    active.hide();
    QApplication::setActiveWindow(nullptr);
    Q_EMIT window->aboutToShow();
    Q_EMIT bar.findChild<QMenu*>(QStringLiteral("menu.file"))->aboutToShow();
    EXPECT_FALSE(minimize->isEnabled());
    EXPECT_FALSE(close->isEnabled());
    // Services and hiding other programs do not exist on this desktop.
    EXPECT_FALSE(MainMenu::action(bar, QStringLiteral("menu.hideOtherApplications"))->isEnabled());
}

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
        if (components) {
            components->finishStreams();
        }
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        delegate.reset();
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    test::RecordingComponents* components = nullptr;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(DelegateTest, CommandsBeforeLaunchOrUnderTheHarnessDoNothing) {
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
    EXPECT_TRUE(field->text().isEmpty());
}

TEST(SecondLaunchMessageTest, ArgumentsBecomeOneMessage) {
    EXPECT_EQ(AppDelegate::messageFor({}, QStringLiteral("/home/u")), QStringLiteral("reopen"));
    EXPECT_EQ(AppDelegate::messageFor({QStringLiteral("vesk-mac-auth://callback?code=c")},
                                      QStringLiteral("/home/u")),
              QStringLiteral("reopen"));
    EXPECT_EQ(AppDelegate::messageFor({QStringLiteral("a b.png"), QStringLiteral("/tmp/c.pdf")},
                                      QStringLiteral("/home/u")),
              QStringLiteral("open file:///home/u/a%20b.png file:///tmp/c.pdf"));
    EXPECT_EQ(AppDelegate::messageFor({QStringLiteral("https://x.example/")}, QStringLiteral("/home/u")),
              QStringLiteral("reopen"));
}

TEST_F(DelegateTest, MessagesThatAreNotAbsoluteFileURLsOpenNothing) {
    delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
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
    const QString file = folder.path() + QStringLiteral("/dropped photo.png");
    {
        QFile made(file);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }
    SingleInstanceChannel channel(CallbackHandoff::channelName());
    ASSERT_EQ(test::runTask(channel.listen()), SingleInstanceChannel::ListenResult::listening);
    delegate = makeDelegate();
    delegate->attachChannel(&channel);
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(test::spinUntil([&] { return components->log.contains(QStringLiteral("sign-in shown")); }));
    QStringList received;
    QObject::connect(&channel, &SingleInstanceChannel::messageReceived, &channel,
                     [&](const QString& message) { received << message; });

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
    ASSERT_TRUE(test::spinUntil([&] { return components->pipeline->processedFiles.size() == 1; }));
    EXPECT_EQ(components->pipeline->processedFiles[0], QStringList{file});
    EXPECT_EQ(components->pipeline->surfaces, QList<DropSurface>{DropSurface::dock});

    EXPECT_EQ(launch({QStringLiteral("vesk-mac-auth://callback?state=s&code=SECRET")}, folder.path()), 0);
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
    dialog.createButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    NewListDialog cancelled;
    cancelled.cancelButton()->click();
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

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
    QImage canvas(window.size(), QImage::Format_ARGB32);
    canvas.fill(window.palette().window().color());
    QPainter painter(&canvas);
    painter.drawPixmap(0, 0, window.grab());
    painter.drawPixmap(window.mapFromGlobal(file->pos()), file->grab());
    painter.end();
    EXPECT_TRUE(canvas.save(folder + QStringLiteral("/menu.png")));
    file->hide();
}

TEST(MainMenuScreenshot, NewListDialog) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs a display: VESK_TEST_QPA_PLATFORM=xcb under Xvfb";
    }
    QTemporaryDir scratch;
    const QString folder = screenshotFolder(scratch);
    NewListDialog dialog;
    dialog.nameField()->setText(QStringLiteral("Weekend in Lisbon"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(dialog.grab().save(folder + QStringLiteral("/new-list.png")));
}

} // namespace
} // namespace vesk
