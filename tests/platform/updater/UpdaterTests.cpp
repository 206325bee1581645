/*
 * Runs the updater from feed to installer against an HTTP server on this machine, and checks the
 * decoding and verifying of keys and signatures by themselves. A test publishes a feed, its
 * signature file and the archive with serve(), builds an Updater from configuration(), calls
 * start() and then runs a cycle to its end. Failed cycles are told apart by the stage that the
 * UpdaterError names, and the staging folder and the server's request list show how far they got.
 * In place of a real installer, a callback notes the archive path it is given.
 */
#include "platform/updater/UpdateSignature.h"
#include "platform/updater/Updater.h"

#include "tests/support/FakeHttpServer.h"
#include "tests/support/RunTask.h"
#include "tests/support/SigningKeyPair.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using KeyPair = test::SigningKeyPair;

// Plain http to the test server only: the program itself fetches https only.
bool loopbackOnly(const QUrl& url) {
    // The host is compared as text, so the name localhost is refused although it reaches the same
    // machine; NonHttpsAddressesAreRefused relies on that.
    return url.scheme() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1");
}

TEST(UpdateSignatureTest, KeysAndSignaturesMustHaveTheirSizes) {
    const KeyPair keys;
    EXPECT_EQ(decodeUpdatePublicKey(QString::fromLatin1(keys.publicKey.toBase64())), keys.publicKey);
    EXPECT_FALSE(decodeUpdatePublicKey(QString()).has_value());
    EXPECT_FALSE(decodeUpdatePublicKey(QString::fromLatin1(keys.publicKey.left(31).toBase64())).has_value());
    EXPECT_FALSE(decodeUpdatePublicKey(QStringLiteral("not base64!")).has_value());
    const QByteArray message("archive bytes");
    const QByteArray signature = keys.sign(message);
    EXPECT_TRUE(isValidUpdateSignature(message, signature, keys.publicKey));
    EXPECT_FALSE(isValidUpdateSignature(message + "x", signature, keys.publicKey));
    EXPECT_FALSE(isValidUpdateSignature(message, signature.left(63), keys.publicKey));
    EXPECT_FALSE(isValidUpdateSignature(message, signature, KeyPair().publicKey));
}

TEST(UpdateSignatureTest, OnlyBase64OfExactlyOneSignatureDecodes) {
    const QByteArray signature = KeyPair().sign("message");
    const QByteArray text = signature.toBase64();
    // The 20 characters before the insertion are five whole base64 groups, so a decoder that skips
    // foreign characters, as QByteArray::fromBase64 does by default, would give back the full
    // signature. That is the leniency the cases using this rule out.
    const auto withInside = [&](const char* inserted) -> QByteArray {
        return text.left(20) + inserted + text.mid(20);
    };
    // White space around the text is allowed, inside it not. The text's length cannot stand in for
    // the size check: 64 bytes and 65 bytes both encode to 88 characters and differ in their
    // padding, so the decoded bytes have to be counted.
    const struct {
        const char* name;
        QByteArray text;
        bool decodes;
    } cases[] = {
        {"as written", text, true},
        {"a line break after it", text + "\n", true},
        {"spaces around it", "  " + text + " \r\n", true},
        {"a stray character inside", withInside("*"), false},
        {"a line break inside", withInside("\n"), false},
        {"a space inside", withInside(" "), false},
        {"one byte short", signature.left(63).toBase64(), false},
        {"one byte over", QByteArray(signature + "x").toBase64(), false},
        {"empty", QByteArray(), false},
        {"not base64", "not base64!", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = decodeUpdateSignature(c.text);
        EXPECT_EQ(decoded.has_value(), c.decodes);
        if (decoded) {
            EXPECT_EQ(*decoded, signature);
        }
    }
}

// GoogleTest builds this fixture anew for each test, but the cases looped over inside one test
// share its server, staging folder and list of installs. Such a loop has to undo what a case
// leaves behind before the next one looks at it. Updaters made here must not outlive the fixture,
// since their installer callback holds a pointer to it.
class UpdaterTest : public testing::Test {
protected:
    QByteArray feedFor(const QByteArray& archiveSignatureBase64, const QString& build = QStringLiteral("35"),
                       const QString& archivePath = {}) const {
        QJsonObject feed{
            {QStringLiteral("version"), QStringLiteral("1.3")},
            {QStringLiteral("build"), build},
            {QStringLiteral("archive"),
             archivePath.isEmpty() ? server.url(QStringLiteral("/Vesk-1.3.tar")).toString() : archivePath}};
        // A null signature leaves the field out; an empty one that is not null would be written as
        // an empty text.
        if (!archiveSignatureBase64.isNull()) {
            feed.insert(QStringLiteral("signature"), QString::fromLatin1(archiveSignatureBase64));
        }
        return QJsonDocument(feed).toJson(QJsonDocument::Compact);
    }

    // Serves a feed signed with `feedSigner` (none: no signature file).
    void serve(const QByteArray& feed, const KeyPair* feedSigner) {
        server.on("GET", QStringLiteral("/feed.json"), test::FakeHttpReply::with(200, feed));
        if (feedSigner != nullptr) {
            server.on("GET", QStringLiteral("/feed.json.sig"),
                      test::FakeHttpReply::with(200, feedSigner->sign(feed).toBase64()));
        } else {
            // Set outright, because an earlier case of the same test may have put a signature file
            // at this path.
            server.on("GET", QStringLiteral("/feed.json.sig"), test::FakeHttpReply::with(404));
        }
        // Served even with a bad feed, so a cycle that ends early was stopped by the check under
        // test and not by a missing archive.
        server.on("GET", QStringLiteral("/Vesk-1.3.tar"), test::FakeHttpReply::with(200, archive));
    }

    UpdaterConfiguration configuration(UpdateUrlPolicy policy = loopbackOnly) const {
        UpdaterConfiguration c;
        c.feedUrl = server.url(QStringLiteral("/feed.json"));
        c.publicKey = QString::fromLatin1(keys.publicKey.toBase64());
        // Holds a build number, which is compared with the feed's build: 34 against feedFor's
        // default 35 is an update.
        c.runningVersion = QStringLiteral("34");
        c.stagingDirectory = staging.path() + QStringLiteral("/Updates");
        c.automaticallyChecks = false;
        c.urlPolicy = std::move(policy);
        c.installer = [this](const StagedUpdate& update, InstallMode) {
            installed.append(update.archivePath);
        };
        return c;
    }

    // A staging folder that was not created yet counts as empty too.
    bool anythingStaged() const { return !QDir(staging.path() + QStringLiteral("/Updates")).isEmpty(); }

    KeyPair keys;
    // The length leaves out the literal's terminating null; the size limit of one test is set to
    // exactly these 23 bytes.
    QByteArray archive = QByteArray("the new program, signed", 23);
    test::FakeHttpServer server;
    QTemporaryDir staging;
    mutable QStringList installed;
};

TEST_F(UpdaterTest, AGoodSignatureStagesTheArchive) {
    serve(feedFor(keys.sign(archive).toBase64()), &keys);
    Updater updater(configuration());
    updater.start();
    const auto staged = test::runTask(updater.runCycle());
    ASSERT_TRUE(staged.has_value());
    EXPECT_EQ(staged->item.displayVersion, QStringLiteral("1.3"));
    EXPECT_EQ(staged->item.version, QStringLiteral("35"));
    QFile file(staged->archivePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), archive);
    // Masked to the two read bits, so mode 0600 passes and 0640 does not: other users must not
    // read the staged file.
    EXPECT_EQ(file.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions{});

    test::runTask(updater.installStaged());
    EXPECT_EQ(installed, QStringList{staged->archivePath});
}

TEST_F(UpdaterTest, ABadOrMissingSignatureNeverStages) {
    const KeyPair stranger;
    struct Case {
        const char* name;
        QByteArray feed;
        const KeyPair* feedSigner;
        const char* stage;
    };
    // The first three feeds carry a good signature of their own, so the cycle gets past it and has
    // to object to the archive's. A missing archive signature already makes the feed invalid,
    // hence the stage "feed" and not "archive_signature". The last two hold a good archive
    // signature that must not count, since the feed bringing it is not vouched for.
    const Case cases[] = {
        {"archive signed by another key", feedFor(stranger.sign(archive).toBase64()), &keys,
         "archive_signature"},
        {"archive signature of other bytes", feedFor(keys.sign(archive + "!").toBase64()), &keys,
         "archive_signature"},
        {"no archive signature", feedFor(QByteArray()), &keys, "feed"},
        {"feed signed by another key", feedFor(keys.sign(archive).toBase64()), &stranger, "feed_signature"},
        {"feed without signature", feedFor(keys.sign(archive).toBase64()), nullptr, "feed_signature"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serve(c.feed, c.feedSigner);
        Updater updater(configuration());
        updater.start();
        try {
            test::runTask(updater.runCycle());
            ADD_FAILURE() << "the cycle went through";
        } catch (const UpdaterError& error) {
            EXPECT_EQ(error.stage(), QLatin1String(c.stage));
        }
        EXPECT_FALSE(anythingStaged());
        EXPECT_FALSE(updater.staged().has_value());
        EXPECT_THROW(test::runTask(updater.installStaged()), UpdaterError);
        EXPECT_TRUE(installed.isEmpty());
    }
}

// The feed counts only with a signature file that holds exactly one valid signature.
TEST_F(UpdaterTest, FeedSignatureTextsThatAreNotOneSignatureStopTheCycle) {
    const QByteArray feed = feedFor(keys.sign(archive).toBase64());
    const QByteArray good = keys.sign(feed).toBase64();
    const auto withInside = [&](const char* inserted) -> QByteArray {
        return good.left(20) + inserted + good.mid(20);
    };
    const struct {
        const char* name;
        QByteArray text;
        bool stages;
    } cases[] = {
        {"one signature and a line break", good + "\n", true},
        {"a stray character inside", withInside("*"), false},
        {"a line break inside", withInside("\n"), false},
        {"not base64", "not base64, but long enough to be a signature if it were decoded!!!!", false},
        {"one byte short", keys.sign(feed).left(63).toBase64(), false},
        {"one byte over", QByteArray(keys.sign(feed) + "x").toBase64(), false},
        {"empty", QByteArray(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serve(feed, nullptr);
        // Replaces the 404 that serve() has just set, so this line has to come second.
        server.on("GET", QStringLiteral("/feed.json.sig"), test::FakeHttpReply::with(200, c.text));
        Updater updater(configuration());
        updater.start();
        // The server's list grows over all cases, so each one counts from here; two requests are
        // the feed and its signature.
        const qsizetype requestsBefore = server.requests().size();
        std::optional<QString> stoppedAt;
        try {
            EXPECT_TRUE(test::runTask(updater.runCycle()).has_value());
        } catch (const UpdaterError& error) {
            stoppedAt = error.stage();
        }
        if (c.stages) {
            EXPECT_EQ(stoppedAt, std::nullopt);
            EXPECT_TRUE(anythingStaged());
        } else {
            EXPECT_EQ(stoppedAt, QStringLiteral("feed_signature"));
            EXPECT_FALSE(anythingStaged());
            // The archive is not even asked for.
            EXPECT_EQ(server.requests().size() - requestsBefore, 2);
        }
        // The first case stages an archive, which would otherwise make anythingStaged() true for
        // the cases after it.
        QDir(staging.path() + QStringLiteral("/Updates")).removeRecursively();
    }
}

// A host that sends more than the limits allow is cut off, not read to the end.
TEST_F(UpdaterTest, FeedsAndArchivesPastTheirLimitsStopTheirDownload) {
    // The sizes lie far apart so that the check on the bytes sent is clear: a download cut off at
    // its limit leaves the server at that plus what the buffers took, below 32 MiB, while one read
    // to its end comes to 128 MiB.
    constexpr qint64 archiveLimit = 1024 * 1024;
    constexpr qint64 endless = qint64(128) * 1024 * 1024;
    // Loopback socket buffers hold a few MiB once the client stops reading.
    constexpr qint64 slack = qint64(32) * 1024 * 1024;
    const struct {
        const char* name;
        QString path;
        bool announced;
        const char* stage;
    } cases[] = {
        {"archive, announced", QStringLiteral("/Vesk-1.3.tar"), true, "archive"},
        {"archive, streamed", QStringLiteral("/Vesk-1.3.tar"), false, "archive"},
        {"feed, streamed", QStringLiteral("/feed.json"), false, "feed"},
        {"feed signature, streamed", QStringLiteral("/feed.json.sig"), false, "feed_signature"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serve(feedFor(keys.sign(archive).toBase64()), &keys);
        // Only the reply under test is swapped; the others stay good, so the cycle gets as far as
        // that download.
        server.on("GET", c.path, test::FakeHttpReply::streamed(endless, c.announced));
        std::optional<qint64> sent;
        const auto connection = QObject::connect(&server, &test::FakeHttpServer::streamEnded, &server,
                                                 [&sent](qint64 bytes) { sent = bytes; });
        auto limited = configuration();
        limited.maximumArchiveBytes = archiveLimit;
        Updater updater(limited);
        updater.start();
        try {
            test::runTask(updater.runCycle(), std::chrono::seconds(20));
            ADD_FAILURE() << "the cycle went through";
        } catch (const UpdaterError& error) {
            EXPECT_EQ(error.stage(), QLatin1String(c.stage));
            EXPECT_TRUE(error.description().contains(QStringLiteral("larger than")))
                << error.description().toStdString();
        }
        // The cycle can fail before the server notices that its client has gone, so the end of the
        // stream is waited for.
        EXPECT_TRUE(test::spinUntil([&] { return sent.has_value(); }));
        EXPECT_LT(sent.value_or(endless), slack) << "the download went on";
        EXPECT_FALSE(anythingStaged());
        // The slot writes to this round's `sent`, so it must be gone before that variable is.
        QObject::disconnect(connection);
    }
}

// A staged archive changed after its download is checked again before it is installed.
TEST_F(UpdaterTest, AStagedArchiveChangedSinceItsDownloadIsNotInstalled) {
    // Appending "!" to 23 bytes makes 24, one past a limit of 23, so the size is what stops the
    // install. Writing "something else" truncates the file to 14 bytes, within the limit, and the
    // signature check has to notice. Both count as failures of the stage "archive_signature".
    const struct {
        const char* name;
        bool limitAtItsSize;
        QIODevice::OpenMode mode;
        QByteArray written;
        const char* saying; // in the error's description; none: any
    } cases[] = {
        {"grown past the limit", true, QIODevice::Append, "!", "larger than"},
        {"tampered", false, QIODevice::WriteOnly, "something else", nullptr},
    };
    serve(feedFor(keys.sign(archive).toBase64()), &keys);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        installed.clear();
        auto settings = configuration();
        if (c.limitAtItsSize)
            settings.maximumArchiveBytes = archive.size();
        Updater updater(settings);
        updater.start();
        const auto staged = test::runTask(updater.runCycle());
        ASSERT_TRUE(staged.has_value());
        QFile file(staged->archivePath);
        ASSERT_TRUE(file.open(c.mode));
        file.write(c.written);
        file.close();
        try {
            test::runTask(updater.installStaged());
            ADD_FAILURE() << "installed";
        } catch (const UpdaterError& error) {
            EXPECT_EQ(error.stage(), QStringLiteral("archive_signature"));
            if (c.saying) {
                EXPECT_TRUE(error.description().contains(QLatin1String(c.saying)))
                    << error.description().toStdString();
            }
        }
        EXPECT_TRUE(installed.isEmpty());
        EXPECT_FALSE(updater.staged().has_value());
        QDir(staging.path() + QStringLiteral("/Updates")).removeRecursively();
    }
}

TEST_F(UpdaterTest, NoNewerBuildIsNoUpdateFound) {
    // Build 34 is the running one; the version 1.3 in the feed does not make it an update.
    serve(feedFor(keys.sign(archive).toBase64(), QStringLiteral("34")), &keys);
    Updater updater(configuration());
    updater.start();
    try {
        test::runTask(updater.runCycle());
        ADD_FAILURE() << "offered the running build";
    } catch (const UpdaterError& error) {
        EXPECT_EQ(error.code(), 1001);
    }
    EXPECT_EQ(server.requests().size(), 2); // feed and signature, no archive
}

TEST_F(UpdaterTest, NonHttpsAddressesAreRefused) {
    serve(feedFor(keys.sign(archive).toBase64()), &keys);
    // The program's own rule refuses the plain-http feed before any request.
    Updater plain(configuration(httpsOnly));
    try {
        plain.start();
        ADD_FAILURE() << "started over http";
    } catch (const UpdaterError& error) {
        EXPECT_EQ(error.updaterCode(), UpdaterError::insecureUrl);
        EXPECT_EQ(error.stage(), QStringLiteral("start"));
    }
    EXPECT_FALSE(plain.isStarted());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(httpsOnly(QUrl(QStringLiteral("https://updates.vesk.example/feed.json"))));
    EXPECT_FALSE(httpsOnly(QUrl(QStringLiteral("http://updates.vesk.example/feed.json"))));
    EXPECT_FALSE(httpsOnly(QUrl(QStringLiteral("file:///tmp/feed.json"))));

    // An archive the policy does not allow is never fetched.
    serve(feedFor(keys.sign(archive).toBase64(), QStringLiteral("35"),
                  QStringLiteral("http://localhost:%1/Vesk-1.3.tar").arg(server.port())),
          &keys);
    // Here the feed's own address passes the policy, so the refusal comes from the archive's
    // address that the signed feed names.
    Updater updater(configuration());
    updater.start();
    try {
        test::runTask(updater.runCycle());
        ADD_FAILURE() << "fetched the archive";
    } catch (const UpdaterError& error) {
        EXPECT_EQ(error.updaterCode(), UpdaterError::insecureUrl);
    }
    EXPECT_FALSE(anythingStaged());
}

TEST_F(UpdaterTest, AKeyThatIsNotOneStopsTheStart) {
    // An empty key, one that decodes to three bytes, and one with no base64 character in it.
    for (const QString& key : {QString(), QStringLiteral("AAAA"), QStringLiteral("%%%")}) {
        auto c = configuration();
        c.publicKey = key;
        Updater updater(c);
        EXPECT_THROW(updater.start(), UpdaterError) << key.toStdString();
        EXPECT_FALSE(updater.isStarted());
    }
}

TEST_F(UpdaterTest, TheBackgroundCycleOffersTheStagedUpdateOrReportsItsAbort) {
    serve(feedFor(keys.sign(archive).toBase64()), &keys);
    auto c = configuration();
    // Makes start() launch a cycle by itself; the test then waits for the callback instead of
    // running the cycle.
    c.automaticallyChecks = true;
    Updater updater(c);
    std::optional<UpdateItem> offered;
    std::function<QCoro::Task<void>()> installNow;
    // The second argument makes the task that installs; keeping it lets the test install at once
    // instead of waiting for a quit.
    updater.willInstallOnQuit = [&](const UpdateItem& item, std::function<QCoro::Task<void>()> install) {
        offered = item;
        installNow = std::move(install);
        return true;
    };
    updater.start();
    ASSERT_TRUE(test::spinUntil([&] { return offered.has_value(); }));
    EXPECT_EQ(offered->version, QStringLiteral("35"));
    test::runTask(installNow());
    EXPECT_EQ(installed.size(), 1);

    // A bad archive signature reaches the abort callback with its stage.
    const QByteArray strangerSigned = feedFor(KeyPair().sign(archive).toBase64());
    // Feed and signature file change together: with the old signature the cycle would stop at
    // "feed_signature" and not reach the archive.
    server.on("GET", QStringLiteral("/feed.json"), test::FakeHttpReply::with(200, strangerSigned));
    server.on("GET", QStringLiteral("/feed.json.sig"),
              test::FakeHttpReply::with(200, keys.sign(strangerSigned).toBase64()));
    std::optional<QString> abortedAt;
    // The error arrives as an exception_ptr and has to be rethrown to read its type; another type
    // gives "other", so the final comparison fails with a readable value.
    updater.didAbort = [&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const UpdaterError& e) {
            abortedAt = e.stage();
        } catch (...) {
            abortedAt = QStringLiteral("other");
        }
    };
    updater.checkForUpdates();
    ASSERT_TRUE(test::spinUntil([&] { return abortedAt.has_value(); }));
    EXPECT_EQ(*abortedAt, QStringLiteral("archive_signature"));
}

} // namespace
} // namespace vesk
