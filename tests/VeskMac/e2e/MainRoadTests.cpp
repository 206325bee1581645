// The main road end to end, with nothing but real parts: the program (in this process, built
// and launched as its entry does), the local development backend (a child process), the
// keyring and the X server of the test services, a stand-in browser that presses the sign-in
// page's button, and real drags from a second program driven with xdotool.
//
//   VESK_TEST_QPA_PLATFORM=xcb bash tools/with-test-services.sh build/dev/bin/VeskMac_e2e_tests

#include "MainRoadSupport.h"
#include "VeskAPI/auth/KeychainSessionStore.h"
#include "VeskAPI/catalogue/CatalogueSupport.h"
#include "VeskAPI/catalogue/UploadRecords.h"
#include "VeskAPI/features/ContentKindStyle.h"
#include "VeskAPI/features/HomeProgression.h"
#include "VeskAPI/models/RemmetItem.h"
#include "VeskConstants/VeskConstants.h"
#include "VeskConstants/VeskUserDefaultsKey.h"
#include "VeskMac/app/AppDelegate.h"
#include "VeskMac/app/AppEntry.h"
#include "VeskMac/app/AppModel.h"
#include "VeskMac/app/CompositionRoot.h"
#include "VeskMac/app/MacDependencies.h"
#include "VeskMac/app/SettingsFlow.h"
#include "VeskMac/app/VeskMenuActions.h"
#include "VeskMac/capture/ListsModel.h"
#include "VeskMac/capture/ShelfSavedCardView.h"
#include "VeskMac/capture/ShelfView.h"
#include "VeskMac/library/LibraryPageFrame.h"
#include "VeskMac/onboarding/OnboardingStore.h"
#include "VeskMac/pagechannel/LibraryRoute.h"
#include "VeskMac/shell/SettingsTab.h"
#include "VeskMac/signin/SessionModel.h"
#include "tests/VeskMac/XInput.h"
#include "tests/VeskMac/library/PageHostWatch.h"
#include "tests/support/DragSourceProgram.h"
#include "tests/support/FreshProcess.h"
#include "tests/support/RecordingLogBackend.h"
#include "tests/support/RunTask.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using test::press;
using test::pressWhenShown;
using test::spinUntil;
using test::visibleControl;
using test::visibleControls;
using test::waitForControl;

// The shelf's view and its save zone, while the shelf shows.
ShelfView* shelfView() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("veskShelf") && window->isVisible())
            return window->findChild<ShelfView*>();
    }
    return nullptr;
}
QWidget* shelfWindow() {
    ShelfView* view = shelfView();
    return view ? view->window() : nullptr;
}
ShelfDropZone* shelfZone() {
    ShelfView* view = shelfView();
    return view ? view->dropZone() : nullptr;
}

// With VESK_SCREENSHOT_DIR set (tools/screenshots.sh), the window as the X server shows it,
// as "main-road-<name>.png".
void snap(const QString& name, QWidget* window) {
    const QString folder = qEnvironmentVariable("VESK_SCREENSHOT_DIR");
    if (folder.isEmpty() || !window || !window->isVisible())
        return;
    QDir().mkpath(folder);
    // The web content draws a moment after its text is in: taken once four grabs in a row agree.
    QImage shot;
    int same = 0;
    spinUntil(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
            const QImage next = window->screen()->grabWindow(window->winId()).toImage();
            same = !next.isNull() && next == shot ? same + 1 : 0;
            shot = next;
            return same >= 3;
        },
        5s);
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/main-road-") + name + QStringLiteral(".png")))
        << name.toStdString();
}
QWidget* windowOf(const QString& identifier) {
    QWidget* control = visibleControl(identifier);
    return control ? control->window() : nullptr;
}

// Where the library window shows its web page, while the window shows. The page itself is the
// library page host's; the frame asks it for the page's text (its methods are called by name:
// the window's module is loaded at run time, as the program loads it).
QWidget* libraryView() {
    QWidget* view = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("library") && window->isVisible())
            view = window->findChild<QWidget*>(QStringLiteral("library.page"));
    }
    return view;
}

// The text the library window's web page shows now (empty until it has loaded).
QString libraryPageText() {
    QWidget* view = libraryView();
    if (!view)
        return {};
    QSignalSpy arrived(view, SIGNAL(pageTextArrived(QString)));
    QMetaObject::invokeMethod(view, "requestPageText");
    if (!spinUntil([&] { return !arrived.isEmpty(); }, 5s))
        return {};
    return arrived.first().first().toString();
}

// The path the library window's web page was loaded from (empty while none is shown).
QString libraryPagePath() {
    QWidget* view = libraryView();
    return view ? view->property("pageUrl").toUrl().path() : QString();
}

// Opens File ▸ Import Google Maps List… with the pointer, in the library window's menu bar.
void openImportFromTheFileMenu() {
    auto* bar = visibleControl<QMenuBar>(QStringLiteral("library.menuBar"));
    ASSERT_NE(bar, nullptr) << visibleControls();
    QAction* file = MainMenu::action(*bar, QStringLiteral("menu.file"));
    QAction* item = MainMenu::action(*bar, QStringLiteral("menu.importGoogleMapsList"));
    ASSERT_NE(file, nullptr);
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file).center());
    ASSERT_TRUE(spinUntil([&] { return file->menu()->isVisible(); }, 10s)) << visibleControls();
    QMenu* menu = file->menu();
    QTest::mouseMove(menu, menu->actionGeometry(item).center());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    ASSERT_TRUE(waitForControl(QStringLiteral("googleMapsImport.url"))) << visibleControls();
}

// The program's keyring item for the local backend.
KeychainSessionStore programSessionStore() {
    return KeychainSessionStore(MacDependencies::keychainService(),
                                QLatin1String(MacDependencies::keychainAccountPrefix),
                                [] { return QStringLiteral("local"); });
}
bool sessionInKeyring() {
    KeychainSessionStore store = programSessionStore();
    return test::runTask(store.load()).has_value();
}
// The keyring outlives a test run: each test starts and ends without the program's session,
// so none finds a session another run's backend signed.
void clearSessionInKeyring() {
    KeychainSessionStore store = programSessionStore();
    test::runTask(store.clear());
}

class MainRoadTest : public testing::Test {
protected:
    void SetUp() override {
        m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (QGuiApplication::platformName() != QLatin1String("xcb") || m_xdotool.isEmpty() ||
            qEnvironmentVariableIsEmpty("VESK_TEST_SERVICES"))
            GTEST_SKIP() << "needs Xvfb, xdotool and the keyring: VESK_TEST_QPA_PLATFORM=xcb "
                            "tools/with-test-services.sh";
        ASSERT_TRUE(m_scratch.isValid());
        m_usesKeyring = true;
        clearSessionInKeyring();
        ASSERT_FALSE(sessionInKeyring());
        // The single-instance channel lives in the runtime folder: this test's own.
        m_runtime = m_scratch.filePath(QStringLiteral("runtime"));
        ASSERT_TRUE(QDir().mkpath(m_runtime));
        QFile(m_runtime).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime));
        // The program reads the backend's address once per process: every test of this process
        // starts its backend on the first one's port.
        static quint16 port = 0;
        ASSERT_TRUE(m_backend.start(port)) << m_backend.errors().toStdString();
        port = m_backend.port();
        qputenv("VESK_LOCAL_DEPLOYMENT_URL", m_backend.url().toUtf8());
        m_browser.emplace(QStringLiteral(VESK_E2E_BROWSER), m_home.config(), m_home.data(), m_scratch.path());
        ASSERT_TRUE(m_browser->isReady());
        qputenv("VESK_E2E_PROGRAM", VESK_MAC_EXECUTABLE);
        // The development build's backend for this program.
        VeskConstants::appGroupDefaults().setString(rawValue(VeskUserDefaultsKey::convexEnvironment),
                                                    QStringLiteral("local"));
    }

    void launch() {
        m_program = std::make_unique<AppEntry::Instance>(QStringList(), false);
        ASSERT_FALSE(m_program->handedOver());
        ASSERT_TRUE(spinUntil([&] { return model() != nullptr; }, 10s));
        auto* root = dynamic_cast<CompositionRoot*>(m_program->delegate()->components());
        ASSERT_NE(root, nullptr);
        m_pageHosts = std::make_unique<test::PageHostWatch>(root->pageProcess());
    }
    void TearDown() override {
        if (!m_usesKeyring)
            return;
        quit();
        clearSessionInKeyring();
    }

    // The page host ends first, as it does when the program quits, and must have ended well.
    void quit() {
        if (m_program && m_pageHosts) {
            auto* root = dynamic_cast<CompositionRoot*>(m_program->delegate()->components());
            test::runTask(root->pageProcess().end(), 30s);
            EXPECT_TRUE(m_pageHosts->failures().isEmpty()) << m_pageHosts->failures().toStdString();
        }
        m_pageHosts.reset();
        m_program.reset();
    }
    // Signed out at launch: the sign-in window's button, the browser's part by the stand-in (the
    // machine's own browser is never given the page). Callers wrap it in ASSERT_NO_FATAL_FAILURE:
    // past a failed sign-in there is no account to read.
    void signInThroughTheBrowser() {
        ASSERT_TRUE(waitForControl(QStringLiteral("signIn.google"))) << visibleControls();
        ASSERT_TRUE(pressWhenShown(QStringLiteral("signIn.google"))) << visibleControls();
        const auto elsewhere = [&] { return m_browser->pagesTheMachinesBrowserOpened(); };
        spinUntil([&] { return model()->session().isSignedIn() || !elsewhere().isEmpty(); }, 30s);
        ASSERT_TRUE(elsewhere().isEmpty())
            << "the machine's browser was given " << elsewhere().join(u' ').toStdString();
        ASSERT_TRUE(model()->session().isSignedIn()) << visibleControls();
    }
    AppModel* model() const {
        return m_program && m_program->delegate() ? m_program->delegate()->model() : nullptr;
    }

    QString m_xdotool;
    bool m_usesKeyring = false;
    test::TemporaryXdgHome m_home;
    QTemporaryDir m_scratch;
    std::optional<test::StandInBrowser> m_browser;
    QString m_runtime;
    test::DevBackendProcess m_backend{m_scratch.filePath(QStringLiteral("backend"))};
    std::unique_ptr<AppEntry::Instance> m_program;
    std::unique_ptr<test::PageHostWatch> m_pageHosts;
};

// Counts the drops this process's windows take. A drop event reads the dragged data before it
// returns, so once the count moves the data is in.
class DropCounter final : public QObject {
public:
    DropCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~DropCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Drop)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// Drags what the second program offers from its window onto the shelf's save zone and drops it
// there: the shelf slides in when the drag starts, the zone lights under the pointer.
// overShelf: the screenshot's name of the shelf under the drag, if one is wanted.
void dropOnShelf(const test::Pointer& pointer, const QString& xdotool, const QStringList& what,
                 const QString& overShelf = QString()) {
    test::DragSourceProgram source(QStringLiteral(VESK_DRAG_SOURCE_EXECUTABLE), xdotool, what);
    ASSERT_TRUE(source.waitUntilReady()) << source.output.toStdString();
    ASSERT_TRUE(pointer.moveTo({100, 100}));
    ASSERT_TRUE(pointer.press());
    int step = 0;
    const bool over = spinUntil(
        [&] {
            auto* zone = shelfZone();
            if (zone && zone->isHot())
                return true;
            ++step;
            if (zone)
                pointer.moveTo(zone->mapToGlobal(zone->rect().center()) + QPoint(step % 5, 0));
            else
                pointer.moveTo({100 + 5 * (step % 40), 120 + 3 * (step % 40)});
            return false;
        },
        15s);
    ASSERT_TRUE(over) << source.output.toStdString() << visibleControls() << " zone "
                      << (shelfZone() ? "shown" : "none") << " status "
                      << (shelfView() ? shelfView()->headerStatus().toStdString() : "no shelf");
    if (!overShelf.isEmpty())
        snap(overShelf, shelfWindow());
    // The source's drag ends at the release, before the drop reaches the shelf; the shelf then
    // asks the source for the data. Ending the source before that leaves the drop empty, so it
    // stays until the shelf has taken the drop.
    DropCounter drops;
    ASSERT_TRUE(pointer.release());
    ASSERT_TRUE(spinUntil([&] { return source.output.contains(QStringLiteral("drag finished")); }, 10s))
        << source.output.toStdString();
    ASSERT_TRUE(spinUntil([&] { return drops.count > 0; }, 10s)) << "the drop never reached the shelf";
}

// Every text the shelf shows now: for failure messages.
std::string shelfTexts() {
    ShelfView* view = shelfView();
    if (!view)
        return "no shelf";
    QStringList texts;
    for (QLabel* label : view->findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty())
            texts.append(label->text());
    }
    return texts.join(QStringLiteral(" | ")).toStdString();
}

// Waits for the shelf's "Saved" card, then for the backend's kind in its subtitle.
void expectSavedAs(const QString& kind) {
    ASSERT_TRUE(
        spinUntil([&] { return shelfView() && shelfView()->headerStatus() == QStringLiteral("Saved"); }, 30s))
        << visibleControls() << "the shelf says: " << shelfTexts();
    const QString name = ContentKindStyle::displayName(kind);
    const auto subtitle = [] {
        auto* card = shelfView() ? shelfView()->savedCard() : nullptr;
        return card && card->subtitleLabel() ? card->subtitleLabel()->text() : QString();
    };
    EXPECT_TRUE(spinUntil([&] { return subtitle().startsWith(name); }, 30s))
        << subtitle().toStdString() << " not " << name.toStdString() << " title "
        << (shelfView() && shelfView()->savedCard()
                ? shelfView()->savedCard()->titleLabel()->text().toStdString()
                : "");
}

TEST_F(MainRoadTest, ANewUserSignsInSavesByDraggingAndFindsItInTheLibrary) {
    const test::Pointer pointer(m_xdotool);
    launch();
    ASSERT_TRUE(waitForControl(QStringLiteral("signIn.google"))) << visibleControls();
    snap(QStringLiteral("sign-in"), windowOf(QStringLiteral("signIn.google")));
    ASSERT_NO_FATAL_FAILURE(signInThroughTheBrowser());

    // Onboarding: a first item from a pasted link, interests, the shelf, a first list.
    ASSERT_TRUE(waitForControl(QStringLiteral("onboarding.first_vesk"))) << visibleControls();
    snap(QStringLiteral("onboarding-first-item"), windowOf(QStringLiteral("onboarding")));
    QGuiApplication::clipboard()->setText(QStringLiteral("https://recipes.example.org/one-pot-lentil-soup"));
    ASSERT_TRUE(pressWhenShown(QStringLiteral("onboarding.pasteLink"))) << visibleControls();
    ASSERT_TRUE(pressWhenShown(QStringLiteral("onboarding.continue"), 30s)) << visibleControls();
    ASSERT_TRUE(pressWhenShown(QStringLiteral("onboarding.intent.recipes"))) << visibleControls();
    ASSERT_TRUE(pressWhenShown(QStringLiteral("onboarding.continue"))) << visibleControls();
    ASSERT_TRUE(waitForControl(QStringLiteral("onboarding.mac_shelf"))) << visibleControls();
    snap(QStringLiteral("onboarding-shelf"), windowOf(QStringLiteral("onboarding")));
    // The practice: the page's link chip dragged onto the shelf. Our own drag runs its own event
    // loop until the drop, so a timer moves the pointer from inside it.
    QWidget* chip = visibleControl(QStringLiteral("onboarding.shelf.link"));
    ASSERT_NE(chip, nullptr);
    const QPoint chipCentre = chip->mapToGlobal(chip->rect().center());
    QTimer driver;
    int step = 0;
    bool released = false;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (released)
            return;
        if (step++ == 0) {
            pointer.moveTo(chipCentre);
            pointer.press();
            return;
        }
        // Let go after 20 s at the latest: the drag's loop holds the test until then.
        if (auto* zone = shelfZone(); (zone && zone->isHot()) || step > 400) {
            pointer.release();
            released = true;
        } else if (zone) {
            pointer.moveTo(zone->mapToGlobal(zone->rect().center()) + QPoint(step % 5, 0));
        } else {
            pointer.moveTo(chipCentre + QPoint(10 + 7 * (step % 60), 0));
        }
    });
    driver.start(50);
    const bool practiced = waitForControl(QStringLiteral("onboarding.shelf.practiced"), 20s);
    driver.stop();
    if (!released)
        pointer.release();
    ASSERT_TRUE(practiced) << visibleControls();
    EXPECT_NE(visibleControl(QStringLiteral("shelf.practiced")), nullptr) << visibleControls();
    ASSERT_TRUE(pressWhenShown(QStringLiteral("onboarding.continue"))) << visibleControls();
    ASSERT_TRUE(waitForControl(QStringLiteral("onboarding.list.name"))) << visibleControls();
    QTest::keyClicks(visibleControl<QLineEdit>(QStringLiteral("onboarding.list.name")),
                     QStringLiteral("Weeknight dinners"));
    ASSERT_TRUE(pressWhenShown(QStringLiteral("onboarding.continue"))) << visibleControls();
    // The thanks and the first item's preview, then the rest skipped to the end.
    ASSERT_TRUE(pressWhenShown(QStringLiteral("onboarding.continue"))) << visibleControls();
    ASSERT_TRUE(waitForControl(QStringLiteral("onboarding.preview"))) << visibleControls();
    ASSERT_TRUE(waitForControl(QStringLiteral("onboarding.preview.kind"), 30s)) << visibleControls();
    ASSERT_TRUE(pressWhenShown(QStringLiteral("onboarding.continue"))) << visibleControls();
    ASSERT_TRUE(spinUntil(
        [&] {
            if (!visibleControl(QStringLiteral("onboarding")))
                return true;
            if (!press(QStringLiteral("onboarding.skip")))
                press(QStringLiteral("onboarding.continue"));
            return false;
        },
        30s))
        << visibleControls();

    // Three drags from another program onto the shelf: a link, a photo, a PDF (which goes up as
    // the images of its pages).
    dropOnShelf(pointer, m_xdotool,
                {QStringLiteral("--link"), QStringLiteral("https://news.example.com/2026/tide-tables")},
                QStringLiteral("shelf-drag-over"));
    expectSavedAs(QStringLiteral("article"));
    snap(QStringLiteral("shelf-saved-link"), shelfWindow());
    const QString photo = test::writePhoto(m_scratch.path(), {1600, 1200});
    ASSERT_FALSE(photo.isEmpty());
    dropOnShelf(pointer, m_xdotool, {QStringLiteral("--file"), photo});
    expectSavedAs(QStringLiteral("other"));
    // The photo goes into the list made during onboarding, from the saved card's list menu.
    ASSERT_TRUE(waitForControl(QStringLiteral("shelf.listPicker"))) << visibleControls();
    auto* picker = visibleControl<QPushButton>(QStringLiteral("shelf.listPicker"));
    ASSERT_NE(picker, nullptr) << visibleControls();
    ASSERT_NE(picker->menu(), nullptr);
    QAction* listChoice = nullptr;
    for (QAction* action : picker->menu()->actions()) {
        if (action->text() == QStringLiteral("Weeknight dinners"))
            listChoice = action;
    }
    ASSERT_NE(listChoice, nullptr);
    listChoice->trigger();
    ASSERT_TRUE(spinUntil(
        [&] {
            auto* shown = visibleControl<QPushButton>(QStringLiteral("shelf.listPicker"));
            return shown && shown->text() == QStringLiteral("Weeknight dinners") && shown->isEnabled();
        },
        20s))
        << visibleControls();
    snap(QStringLiteral("shelf-saved-photo-in-list"), shelfWindow());

    // A shared map list imported from the File menu becomes a new list of its places, and the
    // library opens on it. The backend's stand-in for this link is four places; with the three
    // items before, the checklist's five saves and a list are done, so the program marks it
    // complete. From here to the next save the program's log is read.
    std::optional<test::ScopedRecordingLog> log(std::in_place);
    const QString mapList = QStringLiteral("https://maps.app.goo.gl/Rk7eN2pXwQ9sZ3mL6");
    const QString importedTitle = QStringLiteral("Coffee worth the walk");
    const QStringList importedPlaces{QStringLiteral("Fig & Olive Bakery"),
                                     QStringLiteral("Riverside Gallery"), QStringLiteral("Noodle Corner"),
                                     QStringLiteral("Hilltop Viewpoint")};
    m_program->delegate()->openVeskWindow();
    openImportFromTheFileMenu();
    ASSERT_FALSE(HasFatalFailure());
    QTest::keyClicks(visibleControl<QLineEdit>(QStringLiteral("googleMapsImport.url")), mapList);
    snap(QStringLiteral("map-import"), windowOf(QStringLiteral("googleMapsImport.url")));
    ASSERT_TRUE(pressWhenShown(QStringLiteral("googleMapsImport.start"))) << visibleControls();
    const auto importError = [] {
        auto* error = visibleControl<QLabel>(QStringLiteral("googleMapsImport.error"));
        return error ? error->text().toStdString() : std::string();
    };
    // The window closes by itself once the job is done.
    ASSERT_TRUE(spinUntil([&] { return !visibleControl(QStringLiteral("googleMapsImport")); }, 30s))
        << "the import window says: " << importError() << visibleControls();
    QString importedListID;
    ASSERT_TRUE(spinUntil(
        [&] {
            for (const VeskListSummary& list : model()->lists().lists()) {
                if (list.title == importedTitle)
                    importedListID = list.id;
            }
            return !importedListID.isEmpty();
        },
        20s));
    ASSERT_TRUE(spinUntil(
        [&] {
            return libraryPagePath() ==
                   QStringLiteral("/my/lists/") + AppModel::encodedPathSegment(importedListID);
        },
        20s))
        << libraryPagePath().toStdString();
    QStringList importedLines{importedTitle + QStringLiteral(" (4)")};
    for (const QString& place : importedPlaces)
        importedLines.append(place + QStringLiteral(" \u2014 place"));
    QString importedPage;
    ASSERT_TRUE(spinUntil(
        [&] {
            importedPage = libraryPageText();
            for (const QString& line : importedLines) {
                if (!importedPage.contains(line))
                    return false;
            }
            return true;
        },
        60s))
        << importedPage.toStdString();
    const ConvexRemmetClient client = model()->current().value().remmetClient;
    const Page<ListRemmetItem> inList = test::runTask(client.fetchListRemmets(
        importedListID, 20, std::nullopt, std::nullopt, ListRemmetsAddedAtSort::ascending));
    QStringList listed;
    for (const ListRemmetItem& entry : inList.items)
        listed.append(entry.remmet.title.value_or(QString()));
    EXPECT_EQ(listed, importedPlaces) << listed.join(u',').toStdString();
    EXPECT_TRUE(spinUntil(
        [&] { return test::runTask(client.fetchHomeProgressionState()).completedAt.has_value(); }, 20s))
        << log->backend().messages(LogLevel::error).join(u'\n').toStdString();

    const QString pdf = test::writePdf(m_scratch.path());
    ASSERT_FALSE(pdf.isEmpty());
    dropOnShelf(pointer, m_xdotool, {QStringLiteral("--file"), pdf});
    expectSavedAs(QStringLiteral("other"));
    // Neither the import nor a save after the checklist was done logged a failure to mark it.
    QStringList checklistErrors;
    for (const QString& line : log->backend().messages(LogLevel::error)) {
        if (line.contains(QStringLiteral("markHomeProgressComplete")) ||
            line.contains(QStringLiteral("Home progression")))
            checklistErrors.append(line);
    }
    EXPECT_TRUE(checklistErrors.isEmpty()) << checklistErrors.join(u'\n').toStdString();
    log.reset();
    // Undo takes the PDF back out.
    ASSERT_TRUE(pressWhenShown(QStringLiteral("shelf.undo"))) << visibleControls();
    ASSERT_TRUE(spinUntil([&] { return shelfView() && !shelfView()->savedCard(); }, 20s))
        << visibleControls();

    // The library window shows the backend's page: the items saved, not the one undone, the
    // list with the first item and the photo in it, and the imported list with its places.
    // It has been open since onboarding ended, on the imported list since the import (a list's
    // page shows that list only): shown again, on the whole library.
    m_program->delegate()->openVeskWindow();
    QWidget* view = libraryView();
    ASSERT_NE(view, nullptr) << visibleControls();
    QSignalSpy loads(view, SIGNAL(pageLoadFinished(bool)));
    const auto reloadedFine = [&] {
        return std::any_of(loads.cbegin(), loads.cend(),
                           [](const QList<QVariant>& load) { return load.first().toBool(); });
    };
    model()->showLibrary(LibraryRoute::recents());
    const QStringList expected{
        QStringLiteral("One pot lentil soup \u2014 article"), QStringLiteral("Tide tables \u2014 article"),
        QStringLiteral("Image 1600 \u00D7 1200 \u2014 other"), QStringLiteral("Weeknight dinners (2)"),
        importedTitle + QStringLiteral(" (4)")};
    QString page;
    ASSERT_TRUE(spinUntil(
        [&] {
            if (!reloadedFine())
                return false;
            page = libraryPageText();
            for (const QString& line : expected) {
                if (!page.contains(line))
                    return false;
            }
            return true;
        },
        60s))
        << page.toStdString();
    EXPECT_EQ(page.count(QStringLiteral("\u2014")), 3 + importedPlaces.size()) << page.toStdString();
    snap(QStringLiteral("library"), windowOf(QStringLiteral("library.view")));
    // The page follows what changes after it loaded: an item saved meanwhile shows, and goes
    // again once deleted, with no load of the page.
    const qsizetype loadsBefore = loads.size();
    const auto pageShowsLater = [] {
        return libraryPageText().contains(QStringLiteral("Sea glass \u2014 article"));
    };
    const RemmetItem later = test::runTask(client.uploadUrl(
        *Url::parse(QStringLiteral("https://www.example.org/notes/sea-glass")), std::nullopt, std::nullopt));
    EXPECT_TRUE(spinUntil(pageShowsLater, 30s)) << libraryPageText().toStdString();
    test::runTask(client.deleteRemmet(later.id));
    EXPECT_TRUE(spinUntil([&] { return !pageShowsLater(); }, 30s)) << libraryPageText().toStdString();
    EXPECT_EQ(loads.size(), loadsBefore);
    model()->refreshLatestVesks();
    ASSERT_TRUE(spinUntil([&] { return model()->latestVesks().size() == 3; }, 20s));

    // Quit; the program started again finds the session in the keyring.
    quit();
    ASSERT_TRUE(sessionInKeyring());
    {
        QProcess again;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Set in this process by the program run here; the one started now decides for itself.
        environment.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // The terminal shows the program's info lines only when the logging rules ask.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("vesk.*.info=true"));
        again.setProcessEnvironment(environment);
        QString said;
        QObject::connect(&again, &QProcess::readyReadStandardError, &again,
                         [&] { said += QString::fromUtf8(again.readAllStandardError()); });
        again.start(QStringLiteral(VESK_MAC_EXECUTABLE), QStringList());
        const bool restored = spinUntil(
            [&] { return said.contains(QStringLiteral("Loaded session from keychain (env=local).")); }, 30s);
        // Opened by a second launch, the library window starts the web engine in the program as
        // it was launched: without shared GL contexts at start, as root without the sandbox.
        bool engineRuns = false;
        if (restored) {
            QProcess reopen;
            reopen.setProcessEnvironment(environment);
            reopen.start(QStringLiteral(VESK_MAC_EXECUTABLE), QStringList());
            EXPECT_TRUE(reopen.waitForFinished(20000) && reopen.exitCode() == 0);
            engineRuns = spinUntil(
                [&] {
                    return again.state() == QProcess::Running &&
                           test::hasWebEngineRenderer(again.processId());
                },
                60s);
        }
        const bool stillRunning = again.state() == QProcess::Running;
        again.terminate();
        if (!again.waitForFinished(10000)) {
            again.kill();
            again.waitForFinished(5000);
        }
        ASSERT_TRUE(restored) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("Failed to load session"))) << said.toStdString();
        EXPECT_TRUE(engineRuns && stillRunning) << said.toStdString();
        if (::geteuid() == 0) {
            EXPECT_TRUE(said.contains(
                QStringLiteral("Running as root: the library's web engine starts without its sandbox.")))
                << said.toStdString();
        }
    }

    // Started once more here: signed in without the sign-in window; then signed out, nothing of
    // the user is left: the keyring item, the web profile, the status menu's latest items.
    launch();
    ASSERT_TRUE(spinUntil([&] { return model()->session().isSignedIn(); }, 30s)) << visibleControls();
    EXPECT_EQ(visibleControl(QStringLiteral("signIn.google")), nullptr);
    m_program->delegate()->openVeskWindow();
    ASSERT_TRUE(spinUntil([&] { return libraryPageText().contains(expected.first()); }, 60s));
    model()->refreshLatestVesks();
    ASSERT_TRUE(spinUntil([&] { return model()->latestVesks().size() == 3; }, 20s));
    const QDir profiles(m_home.data() + QStringLiteral("/Vesk/LibraryWeb"));
    ASSERT_FALSE(profiles.entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    model()->settingsFlow().showSettings(SettingsTab::account);
    ASSERT_TRUE(waitForControl(QStringLiteral("settings.signOut"))) << visibleControls();
    snap(QStringLiteral("settings-account"), windowOf(QStringLiteral("settings.signOut")));
    ASSERT_TRUE(pressWhenShown(QStringLiteral("settings.signOut"))) << visibleControls();
    ASSERT_TRUE(spinUntil([&] { return !model()->session().isSignedIn(); }, 20s));
    EXPECT_TRUE(waitForControl(QStringLiteral("signIn.google"))) << visibleControls();
    EXPECT_TRUE(model()->latestVesks().isEmpty());
    EXPECT_TRUE(
        spinUntil([&] { return profiles.entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty(); }, 20s))
        << profiles.entryList(QDir::Dirs | QDir::NoDotAndDotDot).join(u' ').toStdString();
    EXPECT_FALSE(sessionInKeyring());
    quit();
}

// Whether the shelf shows that text now.
bool shelfSays(const QString& text) {
    ShelfView* view = shelfView();
    if (!view)
        return false;
    for (QLabel* label : view->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text() == text)
            return true;
    }
    return false;
}

// After a drop while the backend is away: the save waits for the connection (the shelf keeps
// saving) or fails as offline. Then the backend starts again on its port with the same data: a
// waiting save goes on by itself; after the offline message the user tries again, once.
void saveOnceTheBackendIsBack(test::DevBackendProcess& backend, quint16 port) {
    const QString offline =
        QStringLiteral("Vesk couldn\u2019t reach the internet. Check your connection and try again.");
    ASSERT_TRUE(
        spinUntil([&] { return shelfSays(offline) || (shelfZone() && shelfZone()->isSaving()); }, 30s))
        << visibleControls();
    snap(QStringLiteral("shelf-waiting-offline"), shelfWindow());

    ASSERT_TRUE(backend.start(port)) << backend.errors().toStdString();
    if (shelfSays(offline)) {
        EXPECT_NE(visibleControl(QStringLiteral("shelf.notSaved")), nullptr);
        ASSERT_TRUE(pressWhenShown(QStringLiteral("shelf.retry"))) << visibleControls();
    }
    expectSavedAs(QStringLiteral("article"));
}

// The library window's page once it shows that line (empty after the time-out). The page seen
// with it is kept: spinUntil asks once more at the end, and a page reloading meanwhile would
// read without it.
QString libraryPageShowing(const QString& line) {
    QString page;
    spinUntil(
        [&] {
            if (!page.contains(line))
                page = libraryPageText();
            return page.contains(line);
        },
        60s);
    return page;
}

// The backend goes away halfway: a drop then fails with the offline message (or waits), and
// once the backend is back the save completes, once.
TEST_F(MainRoadTest, ADropWhileTheBackendIsAwayIsSavedOnceItIsBack) {
    const test::Pointer pointer(m_xdotool);
    launch();
    ASSERT_NO_FATAL_FAILURE(signInThroughTheBrowser());
    ASSERT_TRUE(waitForControl(QStringLiteral("onboarding"))) << visibleControls();
    visibleControl(QStringLiteral("onboarding"))->window()->close();
    ASSERT_TRUE(spinUntil([&] { return !visibleControl(QStringLiteral("onboarding")); }, 10s));

    dropOnShelf(pointer, m_xdotool,
                {QStringLiteral("--link"), QStringLiteral("https://news.example.com/2026/tide-tables")});
    expectSavedAs(QStringLiteral("article"));

    const quint16 port = m_backend.port();
    m_backend.stop();
    dropOnShelf(pointer, m_xdotool,
                {QStringLiteral("--link"), QStringLiteral("https://news.example.com/2026/storm-warning")});
    ASSERT_NO_FATAL_FAILURE(saveOnceTheBackendIsBack(m_backend, port));

    m_program->delegate()->openVeskWindow();
    const QString page = libraryPageShowing(QStringLiteral("Storm warning \u2014 article"));
    ASSERT_TRUE(page.contains(QStringLiteral("Storm warning \u2014 article"))) << page.toStdString();
    EXPECT_EQ(page.count(QStringLiteral("Storm warning")), 1) << page.toStdString();
    EXPECT_EQ(page.count(QStringLiteral("Tide tables")), 1) << page.toStdString();
    quit();
}

QWidget* visibleWindow(const QString& name) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == name && window->isVisible())
            return window;
    }
    return nullptr;
}

// The tray's menu as it shows when opened: its items' texts.
QStringList trayMenuItems() {
    QMenu* menu = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* m = qobject_cast<QMenu*>(top); m && m->objectName() == QLatin1String("statusItem.menu"))
            menu = m;
    }
    if (!menu)
        return {};
    menu->popup(QPoint(200, 200));
    QStringList texts;
    for (QAction* item : menu->actions()) {
        if (!item->isSeparator())
            texts.append(item->text());
    }
    menu->hide();
    return texts;
}

// Launched with the session in the keyring while the backend is away, the program is signed in
// at once: the library window shows and the tray offers no sign-in. A link saved then arrives
// once the backend is back.
TEST_F(MainRoadTest, ASavedSessionIsUsedWhileTheBackendIsAway) {
    const test::Pointer pointer(m_xdotool);
    launch();
    ASSERT_NO_FATAL_FAILURE(signInThroughTheBrowser());
    // Onboarding finished in an earlier run: each launch goes to the library window.
    OnboardingStore(Preferences::standard()).markComplete(model()->signedInAccount()->userID);
    quit();
    ASSERT_TRUE(sessionInKeyring());

    const quint16 port = m_backend.port();
    m_backend.stop();
    QElapsedTimer sinceLaunch;
    sinceLaunch.start();
    launch();
    ASSERT_TRUE(spinUntil([&] { return visibleWindow(QStringLiteral("library")) != nullptr; }, 20s))
        << visibleControls();
    const qint64 shownAfterMs = sinceLaunch.elapsed();
    RecordProperty("libraryWindowShownAfterMs", std::to_string(shownAfterMs));
    std::printf("library window shown %lld ms after the launch, the backend away\n",
                static_cast<long long>(shownAfterMs));
    ASSERT_FALSE(m_backend.isRunning());
    EXPECT_TRUE(model()->session().isSignedIn());
    EXPECT_EQ(visibleControl(QStringLiteral("signIn.google")), nullptr);
    const QStringList tray = trayMenuItems();
    EXPECT_TRUE(tray.contains(QStringLiteral("Open Vesk"))) << tray.join(u'|').toStdString();
    EXPECT_FALSE(tray.contains(QStringLiteral("Sign In\u2026"))) << tray.join(u'|').toStdString();

    dropOnShelf(pointer, m_xdotool,
                {QStringLiteral("--link"), QStringLiteral("https://news.example.com/2026/harbour-lights")});
    ASSERT_NO_FATAL_FAILURE(saveOnceTheBackendIsBack(m_backend, port));
    EXPECT_TRUE(model()->session().isSignedIn());

    // The page could not load while the backend was away: loaded again, it has the link.
    m_program->delegate()->openVeskWindow();
    m_program->delegate()->reloadLibrary();
    const QString page = libraryPageShowing(QStringLiteral("Harbour lights \u2014 article"));
    ASSERT_TRUE(page.contains(QStringLiteral("Harbour lights \u2014 article"))) << page.toStdString();
    EXPECT_EQ(page.count(QStringLiteral("Harbour lights")), 1) << page.toStdString();
    quit();
}

// ---- Quitting

// The windows a quit is tried from: what opens each, by the identifier of its window.
struct QuitWindow {
    const char* name;
    std::function<void(AppEntry::Instance&)> open;
};
const QList<QuitWindow>& quitWindows() {
    static const QList<QuitWindow> windows{
        {"library", [](AppEntry::Instance& program) { program.delegate()->openVeskWindow(); }},
        {"settings",
         [](AppEntry::Instance& program) {
             program.delegate()->model()->settingsFlow().showSettings(SettingsTab::general);
         }},
        {"onboarding",
         [](AppEntry::Instance& program) { program.delegate()->model()->settingsFlow().resetOnboarding(); }},
        {"googleMapsImport", [](AppEntry::Instance& program) { program.delegate()->importGoogleMapsList(); }},
        {"firstRun", [](AppEntry::Instance& program) { program.delegate()->showHowToSave(); }},
    };
    return windows;
}
// The signals by which a desktop's log-out (SIGTERM, then SIGHUP), a closed terminal (SIGHUP)
// and Ctrl+C (SIGINT) end a program are quits like the others.
struct QuitSignal {
    const char* name;
    int number;
};
const QList<QuitSignal> quitSignals{{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}};
const QuitSignal* quitSignal(const QString& path) {
    const auto found = std::find_if(quitSignals.begin(), quitSignals.end(),
                                    [&](const QuitSignal& s) { return path == QLatin1String(s.name); });
    return found != quitSignals.end() ? &*found : nullptr;
}
const QStringList quitPaths{QStringLiteral("menu"),    QStringLiteral("shortcut"), QStringLiteral("tray"),
                            QStringLiteral("SIGTERM"), QStringLiteral("SIGHUP"),   QStringLiteral("SIGINT")};
// A signal knows no window: it is sent with the library open, whose page host must end first.
bool triedFrom(const QString& path, const char* window) {
    return !quitSignal(path) || qstrcmp(window, "library") == 0;
}

// One quit in a child process (this test program again, VESK_QUIT_CASE "<path>/<window>"): the
// program launched as its entry does, signed in from the keyring, the window opened, then the
// quit; the loop must end by itself, as the program's own does before it exits, and only once
// the library page host has ended.
TEST(QuitChild, QuitsFromItsWindow) {
    const QStringList which = qEnvironmentVariable("VESK_QUIT_CASE").split(u'/');
    if (which.size() != 2)
        GTEST_SKIP() << "run by MainRoadTest.EveryQuitEndsTheProgramWhateverWindowIsOpen";
    const auto window = std::find_if(quitWindows().begin(), quitWindows().end(),
                                     [&](const QuitWindow& w) { return which[1] == QLatin1String(w.name); });
    ASSERT_NE(window, quitWindows().end());
    ASSERT_TRUE(quitPaths.contains(which[0]) && triedFrom(which[0], window->name));

    AppEntry::Instance program(QStringList(), false);
    ASSERT_FALSE(program.handedOver());
    const auto model = [&] { return program.delegate() ? program.delegate()->model() : nullptr; };
    ASSERT_TRUE(spinUntil([&] { return model() && model()->session().isSignedIn(); }, 30s))
        << visibleControls();
    auto* root = dynamic_cast<CompositionRoot*>(program.delegate()->components());
    ASSERT_NE(root, nullptr);
    // A host that ends with an error, or crashes as it ends, fails the quit.
    const test::PageHostWatch hosts(root->pageProcess());
    // What the launch opens comes first, so the window asked for is not covered by it later.
    ASSERT_TRUE(spinUntil(
        [&] {
            return visibleWindow(QStringLiteral("library")) || visibleWindow(QStringLiteral("onboarding"));
        },
        60s))
        << visibleControls();
    window->open(program);
    QWidget* shown = nullptr;
    ASSERT_TRUE(
        spinUntil([&] { return (shown = visibleWindow(QLatin1String(window->name))) != nullptr; }, 30s))
        << visibleControls();
    shown->raise();
    shown->activateWindow();
    ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == shown; }, 10s)) << visibleControls();

    // In the library window the keyboard is the page's, as a click into it leaves it: Ctrl+Q is
    // typed into the page's own window. A signal comes while the page shows in its host.
    test::XInput input;
    auto* page = shown->findChild<LibraryPageFrame*>(QStringLiteral("library.page"));
    const bool throughThePage = page && which[0] == QLatin1String("shortcut");
    if (quitSignal(which[0])) {
        ASSERT_NE(page, nullptr);
    }
    if (throughThePage || quitSignal(which[0])) {
        // An empty library shows its own view over the page: the map is the page's alone.
        program.delegate()->showMap();
        ASSERT_TRUE(spinUntil([&] { return page->container() && page->container()->isVisible(); }, 60s))
            << visibleControls();
        ASSERT_TRUE(root->pageProcess().isRunning());
    }
    if (throughThePage) {
        ASSERT_TRUE(input.isUsable());
        input.focus(shown->winId());
        ASSERT_TRUE(spinUntil([&] { return input.focused() == shown->winId(); }, 10s));
        input.click(page->mapToGlobal(page->rect().center()));
        ASSERT_TRUE(spinUntil([&] { return page->pageHasKeyboard(); }, 10s));
    }

    // Inside the loop, as a person's quit comes: a quit outside it does nothing.
    QTimer::singleShot(0, shown, [&, path = which[0]] {
        QAction* quit = nullptr;
        if (const QuitSignal* signal = quitSignal(path)) {
            // To the page host as well: the session's end, or the terminal, signals each of its
            // processes.
            ::kill(pid_t(root->pageProcess().processId()), signal->number);
            ::kill(::getpid(), signal->number);
            return;
        }
        if (path == QLatin1String("menu")) {
            quit = MainMenu::action(*program.delegate()->mainMenu(), QStringLiteral("menu.terminate"));
        } else if (throughThePage) {
            input.press({test::keyControl, 'q'});
            return;
        } else if (path == QLatin1String("shortcut")) {
            QTest::keyClick(shown, Qt::Key_Q, Qt::ControlModifier);
            return;
        } else {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* menu = qobject_cast<QMenu*>(top);
                    menu && menu->objectName() == QLatin1String("statusItem.menu")) {
                    menu->popup(shown->geometry().center());
                    for (QAction* item : menu->actions()) {
                        if (item->text() == QLatin1String("Quit Vesk"))
                            quit = item;
                    }
                }
            }
        }
        if (!quit) {
            ADD_FAILURE() << "no Quit item for " << path.toStdString();
            QCoreApplication::exit(3);
            return;
        }
        quit->trigger();
    });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(root->pageProcess().isRunning()) << "the library page host outlived the quit";
    EXPECT_TRUE(hosts.failures().isEmpty()) << hosts.failures().toStdString();
}

// Every way to quit, with each window open, ends the program at once (status 0), and the session
// stays in the keyring for the next launch. So do the signals of a log-out, a closed terminal and
// Ctrl+C, which used to end it on the spot, past its quit.
TEST_F(MainRoadTest, EveryQuitEndsTheProgramWhateverWindowIsOpen) {
    launch();
    ASSERT_NO_FATAL_FAILURE(signInThroughTheBrowser());
    quit();
    ASSERT_TRUE(sessionInKeyring());

    for (const QString& path : quitPaths) {
        for (const QuitWindow& window : quitWindows()) {
            if (!triedFrom(path, window.name))
                continue;
            const QString which = path + u'/' + QLatin1String(window.name);
            SCOPED_TRACE(which.toStdString());
            QProcess child;
            child.setProcessChannelMode(QProcess::MergedChannels);
            QString said;
            QObject::connect(&child, &QProcess::readyRead, &child,
                             [&] { said += QString::fromUtf8(child.readAll()); });
            test::startTestChild(child, QStringLiteral("QuitChild.QuitsFromItsWindow"),
                                 test::environmentWith(QStringLiteral("VESK_QUIT_CASE"), which));
            ASSERT_TRUE(child.waitForStarted(10000));
            const bool ended = spinUntil([&] { return child.state() == QProcess::NotRunning; }, 60s);
            if (!ended) {
                child.kill();
                child.waitForFinished(10000);
            }
            EXPECT_TRUE(ended) << "still running after the quit\n" << said.toStdString();
            EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << said.toStdString();
            EXPECT_EQ(child.exitCode(), 0) << said.toStdString();
            EXPECT_TRUE(said.contains(QStringLiteral("[       OK ] QuitChild.QuitsFromItsWindow")))
                << said.toStdString();
            // The library page host ends as asked before the program does.
            EXPECT_FALSE(said.contains(QStringLiteral("QProcess: Destroyed while process")))
                << said.toStdString();
            EXPECT_TRUE(sessionInKeyring());
        }
    }
}

// ---- The test's own children

// Whether that process still runs (a zombie has ended).
bool stillRuns(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    return !line.mid(line.lastIndexOf(')') + 2, 1).contains('Z');
}

// A test program that started the local backend and then aborts (as an assertion in the library
// aborts it) takes the backend with it, rather than leave it holding ctest's output.
TEST(MainRoadChildren, TheBackendEndsWithTheTestProgramThatStartedIt) {
    // The child aborts: its backend's folder is the parent's, which removes it.
    if (const QString scratch = qEnvironmentVariable("VESK_ABORTING_TEST"); !scratch.isEmpty()) {
        test::DevBackendProcess backend(scratch + QStringLiteral("/backend"));
        ASSERT_TRUE(backend.start()) << backend.errors().toStdString();
        std::printf("backend %lld\n", static_cast<long long>(backend.processId()));
        std::fflush(stdout);
        std::abort();
    }
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    QProcess child;
    test::startTestChild(child,
                         QStringLiteral("MainRoadChildren.TheBackendEndsWithTheTestProgramThatStartedIt"),
                         test::environmentWith(QStringLiteral("VESK_ABORTING_TEST"), scratch.path()));
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString said = QString::fromUtf8(child.readAllStandardOutput());
    const qsizetype at = said.indexOf(QStringLiteral("backend "));
    ASSERT_GE(at, 0) << said.toStdString();
    const qint64 backend = said.mid(at + 8).section(u'\n', 0, 0).toLongLong();
    ASSERT_GT(backend, 0) << said.toStdString();
    const bool ended = spinUntil([&] { return !stillRuns(backend); }, 10s);
    if (!ended)
        ::kill(pid_t(backend), SIGKILL);
    EXPECT_TRUE(ended) << "the backend outlived the test program that started it";
}

} // namespace
} // namespace vesk
