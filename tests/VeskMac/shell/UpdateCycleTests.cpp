// The update model over the real driver and updater, against a feed on 127.0.0.1.
#include "VeskMac/shell/UpdateModel.h"

#include "tests/support/FakeHttpServer.h"
#include "tests/support/RunTask.h"
#include "tests/support/SigningKeyPair.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesk {
namespace {

class UpdateCycleTest : public testing::Test {
protected:
    QByteArray sign(const QByteArray& message) const { return keys.sign(message); }

    // Serves a feed for build 35 whose archive carries archiveSignature.
    void serveFeed(const QByteArray& archiveSignature) {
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
        configuration.runningVersion = QStringLiteral("34");
        configuration.stagingDirectory = folder.path() + QStringLiteral("/Updates");
        // The test server speaks plain http on loopback; the program's rule is https only.
        configuration.urlPolicy = [](const QUrl& url) { return url.host() == QLatin1String("127.0.0.1"); };
        configuration.installer = [this](const StagedUpdate&) { ++installs; };
        auto model =
            std::make_unique<UpdateModel>(AppVersion{QStringLiteral("1.2"), QStringLiteral("34")},
                                          std::make_unique<FeedUpdateDriver>(std::move(configuration)),
                                          Preferences::atPath(folder.path() + QStringLiteral("/prefs.json")));
        model->track = [this](MacAppAnalyticsEvent event, const QVariantMap&) { events.append(event); };
        model->reporter.report = [this](const std::exception_ptr&, const QString&, ReportLevel,
                                        const QVariantMap& context) { reports.append(context); };
        return model;
    }

    const test::SigningKeyPair keys;
    const QByteArray& publicKey = keys.publicKey;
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
    ASSERT_TRUE(test::spinUntil([&] { return model->status().kind() == UpdateStatus::Kind::ready; }));
    EXPECT_EQ(model->status(), UpdateStatus::ready({QStringLiteral("1.3"), QStringLiteral("35")}));
    test::runTask(model->restartToInstall());
    EXPECT_EQ(installs, 1);
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(UpdateCycleTest, ABadSignatureAbortsTheCycleAndIsReportedWithItsStage) {
    serveFeed(sign(archive + "tampered"));
    auto model = makeModel();
    model->start();
    ASSERT_TRUE(test::spinUntil([&] { return !reports.isEmpty(); }));
    EXPECT_EQ(reports[0].value(QStringLiteral("stage")), QStringLiteral("update_cycle"));
    EXPECT_EQ(reports[0].value(QStringLiteral("failure_stage")), QStringLiteral("archive_signature"));
    EXPECT_EQ(events, QList<MacAppAnalyticsEvent>{MacAppAnalyticsEvent::updateFailed});
    EXPECT_EQ(model->status(), UpdateStatus::current());
    EXPECT_TRUE(QDir(folder.path() + QStringLiteral("/Updates")).isEmpty());
    test::runTask(model->restartToInstall());
    EXPECT_EQ(installs, 0);
}

} // namespace
} // namespace vesk
