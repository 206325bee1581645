/*
 * Runs UpdateModel against a fake driver, a preferences file in a temporary folder and callbacks
 * that record what the model tracks, reports and announces. A test builds a model, starts it, and
 * then plays the driver's part by calling the ready and failure handlers that start handed over;
 * those handlers are empty until then. Installing is checked by running the restartToInstall task
 * and counting calls to the install closure. The last test replaces bundle values to check how the
 * version and the distribution channel are read.
 */
#include "VeskMac/shell/UpdateModel.h"

#include "platform/updater/UpdaterError.h"
#include "tests/support/RecordingLogBackend.h"
#include "tests/support/RunTask.h"
#include "tests/support/ScopedBundleInfo.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// Stands in for the real driver by keeping the handlers it is given in public members, so a test
// decides when an update is ready or a cycle fails.
class FakeUpdateDriver final : public UpdateDriving {
public:
    void start(ReadyHandler ready, FailureHandler failure) override {
        ++starts;
        // Throws before the handlers are stored, so after a failed start both are still empty and
        // must not be called.
        if (startFailure) {
            std::rethrow_exception(startFailure);
        }
        onReady = std::move(ready);
        onFailure = std::move(failure);
    }
    void checkForUpdates() override { ++checks; }

    int starts = 0;
    int checks = 0;
    // Null lets start succeed. To make it fail, set this between makeModel and the model's start.
    std::exception_ptr startFailure;
    ReadyHandler onReady;
    FailureHandler onFailure;
};

struct Tracked {
    MacAppAnalyticsEvent event;
    QVariantMap properties;
};

// One call to the reporter, without the exception itself: the tests look at how a failure was
// classified and where it was said to happen.
struct Reported {
    QString area;
    ReportLevel level;
    QVariantMap context;
};

// The recording lists and the store belong to the fixture, so models built in the same test write
// to the same ones; a test with several models clears a list where it needs a fresh count. The
// callbacks capture the fixture, which outlives the models because those are locals of the test
// body.
class UpdateModelTest : public testing::Test {
protected:
    // Builds a model that runs as version 1.2, with build 34 unless told otherwise. It is not
    // started, which leaves the test time to prepare the driver or the store.
    std::unique_ptr<UpdateModel> makeModel(bool withDriver, const QString& build = QStringLiteral("34")) {
        auto fake = std::make_unique<FakeUpdateDriver>();
        // Taken before ownership moves to the model, so the pointer is good only while that model
        // lives. Each call points it at the newest model's driver, or at null when there is none.
        driver = withDriver ? fake.get() : nullptr;
        auto model = std::make_unique<UpdateModel>(
            AppVersion{QStringLiteral("1.2"), build}, withDriver ? std::move(fake) : nullptr, store,
            [this](MacAppAnalyticsEvent event, const QVariantMap& properties) {
                tracked.append({event, properties});
            });
        // These hooks are set before start is called, so whatever start itself reports or changes
        // is recorded too.
        model->reporter.report = [this](const std::exception_ptr&, const QString& area, ReportLevel level,
                                        const QVariantMap& context) {
            reported.append({area, level, context});
        };
        model->onStatusChange = [this](const UpdateStatus& status) { statusChanges.append(status); };
        return model;
    }

    // The record of an update from 1.2 (34) to 1.3 (35), as an earlier run would leave it in the
    // store for the next launch to judge.
    void writePendingRecord() const {
        store.setString(UpdateModel::pendingFromVersionKey(), QStringLiteral("1.2"));
        store.setString(UpdateModel::pendingFromBuildKey(), QStringLiteral("34"));
        store.setString(UpdateModel::pendingToVersionKey(), QStringLiteral("1.3"));
        store.setString(UpdateModel::pendingToBuildKey(), QStringLiteral("35"));
    }

    // Has to be declared before the store, whose initializer asks for this folder's path.
    QTemporaryDir folder;
    Preferences store = Preferences::atPath(folder.path() + QStringLiteral("/prefs.json"));
    FakeUpdateDriver* driver = nullptr;
    QList<Tracked> tracked;
    QList<Reported> reported;
    QList<UpdateStatus> statusChanges;
    test::ScopedRecordingLog log;
};

TEST_F(UpdateModelTest, WithoutADriverUpdatingStaysUnavailable) {
    auto model = makeModel(false);
    model->start();
    EXPECT_EQ(model->status(), UpdateStatus::unavailable());
    EXPECT_TRUE(statusChanges.isEmpty());
    EXPECT_EQ(model->driver(), nullptr);
}

TEST_F(UpdateModelTest, NoKeyInTheBuildMeansNoDriver) {
    test::ScopedBundleInfo bundles(QStringLiteral("Main"),
                                   {{QStringLiteral("VeskUpdateFeedPublicKey"), QString()}});
    EXPECT_EQ(FeedUpdateDriver::makeForBuild({}, [] {}), nullptr);
    // A number in place of the string is treated like a missing key: no driver is made, and
    // nothing is thrown.
    bundles.set(QStringLiteral("Main"), {{QStringLiteral("VeskUpdateFeedPublicKey"), 42}});
    EXPECT_EQ(FeedUpdateDriver::makeForBuild({}, [] {}), nullptr);
    bundles.set(QStringLiteral("Main"), {});
    EXPECT_EQ(FeedUpdateDriver::makeForBuild({}, [] {}), nullptr);
    // A key that is not one: the driver exists but its start throws.
    bundles.set(QStringLiteral("Main"),
                {{QStringLiteral("VeskUpdateFeedPublicKey"), QStringLiteral("AAAA")},
                 {QStringLiteral("VeskUpdateFeedURL"), QStringLiteral("https://u.vesk.example/f")}});
    auto real = FeedUpdateDriver::makeForBuild({}, [] {});
    ASSERT_NE(real, nullptr);
    EXPECT_THROW(real->start({}, {}), UpdaterError);
}

TEST_F(UpdateModelTest, StartedDriverMakesItCurrentAndAFailedStartIsReported) {
    auto model = makeModel(true);
    model->start();
    EXPECT_EQ(model->status(), UpdateStatus::current());
    EXPECT_EQ(statusChanges, QList<UpdateStatus>{UpdateStatus::current()});

    statusChanges.clear();
    // From here on the driver member belongs to the second model, so the failure set next does not
    // touch the first, which is still alive.
    auto failing = makeModel(true);
    driver->startFailure = std::make_exception_ptr(UpdaterError(UpdaterError::invalidPublicKey));
    failing->start();
    EXPECT_EQ(failing->status(), UpdateStatus::unavailable());
    EXPECT_TRUE(statusChanges.isEmpty());
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0].area, QStringLiteral("updates"));
    EXPECT_EQ(reported[0].level, ReportLevel::error);
    EXPECT_EQ(reported[0].context.value(QStringLiteral("stage")), QStringLiteral("start"));
    // The tracked list was not cleared between the two models, so a count of one also shows that
    // the successful start tracked nothing.
    ASSERT_EQ(tracked.size(), 1);
    EXPECT_EQ(tracked[0].event, MacAppAnalyticsEvent::updateFailed);
    EXPECT_EQ(tracked[0].properties.value(QStringLiteral("error_domain_code")), 2002);
}

// The running build decides what becomes of the record from 34 to 35. Build 35 is the target, so
// the update counts as installed and the keys go. Build 34 is the starting point, so the update is
// still waiting and the keys stay. Build 36 is neither, so the keys go without an installation
// being tracked.
TEST_F(UpdateModelTest, PendingRecordAtLaunch) {
    struct Case {
        const char* build;
        bool installed;
        bool keysKept;
    };
    for (const Case c : {Case{"35", true, false}, Case{"34", false, true}, Case{"36", false, false}}) {
        SCOPED_TRACE(c.build);
        tracked.clear();
        // Written again for each case, because the cases share one store and some of them remove
        // the keys.
        writePendingRecord();
        auto model = makeModel(false, QString::fromLatin1(c.build));
        model->start();
        EXPECT_EQ(model->installedFrom().has_value(), c.installed);
        EXPECT_EQ(store.contains(UpdateModel::pendingToBuildKey()), c.keysKept);
        EXPECT_EQ(store.contains(UpdateModel::pendingFromVersionKey()), c.keysKept);
        if (c.installed) {
            EXPECT_EQ(model->installedFrom(), (AppVersion{QStringLiteral("1.2"), QStringLiteral("34")}));
            ASSERT_EQ(tracked.size(), 1);
            EXPECT_EQ(tracked[0].event, MacAppAnalyticsEvent::updateInstalled);
            // The model here runs as 1.2 (35), since makeModel fixes the version, yet the event
            // says 1.3: the target version is taken from the record. Comparing the whole map also
            // rules out extra properties.
            EXPECT_EQ(tracked[0].properties,
                      (QVariantMap{{QStringLiteral("from_version"), QStringLiteral("1.2")},
                                   {QStringLiteral("from_build"), QStringLiteral("34")},
                                   {QStringLiteral("to_version"), QStringLiteral("1.3")},
                                   {QStringLiteral("to_build"), QStringLiteral("35")},
                                   {QStringLiteral("distribution"), QStringLiteral("direct")}}));
            EXPECT_TRUE(log->messages(u"MacUpdates")
                            .contains(QStringLiteral("Installed update 1.2 (34) to 1.3 (35)")));
        } else {
            EXPECT_TRUE(tracked.isEmpty());
        }
    }
}

// A second ready update replaces the first in the status, in the stored record and in the install
// closure that a restart runs.
TEST_F(UpdateModelTest, TheLaterReadyUpdateWins) {
    auto model = makeModel(true);
    model->start();
    int firstInstalls = 0;
    int secondInstalls = 0;
    driver->onReady(AppVersion{QStringLiteral("1.3"), QStringLiteral("35")}, [&] { ++firstInstalls; });
    driver->onReady(AppVersion{QStringLiteral("1.4"), QStringLiteral("36")}, [&] { ++secondInstalls; });
    EXPECT_EQ(model->status(), UpdateStatus::ready({QStringLiteral("1.4"), QStringLiteral("36")}));
    EXPECT_EQ(store.string(UpdateModel::pendingToVersionKey()), QStringLiteral("1.4"));
    EXPECT_EQ(store.string(UpdateModel::pendingToBuildKey()), QStringLiteral("36"));
    // The starting point is still the running build, 34, and not 35 from the update that was
    // replaced.
    EXPECT_EQ(store.string(UpdateModel::pendingFromBuildKey()), QStringLiteral("34"));
    // Each download is tracked, the replaced one included.
    ASSERT_EQ(tracked.size(), 2);
    EXPECT_EQ(tracked[1].event, MacAppAnalyticsEvent::updateDownloaded);
    EXPECT_TRUE(log->messages(u"MacUpdates").contains(QStringLiteral("Update 1.4 (36) is ready to install")));
    test::runTask(model->restartToInstall());
    EXPECT_EQ(firstInstalls, 0);
    EXPECT_EQ(secondInstalls, 1);
}

TEST_F(UpdateModelTest, CycleFailures) {
    auto model = makeModel(true);
    model->start();
    // Ordinary outcomes of a cycle are neither tracked nor reported.
    for (const auto code : {UpdaterError::noUpdateFound, UpdaterError::installationCancelled,
                            UpdaterError::installationPutOff}) {
        driver->onFailure(std::make_exception_ptr(UpdaterError(code)));
    }
    EXPECT_TRUE(tracked.isEmpty());
    EXPECT_TRUE(reported.isEmpty());

    // A bad signature aborts the cycle and is reported with where it stopped.
    driver->onFailure(std::make_exception_ptr(UpdaterError(UpdaterError::archiveSignatureInvalid)));
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0].level, ReportLevel::warning);
    EXPECT_EQ(reported[0].context.value(QStringLiteral("stage")), QStringLiteral("update_cycle"));
    EXPECT_EQ(reported[0].context.value(QStringLiteral("failure_stage")),
              QStringLiteral("archive_signature"));
    ASSERT_EQ(tracked.size(), 1);
    EXPECT_EQ(tracked[0].properties.value(QStringLiteral("error_domain")), UpdaterError::errorDomain());
    // A failed cycle leaves the status at current, unlike a failed start, which leaves it
    // unavailable.
    EXPECT_EQ(model->status(), UpdateStatus::current());

    // What the reporter counts as expected goes nowhere.
    model->reporter.isIgnoredOrExpected = [](const std::exception_ptr&) { return true; };
    driver->onFailure(std::make_exception_ptr(UpdaterError(UpdaterError::feedDownloadFailed)));
    EXPECT_EQ(reported.size(), 1);
}

// A restart does nothing while the status is current, installs once from ready, and does nothing
// again once the status is restarting, so a repeated request cannot run the install twice.
TEST_F(UpdateModelTest, RestartOnlyFromReady) {
    auto model = makeModel(true);
    model->start();
    test::runTask(model->restartToInstall());
    EXPECT_EQ(model->status(), UpdateStatus::current());
    int installs = 0;
    driver->onReady(AppVersion{QStringLiteral("1.3"), QStringLiteral("35")}, [&] { ++installs; });
    test::runTask(model->restartToInstall());
    EXPECT_EQ(model->status(), UpdateStatus::restarting({QStringLiteral("1.3"), QStringLiteral("35")}));
    EXPECT_EQ(installs, 1);
    test::runTask(model->restartToInstall());
    EXPECT_EQ(installs, 1);
}

TEST_F(UpdateModelTest, TheWaitForSavesDoesNotSpinOnceCancelled) {
    auto model = makeModel(true);
    model->start();
    int installs = 0;
    driver->onReady(AppVersion{QStringLiteral("1.3"), QStringLiteral("35")}, [&] { ++installs; });
    int polls = 0;
    // Answers true on polls 1 and 2 and false on poll 3, so the model has to wait twice before it
    // may install.
    model->isSaving = [&]() -> QCoro::Task<bool> { co_return ++polls <= 2; };
    CancellationSource source;
    // Cancelled before the restart begins, so both waits run under a cancelled token. A wait that
    // ended at once on cancellation would ask again without any pause, and the elapsed time below
    // would show it.
    source.cancel();
    QElapsedTimer elapsed;
    elapsed.start();
    test::runTask(model->restartToInstall(source.token()));
    // Two busy answers: two full waits of 0.3 s, then the install.
    EXPECT_EQ(polls, 3);
    // Slightly under the full 600 ms, because timers may fire a little early. The install still
    // follows: cancelling does not call it off.
    EXPECT_GE(elapsed.elapsed(), 580);
    EXPECT_EQ(installs, 1);
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

TEST(AppVersionTest, ReadsTheBundleAndItsDistributionChannel) {
    test::ScopedBundleInfo bundles(QStringLiteral("Main"),
                                   {{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2")},
                                    {QStringLiteral("CFBundleVersion"), 34}});
    // The bundle holds the build as a JSON number, which is not converted to text, so only the
    // version is filled in.
    EXPECT_EQ(AppVersion::current(), (AppVersion{QStringLiteral("1.2"), QString()}));
    struct Case {
        QJsonValue value;
        std::optional<DistributionChannel> channel;
    };
    // The channel name has to match exactly, including its case. A wrong spelling, a value that is
    // not a string and a missing key all give no channel rather than a default.
    for (const auto& c : {Case{QStringLiteral("direct"), DistributionChannel::direct},
                          Case{QStringLiteral("appStore"), DistributionChannel::appStore},
                          Case{QStringLiteral("Direct"), std::nullopt}, Case{true, std::nullopt},
                          Case{QJsonValue(QJsonValue::Undefined), std::nullopt}}) {
        QJsonObject info;
        // An undefined value stands for a key that is not in the bundle at all.
        if (!c.value.isUndefined()) {
            info.insert(QStringLiteral("VeskDistributionChannel"), c.value);
        }
        bundles.set(QStringLiteral("Main"), info);
        EXPECT_EQ(readDistributionChannel(), c.channel);
    }
}

} // namespace
} // namespace vesk
