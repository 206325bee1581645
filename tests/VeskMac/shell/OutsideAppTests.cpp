/*
 * Checks the app's ways out to the desktop: opening links, copying, choosing files, starting at
 * login and asking for notification permission. Most tests drive a DesktopOutsideApp whose desktop
 * services are replaced by a recorder, so a call can be followed to what was handed on, and a
 * launch can be made to fail at once or later. The fake outside app is checked for recording
 * without acting. The last tests use the system services with a real file dialog, which a
 * coroutine waits on while the test plays the user.
 */
#include "VeskMac/shell/OutsideApp.h"

#include "tests/VeskMac/FakeOutsideApp.h"

#include "tests/support/RunTask.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace vesk {
namespace {

// Stands in for the desktop: it keeps what it was handed and answers from fields the test sets.
// Tests change opens and answer between calls, and end a started launch by calling its stored
// callback.
class RecordingDesktopServices final : public DesktopServices {
public:
    bool openUrl(const QUrl& url, LaunchEnded ended) override {
        opened.append(url);
        // The callback is kept only when the launch counts as started. With opens false it is
        // dropped uncalled, and the false return is the sole sign of failure.
        if (opens)
            launches.append(std::move(ended));
        return opens;
    }
    void copyText(const QString& text) override { copied.append(text); }
    QCoro::Task<QList<QUrl>> chooseFiles(FileChooserRequest request) override {
        requests.append(request);
        // Returns a copy, so a test may change answer afterwards without touching a result it
        // already holds.
        co_return QList<QUrl>(answer);
    }

    QList<QUrl> opened;
    QStringList copied;
    QList<FileChooserRequest> requests;
    QList<QUrl> answer;
    // How each launch that started is told to have ended.
    QList<LaunchEnded> launches;
    // Whether a program takes the links (a browser, a mail program).
    bool opens = true;
};

using Action = OutsideApp::Action;

TEST(OutsideAppActionTest, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(Action::open(QUrl(QStringLiteral("https://vesk.example/a"))),
              Action::open(QUrl(QStringLiteral("https://vesk.example/a"))));
    EXPECT_NE(Action::open(QUrl(QStringLiteral("https://vesk.example/a"))),
              Action::open(QUrl(QStringLiteral("https://vesk.example/b"))));
    // The same text as a link and as clipboard text are different actions.
    EXPECT_NE(Action::open(QUrl(QStringLiteral("https://vesk.example"))),
              Action::copy(QStringLiteral("https://vesk.example")));
    EXPECT_EQ(Action::setOpensAtLogin(true), Action::setOpensAtLogin(true));
    EXPECT_NE(Action::setOpensAtLogin(true), Action::setOpensAtLogin(false));
    EXPECT_EQ(Action::of(Action::Kind::chooseFiles), Action::of(Action::Kind::chooseFiles));
    // Kinds without a payload still have to differ from one another, so equality can't rest on the
    // payload alone.
    EXPECT_NE(Action::of(Action::Kind::signInWithApple), Action::of(Action::Kind::signInWithGoogle));
}

class OutsideAppTest : public testing::Test {
protected:
    OutsideAppTest() {
        // The fixture and the outside app share this recorder, which lets a test steer it and read
        // it after handing it over.
        outside.setDesktopServices(services);
        outside.setLoginItem(AutostartEntry(QStringLiteral("example.vesk.test"), QStringLiteral("Vesk"),
                                            {QStringLiteral("/usr/bin/vesk")}));
    }

    // Declared first so that the temporary home is in place before the outside app is built and
    // goes away after it. The autostart entry is then written there and not in the user's own
    // configuration.
    test::TemporaryXdgHome home;
    std::shared_ptr<RecordingDesktopServices> services = std::make_shared<RecordingDesktopServices>();
    DesktopOutsideApp outside;
};

TEST_F(OutsideAppTest, EffectsReachTheDesktopServices) {
    EXPECT_TRUE(outside.open(QUrl(QStringLiteral("https://vesk.example/help"))));
    outside.copy(QStringLiteral("copied text"));
    EXPECT_EQ(services->opened, QList<QUrl>{QUrl(QStringLiteral("https://vesk.example/help"))});
    EXPECT_EQ(services->copied, QStringList{QStringLiteral("copied text")});

    services->answer = {QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))};
    const auto chosen = test::runTask(outside.chooseFiles({QStringLiteral("image/png")}, false));
    EXPECT_EQ(chosen, services->answer);
    ASSERT_EQ(services->requests.size(), 1);
    EXPECT_EQ(services->requests[0].mimeTypes, QStringList{QStringLiteral("image/png")});
    EXPECT_FALSE(services->requests[0].allowsMultipleSelection);
    // No start folder: the chooser decides.
    EXPECT_FALSE(services->requests[0].directory.has_value());
    test::runTask(outside.chooseFiles({}, true, QStringLiteral("/tmp")));
    // The third argument of chooseFiles arrives as the request's start folder.
    EXPECT_EQ(services->requests[1].directory, QStringLiteral("/tmp"));
    // An empty answer comes back as an empty list, which is also how a cancelled chooser reads in
    // the tests below.
    services->answer = {};
    EXPECT_TRUE(test::runTask(outside.chooseFiles({}, true)).isEmpty());
}

TEST_F(OutsideAppTest, ALinkNoProgramOpensIsSaidAndCanBeCopied) {
    // Installing a presenter sends failures to this list in place of the box that the next test
    // looks for.
    QList<QUrl> told;
    outside.setOpenFailurePresenter([&](const QUrl& url) { told.append(url); });
    outside.open(QUrl(QStringLiteral("https://vesk.example/help")));
    ASSERT_EQ(services->launches.size(), 1);
    // Ends the launch the way a working program would. Taking the callback out of the list also
    // brings it back to empty, so the size check after the next open again expects 1.
    services->launches.takeFirst()(true);
    EXPECT_TRUE(told.isEmpty());
    // The launcher started, then said it cannot open the place: told as when none started.
    const QUrl place(QStringLiteral("maps:?q=Lisbon"));
    outside.open(place);
    ASSERT_EQ(services->launches.size(), 1);
    // A launch that has started but not ended is not yet a failure, so nothing may be told before
    // the callback runs with false.
    EXPECT_TRUE(told.isEmpty());
    services->launches.takeFirst()(false);
    EXPECT_EQ(told, QList<QUrl>{place});
    told.clear();

    // From here no launch starts, so a failure is told during open() itself, with no callback to
    // wait for.
    services->opens = false;
    const QUrl mail(QStringLiteral("mailto:support@vesk.example?subject=Help"));
    const QUrl page(QStringLiteral("https://chromewebstore.example/vesk"));
    const QUrl phone(QStringLiteral("tel:+351210000000"));
    const QUrl refused(QStringLiteral("geo:38.7,-9.1"));
    // open() returns true although no program took the link: the result doesn't say whether the
    // link opened, and the failure reaches the user through the presenter.
    EXPECT_TRUE(outside.open(mail));
    EXPECT_TRUE(outside.open(page));
    EXPECT_TRUE(outside.open(phone));
    // A link the policy refuses is never handed on, and said as one that does not open here.
    services->opened.clear();
    EXPECT_TRUE(outside.open(refused));
    EXPECT_TRUE(outside.open(QUrl(QStringLiteral("file:///etc/passwd"))));
    EXPECT_TRUE(services->opened.isEmpty());
    // The failures are told in the order of the calls, with refused links and links that no
    // program took going the same way.
    EXPECT_EQ(told, (QList<QUrl>{mail, page, phone, refused, QUrl(QStringLiteral("file:///etc/passwd"))}));

    struct Case {
        QUrl url;
        const char* title;
        const char* button;
        QString copied;
    };
    for (const Case& c :
         {Case{mail, "Vesk couldn’t open your email app", "Copy Address",
               QStringLiteral("support@vesk.example")},
          Case{page, "Vesk couldn’t open the link", "Copy Link", page.toString()},
          Case{phone, "Vesk couldn’t call the number", "Copy Number", QStringLiteral("+351210000000")},
          Case{place, "Vesk couldn’t open the link", "Copy Link", place.toString()},
          Case{refused, "Vesk couldn’t open the link", "Copy Link", refused.toString()}}) {
        SCOPED_TRACE(c.url.toString().toStdString());
        const auto failure = DesktopOutsideApp::openFailure(c.url);
        EXPECT_EQ(failure.title, QString::fromUtf8(c.title));
        EXPECT_EQ(failure.copyButton, QString::fromUtf8(c.button));
        EXPECT_EQ(failure.copied, c.copied);
        // The message has to show the very text that the button copies.
        EXPECT_TRUE(failure.text.contains(c.copied));
    }
}

TEST_F(OutsideAppTest, TheOpenFailureBoxCopiesWhatItNames) {
    // No presenter is set in this test, so the failure brings up the app's own box.
    services->opens = false;
    outside.open(QUrl(QStringLiteral("mailto:support@vesk.example?subject=Help")));
    // A guarded pointer, because the click below may delete the box. It then reads as null instead
    // of dangling.
    QPointer<QWidget> box;
    // open() hands back no box, so it is looked up among the top-level windows by its object name.
    // Hidden windows are passed over.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QStringLiteral("openFailed") && window->isVisible())
            box = window;
    }
    ASSERT_NE(box, nullptr);
    auto* copy = box->findChild<QAbstractButton*>(QStringLiteral("openFailed.copy"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text(), QStringLiteral("Copy Address"));
    copy->click();
    EXPECT_EQ(services->copied, QStringList{QStringLiteral("support@vesk.example")});
    // The press ends the box.
    EXPECT_TRUE(box.isNull() || !box->isVisible());
    // Covers both outcomes: a box that was only hidden is freed here, and deleting null does
    // nothing.
    delete box.data();
}

TEST(FakeOutsideAppTest, RecordsActionsInsteadOfPerformingThem) {
    // Points the configuration folder at a temporary place, where the last check can see an entry
    // written by mistake.
    test::TemporaryXdgHome home;
    QList<Action> told;
    test::FakeOutsideApp outside;
    outside.onRecord = [&](const Action& action) { told.append(action); };
    outside.open(QUrl(QStringLiteral("https://vesk.example")));
    outside.copy(QStringLiteral("x"));
    outside.setOpensAtLogin(true);
    outside.signInWithGoogle();
    // With no permission request set the fake answers false, but the attempt is still recorded.
    EXPECT_FALSE(test::runTask(outside.requestNotificationPermission()));
    const QList<Action> expected{Action::open(QUrl(QStringLiteral("https://vesk.example"))),
                                 Action::copy(QStringLiteral("x")), Action::setOpensAtLogin(true),
                                 Action::of(Action::Kind::signInWithGoogle),
                                 Action::of(Action::Kind::requestNotificationPermission)};
    EXPECT_EQ(outside.recorded, expected);
    // The callback has to see the same actions in the same order as the recorded list.
    EXPECT_EQ(told, expected);
    // Nothing reached the desktop: no autostart entry was written.
    EXPECT_FALSE(QDir(home.config() + QStringLiteral("/autostart")).exists() &&
                 !QDir(home.config() + QStringLiteral("/autostart")).isEmpty());
}

TEST_F(OutsideAppTest, OpensAtLoginWritesAndRemovesTheAutostartEntry) {
    // The temporary home starts without an entry, so the setting reads as off before anything is
    // written.
    EXPECT_FALSE(outside.opensAtLogin());
    outside.setOpensAtLogin(true);
    EXPECT_TRUE(outside.opensAtLogin());
    // The file is named after the id given to AutostartEntry in the fixture, with ".desktop"
    // added.
    EXPECT_TRUE(QFile::exists(home.config() + QStringLiteral("/autostart/example.vesk.test.desktop")));
    outside.setOpensAtLogin(false);
    EXPECT_FALSE(outside.opensAtLogin());
    EXPECT_FALSE(QFile::exists(home.config() + QStringLiteral("/autostart/example.vesk.test.desktop")));
}

TEST_F(OutsideAppTest, PermissionRequestGoesThroughTheNotificationLayer) {
    outside.setNotificationPermissionRequest([]() -> QCoro::Task<bool> { co_return true; });
    EXPECT_TRUE(test::runTask(outside.requestNotificationPermission()));
}

TEST(SystemDesktopServicesTest, RefusesLinksThatAreNotWebOrMailAndCopiesPlainText) {
    const auto services = systemDesktopServices();
    // The refusal is read from the return value, so an empty callback is enough here.
    EXPECT_FALSE(services->openUrl(QUrl(QStringLiteral("file:///etc/passwd")), {}));
    EXPECT_FALSE(services->openUrl(QUrl(QStringLiteral("vesk-helper://run")), {}));
    // This goes to the real clipboard of the application and replaces what was there.
    services->copyText(QStringLiteral("plain text"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("plain text"));
}

// Puts the choice where the caller can poll for it. The optional must outlive the coroutine, which
// writes through the pointer after it resumes, while the request is taken by value so that the
// coroutine owns it during the wait. An empty optional means still waiting; an optional holding an
// empty list means cancelled.
QCoro::Task<void> chooseInto(FileChooserRequest request, std::optional<QList<QUrl>>* chosen) {
    *chosen = co_await systemDesktopServices()->chooseFiles(std::move(request));
}

// The file chooser on the screen, if one is open.
QPointer<QFileDialog> findChooser() {
    // Visibility matters as well as the name: a chooser that has ended but is not yet deleted may
    // still be listed, and a loop over several cases must not pick up the previous one.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* chooser = qobject_cast<QFileDialog*>(widget);
            chooser && chooser->objectName() == u"fileChooser" && chooser->isVisible()) {
            return QPointer<QFileDialog>(chooser);
        }
    }
    return QPointer<QFileDialog>();
}

// The system chooser leaves the event loop to the program: the call returns with the chooser
// open and resumes when the user ends it; the chooser goes then.
TEST(SystemDesktopServicesTest, ChooserResumesWhenTheUserEndsIt) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString picture = folder.filePath(QStringLiteral("a.png"));
    QFile file(picture);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file stays empty, since the test compares its location and not its content.
    file.close();
    struct Case {
        const char* name;
        bool accept;
        QList<QUrl> chosen;
    };
    const Case cases[] = {
        {"chosen", true, {QUrl::fromLocalFile(picture)}},
        {"cancelled", false, {}},
    };
    for (const Case& c : cases) {
        // Declared before the task so that it is still there for as long as the task is.
        std::optional<QList<QUrl>> chosen;
        const FileChooserRequest request{{QStringLiteral("image/png")}, false, folder.path()};
        // A QCoro task starts running when it is called, so the chooser is already on the screen
        // when this returns and findChooser() can look for it straight away.
        const QCoro::Task<void> waiting = chooseInto(request, &chosen);
        // Still unset: the call came back without waiting for the user.
        EXPECT_FALSE(chosen) << c.name;
        const QPointer<QFileDialog> chooser = findChooser();
        ASSERT_TRUE(chooser) << c.name;
        if (c.accept) {
            chooser->selectFile(picture);
            // The chooser's own accept (protected there) through the dialog's.
            static_cast<QDialog*>(chooser.data())->accept();
        } else {
            chooser->reject();
        }
        ASSERT_TRUE(test::spinUntil([&] { return chosen.has_value(); })) << c.name;
        EXPECT_EQ(*chosen, c.chosen) << c.name;
        // The chooser may be deleted only once the event loop runs again, so the guarded pointer
        // is watched until it turns null.
        EXPECT_TRUE(test::spinUntil([&] { return chooser.isNull(); })) << c.name;
    }
}

// Asked for no folder, the chooser opens in the folder files were last chosen from, else in
// the home folder: never in the folder the program was started from.
TEST(SystemDesktopServicesTest, TheChooserOpensAtHomeOrWhereFilesWereLastChosen) {
    QTemporaryDir home;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(home.isValid() && elsewhere.isValid());
    const QString photos = home.filePath(QStringLiteral("Photos"));
    ASSERT_TRUE(QDir().mkpath(photos));
    const QString picture = photos + QStringLiteral("/a.png");
    QFile file(picture);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // HOME and the working folder belong to the whole process, so their old values are kept for
    // the tests that run later.
    const QByteArray savedHome = qgetenv("HOME");
    const QString savedWorking = QDir::currentPath();
    qputenv("HOME", QFile::encodeName(home.path()));
    // Started from another folder, as from a terminal.
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    // Runs on any way out from here on, including the early return of a failed ASSERT. Being
    // declared after the temporary folders, it also runs before they are removed, so the process
    // has left them by then.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", savedHome);
        QDir::setCurrent(savedWorking);
    });
    struct Case {
        const char* name;
        std::optional<QString> asked;
        QString opensIn;
        // A file chosen there, or cancelled.
        std::optional<QString> choose;
    };
    // A temporary folder's path may contain symbolic links, so both sides are compared in
    // canonical form. The path of Photos is resolved now because canonicalPath() gives an empty
    // string for a folder that no longer exists.
    const QString canonicalHome = QDir(home.path()).canonicalPath();
    const QString canonicalPhotos = QDir(photos).canonicalPath();
    // The rows build on each other and must keep their order. The second chooses a file in Photos,
    // so the third opens there; the fourth names its own folder and cancels; the fifth finds
    // Photos gone and falls back to home.
    const Case cases[] = {
        {"first time", std::nullopt, canonicalHome, std::nullopt},
        {"after a cancel", std::nullopt, canonicalHome, picture},
        {"after a choice", std::nullopt, canonicalPhotos, std::nullopt},
        {"a folder asked for", QDir(elsewhere.path()).canonicalPath(), QDir(elsewhere.path()).canonicalPath(),
         std::nullopt},
        {"the chosen folder gone", std::nullopt, canonicalHome, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row is picked out by its name, so renaming it there means renaming it here, or the
        // folder stays. The string_view makes this compare the characters, where two plain char
        // pointers would compare addresses.
        if (c.name == std::string_view("the chosen folder gone")) {
            ASSERT_TRUE(QDir(photos).removeRecursively());
        }
        std::optional<QList<QUrl>> chosen;
        const QCoro::Task<void> waiting = chooseInto(FileChooserRequest{{}, false, c.asked}, &chosen);
        const QPointer<QFileDialog> chooser = findChooser();
        ASSERT_TRUE(chooser);
        EXPECT_EQ(chooser->directory().canonicalPath(), c.opensIn);
        if (c.choose) {
            chooser->selectFile(*c.choose);
            static_cast<QDialog*>(chooser.data())->accept();
        } else {
            chooser->reject();
        }
        ASSERT_TRUE(test::spinUntil([&] { return chosen.has_value(); }));
        // One file when the row chose one, none when it cancelled.
        EXPECT_EQ(chosen->size(), c.choose ? 1 : 0);
        EXPECT_TRUE(test::spinUntil([&] { return chooser.isNull(); }));
    }
}

} // namespace
} // namespace vesk
