// The update model over the real driver and updater, against a feed on 127.0.0.1.
#include "VeskMac/shell/UpdateModel.h"

#include "platform/updater/VersionedInstall.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/FakeInstallTree.h"
#include "tests/support/RunTask.h"
#include "tests/support/SigningKeyPair.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <utility>

namespace vesk {
namespace {

// Gives each test its own loopback server, signing keys and temporary folder, and records
// installs, analytics events and error reports in members. GoogleTest builds a new fixture for
// each test, so nothing carries over between tests, but cases looped inside one test share all of
// it. The callbacks given to a model capture the fixture, so a model must not outlive it; the
// tests hold theirs in local variables.
class UpdateCycleTest : public testing::Test {
protected:
    QByteArray sign(const QByteArray& message) const { return keys.sign(message); }

    // Serves a feed for build 35 whose archive carries archiveSignature.
    void serveFeed(const QByteArray& archiveSignature) {
        // Two signatures are involved: the archive's is a field inside the feed, and the feed's
        // own is served beside it. The feed is serialized once, because the signature has to cover
        // exactly the bytes that are served. A wrong archiveSignature therefore still arrives in a
        // correctly signed feed, and the failure comes at the archive.
        const QByteArray feed =
            QJsonDocument(
                QJsonObject{{QStringLiteral("version"), QStringLiteral("1.3")},
                            {QStringLiteral("build"), QStringLiteral("35")},
                            {QStringLiteral("archive"), server.url(QStringLiteral("/Vesk.tar")).toString()},
                            {QStringLiteral("signature"), QString::fromLatin1(archiveSignature.toBase64())}})
                .toJson(QJsonDocument::Compact);
        server.on("GET", QStringLiteral("/feed.json"), test::FakeHttpReply::with(200, feed));
        server.on("GET", QStringLiteral("/feed.json.sig"),
                  test::FakeHttpReply::with(200, sign(feed).toBase64()));
        server.on("GET", QStringLiteral("/Vesk.tar"), test::FakeHttpReply::with(200, archive));
    }

    std::unique_ptr<UpdateModel> makeModel() {
        UpdaterConfiguration configuration;
        configuration.feedUrl = server.url(QStringLiteral("/feed.json"));
        configuration.publicKey = QString::fromLatin1(publicKey.toBase64());
        // The running build is 34 and the served feed offers 35, which makes it an update.
        configuration.runningVersion = QStringLiteral("34");
        configuration.stagingDirectory = folder.path() + QStringLiteral("/Updates");
        // The test server speaks plain http on loopback; the program's rule is https only.
        configuration.urlPolicy = [](const QUrl& url) { return url.host() == QLatin1String("127.0.0.1"); };
        // Only counts the calls. Nothing is unpacked, which is why the archive can be a few plain
        // bytes in the tests that use this model.
        configuration.installer = [this](const StagedUpdate&, InstallMode) { ++installs; };
        auto model = std::make_unique<UpdateModel>(
            AppVersion{QStringLiteral("1.2"), QStringLiteral("34")},
            std::make_unique<FeedUpdateDriver>(std::move(configuration)),
            Preferences::atPath(folder.path() + QStringLiteral("/prefs.json")),
            [this](MacAppAnalyticsEvent event, const QVariantMap&) { events.append(event); });
        // Keeps just the context of each report, since the tests look up the stage names in it.
        model->reporter.report = [this](const std::exception_ptr&, const QString&, ReportLevel,
                                        const QVariantMap& context) { reports.append(context); };
        return model;
    }

    const test::SigningKeyPair keys;
    // Refers into keys, so keys has to be declared before it: members are initialized in the order
    // of their declaration.
    const QByteArray& publicKey = keys.publicKey;
    // serveTree replaces this with a real archive before it signs and serves it.
    QByteArray archive = QByteArrayLiteral("new program");
    test::FakeHttpServer server;
    QTemporaryDir folder;
    int installs = 0;
    QList<MacAppAnalyticsEvent> events;
    QList<QVariantMap> reports;
};

TEST_F(UpdateCycleTest, ASignedUpdateBecomesReadyAndInstallsOnRestart) {
    serveFeed(sign(archive));
    auto model = makeModel();
    model->start();
    // start() is enough to bring the update here, because this configuration leaves automatic
    // checks as they are; makeInstallingModel turns them off and its tests ask for a check.
    ASSERT_TRUE(test::spinUntil([&] { return model->status().kind() == UpdateStatus::Kind::ready; }));
    EXPECT_EQ(model->status(), UpdateStatus::ready({QStringLiteral("1.3"), QStringLiteral("35")}));
    test::runTask(model->restartToInstall());
    EXPECT_EQ(installs, 1);
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(UpdateCycleTest, ABadSignatureAbortsTheCycleAndIsReportedWithItsStage) {
    // The signature is genuine but made over other bytes than those served, so the key matches and
    // the content does not.
    serveFeed(sign(archive + "tampered"));
    auto model = makeModel();
    model->start();
    ASSERT_TRUE(test::spinUntil([&] { return !reports.isEmpty(); }));
    EXPECT_EQ(reports[0].value(QStringLiteral("stage")), QStringLiteral("update_cycle"));
    EXPECT_EQ(reports[0].value(QStringLiteral("failure_stage")), QStringLiteral("archive_signature"));
    EXPECT_EQ(events, QList<MacAppAnalyticsEvent>{MacAppAnalyticsEvent::updateFailed});
    EXPECT_EQ(model->status(), UpdateStatus::current());
    // The rejected archive must not stay in the staging folder, where it could be taken for a
    // checked one.
    EXPECT_TRUE(QDir(folder.path() + QStringLiteral("/Updates")).isEmpty());
    // With no update ready, asking for a restart must not reach the installer.
    test::runTask(model->restartToInstall());
    EXPECT_EQ(installs, 0);
}

// What the user is shown, in order.
class RecordingUserDriver final : public UpdateUserDriving {
public:
    // The list belongs to the caller and has to outlive the driver. Each model a test makes writes
    // to the same list, so tests clear it before the messages they want to compare.
    explicit RecordingUserDriver(QStringList& shown) : m_shown(shown) {}
    void showChecking() override { m_shown << QStringLiteral("checking"); }
    void showUpToDate(const AppVersion& running) override {
        // The prefix names the call and the rest is the text the program itself builds, so the
        // tests that compare whole strings pin the wording as well as the order.
        m_shown << QStringLiteral("up to date: ") + upToDateMessage(running).text;
    }
    void showReady(const AppVersion& update) override {
        m_shown << QStringLiteral("ready: ") + readyMessage(update).text;
    }
    void showInstalling(const AppVersion& update) override {
        m_shown << QStringLiteral("installing: ") + installingMessage(update).text;
    }
    void showFailure(const QString& reason) override { m_shown << QStringLiteral("failed: ") + reason; }

private:
    QStringList& m_shown;
};

// The whole road over a versioned install in a temporary folder: a real archive of a tiny
// install tree whose program, started, writes a marker.
class UpdateInstallTest : public UpdateCycleTest {
protected:
    // Lays out the state before an update: version 1.2 build 34 in its own folder under versions,
    // and a link named current that points at it.
    void SetUp() override {
        root = folder.path() + QStringLiteral("/lib/vesk");
        test::writeFakeInstallTree(root + QStringLiteral("/versions/1.2-34"), QStringLiteral("1.2"),
                                   QStringLiteral("34"), marker());
        // The target is relative, so it is resolved from the folder that holds the link.
        // currentTarget reads back this very text, which is why the tests compare with
        // "versions/..." and not with a full path.
        ASSERT_TRUE(QFile::link(QStringLiteral("versions/1.2-34"), root + QStringLiteral("/current")));
    }

    // The program in the fake tree writes this file when it is started, so its existence shows
    // that a start took place.
    QString marker() const { return folder.path() + QStringLiteral("/ran"); }
    QString currentTarget() const {
        // The link's own text is read without following it. A missing current, or a real folder in
        // its place, gives an error and so an empty string, not an exception.
        std::error_code error;
        const auto target = std::filesystem::read_symlink(
            QFile::encodeName(root + QStringLiteral("/current")).toStdString(), error);
        return error ? QString() : QString::fromStdString(target.string());
    }
    QStringList versions() const {
        // Files are listed as well as folders, sorted by name, so a stray file would also break
        // the comparisons. Hidden entries are left out, since the filter does not ask for them.
        return QDir(root + QStringLiteral("/versions")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    // Serves a signed feed for 1.3 (35) with an archive of the tree `build` fills in.
    void serveTree(const std::function<void(const QString& tree)>& build) {
        const QString tree = folder.path() + QStringLiteral("/tree");
        // A looped test calls this once per case; without the removal, files that an earlier case
        // added would end up in the next archive.
        QDir(tree).removeRecursively();
        QDir().mkpath(tree);
        build(tree);
        // The archive is packed after build has run and signed after that, so whatever a test does
        // to the tree is covered by a valid signature.
        archive = test::archiveOfTree(tree, folder.path() + QStringLiteral("/Vesk-1.3.tar.gz"));
        serveFeed(sign(archive));
    }
    void serveGoodTree() {
        serveTree([this](const QString& tree) {
            test::writeFakeInstallTree(tree, QStringLiteral("1.3"), QStringLiteral("35"), marker());
        });
    }

    // installer: the versioned install under root unless given.
    std::unique_ptr<UpdateModel>
    makeInstallingModel(bool versionedInstall = true,
                        std::function<void(const StagedUpdate&, InstallMode)> installer = {}) {
        UpdaterConfiguration configuration;
        configuration.feedUrl = server.url(QStringLiteral("/feed.json"));
        configuration.publicKey = QString::fromLatin1(publicKey.toBase64());
        configuration.runningVersion = QStringLiteral("34");
        configuration.stagingDirectory = folder.path() + QStringLiteral("/Updates");
        // Without checks of its own the model goes to the server only when a test asks, which
        // keeps the recorded messages and the request counts predictable.
        configuration.automaticallyChecks = false;
        configuration.urlPolicy = [](const QUrl& url) { return url.host() == QLatin1String("127.0.0.1"); };
        // A given installer wins over versionedInstall. With neither, the configuration keeps no
        // installer of ours, the case of a program that cannot update itself.
        if (installer) {
            configuration.installer = std::move(installer);
        } else if (versionedInstall) {
            configuration.installer = versionedInstaller(VersionedInstall(root), 0);
        }
        // Counts the request to quit in place of obeying it, as a real quit would end the test
        // run.
        configuration.quit = [this] { ++quits; };
        auto driver = std::make_unique<FeedUpdateDriver>(std::move(configuration),
                                                         std::make_unique<RecordingUserDriver>(shown));
        // The configuration holds only the build number 34; the messages also name the version, as
        // in "Vesk 1.2 (34)".
        driver->setRunningShortVersion(QStringLiteral("1.2"));
        auto model = std::make_unique<UpdateModel>(
            AppVersion{QStringLiteral("1.2"), QStringLiteral("34")}, std::move(driver),
            Preferences::atPath(folder.path() + QStringLiteral("/prefs.json")),
            [this](MacAppAnalyticsEvent event, const QVariantMap&) { events.append(event); });
        model->reporter.report = [this](const std::exception_ptr&, const QString&, ReportLevel,
                                        const QVariantMap& context) { reports.append(context); };
        return model;
    }

    // Starts the model and asks for a check as the user would; waits until the update is ready.
    void startUntilReady(UpdateModel& model) {
        model.start();
        model.driver()->checkForUpdates();
        // A failed assertion here leaves only this helper, as GoogleTest's fatal assertions return
        // from the function they stand in; the calling test goes on.
        ASSERT_TRUE(test::spinUntil([&] { return model.status().kind() == UpdateStatus::Kind::ready; }));
    }

    QString root;
    int quits = 0;
    QStringList shown;
};

TEST_F(UpdateInstallTest, TheUpdateInstallsBesideTheOldVersionAndTheNewProgramStarts) {
    serveGoodTree();
    auto model = makeInstallingModel();
    startUntilReady(*model);
    // The whole list is compared, so an extra or repeated message fails too.
    EXPECT_EQ(shown,
              (QStringList{QStringLiteral("checking"),
                           QStringLiteral("ready: Update ready: version 1.3. It installs the next time you "
                                          "quit and reopen Vesk.")}));

    test::runTask(model->restartToInstall());
    EXPECT_EQ(currentTarget(), QStringLiteral("versions/1.3-35"));
    // The old version stays on disk; only the link moves to the new one.
    EXPECT_EQ(versions(), (QStringList{QStringLiteral("1.2-34"), QStringLiteral("1.3-35")}));
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_TRUE(QDir(folder.path() + QStringLiteral("/Updates")).isEmpty()) << "the staged archive stayed";
    // The new program is a process of its own and writes its marker at some later moment, so the
    // file is waited for.
    ASSERT_TRUE(test::spinUntil([&] { return QFileInfo::exists(marker()); }, std::chrono::seconds(10)));
    QFile ran(marker());
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
    // The marker holds the path the program ran from. The expected path is made canonical because
    // the temporary folder may itself be reached through a link.
    EXPECT_EQ(QString::fromUtf8(ran.readAll()).trimmed(),
              QFileInfo(root + QStringLiteral("/versions/1.3-35/bin/VeskMac")).canonicalFilePath());
    // Quitting afterwards installs nothing more.
    test::runTask(model->installOnQuit());
    EXPECT_EQ(versions().size(), 2);
}

// The install runs on the updater's worker: the main loop turns meanwhile, the model says it is
// installing, and the user is shown "Installing…" for an install they started.
TEST_F(UpdateInstallTest, TheInstallRunsOnAWorkerWhileItSaysInstalling) {
    const struct {
        const char* name;
        std::function<QCoro::Task<void>(UpdateModel&)> install;
        bool shownToTheUser;
    } cases[] = {
        {"at once", [](UpdateModel& model) { return model.restartToInstall(); }, true},
        {"at quit", [](UpdateModel& model) { return model.installOnQuit(); }, false},
    };
    serveGoodTree();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written on the worker and read on the main thread, hence atomic.
        std::atomic<bool> entered{false};
        // Starts as true so that an installer that never ran cannot pass the check for the worker
        // thread.
        std::atomic<bool> onTheMainThread{true};
        // A promise can be fulfilled once, so each case needs a new one.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        // The lambda refers to the locals above. The model is declared after them and is therefore
        // destroyed first, before anything its installer uses.
        auto model = makeInstallingModel(true, [&](const StagedUpdate&, InstallMode) {
            onTheMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            entered = true;
            // Holds the install open while the main thread looks at the state in between. The
            // limit lets the worker go on even if the test never releases it.
            released.wait_for(std::chrono::seconds(10));
        });
        startUntilReady(*model);
        // Drops the messages of the check, so that only those of the install are compared.
        shown.clear();
        QList<bool> installing;
        QObject::connect(model.get(), &UpdateModel::isInstallingChanged, model.get(),
                         [&] { installing.append(model->isInstalling()); });

        // The task is kept and not awaited yet, because the installer is still blocked and the
        // checks below have to happen before it ends.
        QCoro::Task<void> task = c.install(*model);
        // Timers fire while the installer runs: nothing waits on the main thread.
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &tick, [&] { ++ticks; });
        tick.start(1);
        // Waiting for both matters: entered alone would not show that the main loop turns, and the
        // ticks alone would not show that an install is under way.
        ASSERT_TRUE(test::spinUntil([&] { return entered && ticks >= 3; }));
        EXPECT_FALSE(onTheMainThread);
        EXPECT_TRUE(model->isInstalling());
        EXPECT_EQ(shown, c.shownToTheUser
                             ? QStringList{QStringLiteral("installing: Installing Vesk 1.3 (35)…")}
                             : QStringList{});
        // Released only after the checks in between; from here the installer returns and the task
        // can finish.
        release.set_value();
        test::runTask(std::move(task));
        EXPECT_FALSE(model->isInstalling());
        // Exactly one change to true and one back, so a flicker or a repeated signal fails.
        EXPECT_EQ(installing, (QList<bool>{true, false}));
    }
}

// As the program quits: awaited from aboutToQuit, after the main loop has stopped, the install
// runs while a loop of the wait's own turns, and is in place before exec() returns.
TEST_F(UpdateInstallTest, AnInstallAwaitedAsTheProgramQuitsIsInPlaceBeforeExecReturns) {
    serveGoodTree();
    // The worker goes on only once the main thread has handled a timer meanwhile.
    bool mainThreadTurned = false;
    // Carries the word from the main thread's timer to the waiting worker. If the main thread were
    // blocked during the install, the timer could not fire and mainThreadTurned would stay false.
    std::promise<void> turned;
    std::shared_future<void> mainTurned = turned.get_future().share();
    const auto versioned = versionedInstaller(VersionedInstall(root), 0);
    // Wraps the real installer, so the version folder and the link are truly written, only later.
    auto model = makeInstallingModel(true, [&](const StagedUpdate& update, InstallMode mode) {
        mainTurned.wait_for(std::chrono::seconds(10));
        versioned(update, mode);
    });
    startUntilReady(*model);
    bool inPlaceInTheHandler = false;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, &turn, [&] {
        // The timer fires again and again, but a second set_value would throw, so the flag lets
        // just the first tick through.
        if (!std::exchange(mainThreadTurned, true)) {
            turned.set_value();
        }
    });
    // A hard limit: exit() ends the wait's loop too.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &limit, [] {
        ADD_FAILURE() << "the install at quit did not finish";
        QCoreApplication::exit(1);
    });
    // The application object lives on after this test while the handler refers to its locals, so
    // the connection is kept and cut once exec() has returned.
    const auto connection =
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, model.get(), [&] {
            // Both timers start inside the handler. The main loop has ended by then, so their
            // ticks can only come from the loop that waitFor runs.
            turn.start(1);
            limit.start(std::chrono::seconds(10));
            QCoro::waitFor(model->installOnQuit());
            // Looked up while still in the handler; checking only after exec() would not show that
            // the wait itself covered the install.
            inPlaceInTheHandler = currentTarget() == QLatin1String("versions/1.3-35");
        });
    // quit() has no effect before exec() is running, so it is queued for the loop's first turn.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    QObject::disconnect(connection);
    EXPECT_TRUE(mainThreadTurned);
    EXPECT_TRUE(inPlaceInTheHandler);
    // The program is already quitting, so the updater must not ask for it again.
    EXPECT_EQ(quits, 0);
}

TEST_F(UpdateInstallTest, AReadyUpdateInstallsAtQuitWithoutStartingAnything) {
    serveGoodTree();
    auto model = makeInstallingModel();
    startUntilReady(*model);
    test::runTask(model->installOnQuit());
    EXPECT_EQ(currentTarget(), QStringLiteral("versions/1.3-35"));
    EXPECT_EQ(versions(), (QStringList{QStringLiteral("1.2-34"), QStringLiteral("1.3-35")}));
    // This sets the path at quit apart from a restart, which asks to quit once.
    EXPECT_EQ(quits, 0);
}

// A failed install at once leaves `current`, tells the user why, is reported with its stage and
// puts the status back: ready again, or current when the staged copy itself was bad.
TEST_F(UpdateInstallTest, AFailedInstallLeavesCurrentAndPutsTheStatusBack) {
    const auto goodTree = [this](const QString& tree) {
        test::writeFakeInstallTree(tree, QStringLiteral("1.3"), QStringLiteral("35"), marker());
    };
    // The first two cases damage the tree before it is packed and signed, so both signatures hold
    // and the fault appears only on unpacking. The last two use a good archive and spoil the files
    // on disk once the update is ready. Each row also gives the stage reported, the text shown to
    // the user and whether the update may be tried again.
    const struct {
        const char* name;
        std::function<void(const QString& tree)> tree;
        // Run once the update is ready.
        std::function<void()> spoil;
        const char* stage;
        const char* reason;
        bool readyAgain;
    } cases[] = {
        {"no program in the tree",
         [&](const QString& tree) {
             goodTree(tree);
             QFile::remove(tree + QStringLiteral("/bin/VeskMac"));
         },
         [] {}, "unpack", "The update could not be unpacked.", true},
        {"a link climbing out of the tree",
         [&](const QString& tree) {
             // The link sits two folders deep, in lib/vesk. Of its five steps up, two reach the
             // top of the tree and three lead beyond it.
             goodTree(tree);
             QFile::link(QStringLiteral("../../../../../escape"), tree + QStringLiteral("/lib/vesk/x"));
         },
         [] {}, "unpack", "The update could not be unpacked.", true},
        {"the switch fails", goodTree,
         [this] {
             // Puts a real folder where the link was, which the switch cannot replace.
             QFile::remove(root + QStringLiteral("/current"));
             QDir().mkpath(root + QStringLiteral("/current"));
         },
         "switch", "The new version could not be put in place.", true},
        {"the staged archive changed after its check", goodTree,
         [this] {
             // One byte more is enough to break the signature. The file passed its check on
             // download, so this fails only if the staged copy is checked again at install. A
             // retry would meet the same bad file, which is why the status goes back to current
             // and not to ready.
             QFile staged(folder.path() + QStringLiteral("/Updates/staged-update.archive"));
             ASSERT_TRUE(staged.open(QIODevice::Append));
             staged.write("!");
         },
         "archive_signature", "The update is not signed correctly.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have left a link or a folder here. The link has to go first:
        // removing recursively through it would empty the version folder it points to.
        QFile::remove(root + QStringLiteral("/current"));
        QDir(root + QStringLiteral("/current")).removeRecursively();
        ASSERT_TRUE(QFile::link(QStringLiteral("versions/1.2-34"), root + QStringLiteral("/current")));
        const QString before =
            QFileInfo(root + QStringLiteral("/current")).isSymLink() ? currentTarget() : QString();
        reports.clear();
        shown.clear();
        serveTree(c.tree);
        auto model = makeInstallingModel();
        startUntilReady(*model);
        c.spoil();
        // Read after spoil has run, so it is false in the case that replaced the link with a
        // folder. There is no target to compare there, and the test checks that the folder is
        // still in place.
        const bool linkBefore = QFileInfo(root + QStringLiteral("/current")).isSymLink();

        test::runTask(model->restartToInstall());
        EXPECT_EQ(model->status(), c.readyAgain
                                       ? UpdateStatus::ready({QStringLiteral("1.3"), QStringLiteral("35")})
                                       : UpdateStatus::current());
        if (linkBefore) {
            EXPECT_EQ(currentTarget(), before);
        } else {
            EXPECT_TRUE(QFileInfo(root + QStringLiteral("/current")).isDir());
        }
        // The new version must not be left under versions when its install failed, whatever the
        // stage.
        EXPECT_EQ(versions(), QStringList{QStringLiteral("1.2-34")});
        EXPECT_EQ(quits, 0);
        ASSERT_EQ(reports.size(), 1);
        EXPECT_EQ(reports[0].value(QStringLiteral("failure_stage")), QLatin1String(c.stage));
        // The failure comes after the messages of the check, so the last entry is compared. For an
        // empty list value() returns an empty string, which makes this fail without reading out of
        // range.
        EXPECT_EQ(shown.value(shown.size() - 1), QStringLiteral("failed: ") + QLatin1String(c.reason));
    }
}

TEST_F(UpdateInstallTest, AUserCheckSaysWhatItFound) {
    serveGoodTree();
    auto model = makeInstallingModel();
    startUntilReady(*model);
    // Taken after the first download, so the difference below counts only what the second check
    // requests.
    const qsizetype requests = server.requests().size();
    shown.clear();
    // Still waiting: told again, and the archive is not downloaded a second time.
    model->driver()->checkForUpdates();
    ASSERT_TRUE(test::spinUntil([&] { return shown.size() == 2; }));
    EXPECT_TRUE(shown[1].startsWith(QStringLiteral("ready: ")));
    // The two requests are the feed and its signature; fetching the archive again would make it
    // three.
    EXPECT_EQ(server.requests().size() - requests, 2);

    // Each case replaces what the server answers and then asks through a new model, as the first
    // one already holds a ready update and would report that.
    const struct {
        const char* name;
        std::function<void()> serve;
        QString outcome;
    } cases[] = {
        {"nothing newer",
         [this] {
             // The offered build 34 equals the running one, so the check ends at the feed, and the
             // archive address and its signature are mere fillers. The feed itself is signed
             // properly, because otherwise the check would fail instead of finding nothing new.
             const QByteArray feed =
                 QJsonDocument(
                     QJsonObject{{QStringLiteral("version"), QStringLiteral("1.2")},
                                 {QStringLiteral("build"), QStringLiteral("34")},
                                 {QStringLiteral("archive"), QStringLiteral("http://127.0.0.1/x")},
                                 {QStringLiteral("signature"), QString::fromLatin1(sign("x").toBase64())}})
                     .toJson(QJsonDocument::Compact);
             server.on("GET", QStringLiteral("/feed.json"), test::FakeHttpReply::with(200, feed));
             server.on("GET", QStringLiteral("/feed.json.sig"),
                       test::FakeHttpReply::with(200, sign(feed).toBase64()));
         },
         QStringLiteral("up to date: Vesk 1.2 (34) is the newest version.")},
        {"the feed is not there",
         [this] { server.on("GET", QStringLiteral("/feed.json"), test::FakeHttpReply::with(404)); },
         QStringLiteral("failed: The update could not be downloaded.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.serve();
        auto fresh = makeInstallingModel();
        fresh->start();
        shown.clear();
        fresh->driver()->checkForUpdates();
        ASSERT_TRUE(test::spinUntil([&] { return shown.size() == 2; }));
        // Exactly two messages are expected: the notice that a check began and its single outcome.
        EXPECT_EQ(shown, (QStringList{QStringLiteral("checking"), c.outcome}));
    }
}

TEST_F(UpdateInstallTest, AProgramNotRunFromAVersionedInstallSaysItCannotInstall) {
    serveGoodTree();
    // False means no installer is set, which is what makes updating unavailable.
    auto model = makeInstallingModel(false);
    model->start();
    // Nothing turns the event loop before these checks, so start() has to settle the status and
    // the report before it returns.
    EXPECT_EQ(model->status(), UpdateStatus::unavailable());
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].value(QStringLiteral("stage")), QStringLiteral("start"));
    model->driver()->checkForUpdates();
    // The refusal comes at once and without a "checking" message before it, since no check is
    // begun.
    EXPECT_EQ(shown,
              QStringList{QStringLiteral("failed: This copy of Vesk doesn’t run from an installed version "
                                         "folder, so it can’t install updates.")});
    // Neither start() nor the user's request may reach the server when the result could not be
    // installed.
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
} // namespace vesk
