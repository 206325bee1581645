/*
 * Tests the analytics client from capture to delivery against a local fake server. Captured events
 * wait in a queue and leave in batches, and the server's answer decides whether a batch is done,
 * kept for another try, halved or dropped. The queue is also saved to a file in the storage
 * directory, which the tests read directly or hand to a second client as a restart. Sending and
 * saving both need the event loop, so the tests spin it until the expected state is reached.
 */
#include "platform/posthog/PostHogClient.h"

#include "tests/support/FakeAnalyticsServer.h"
#include "tests/support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::FakeAnalyticsServer;

class PostHogClientTest : public ::testing::Test {
protected:
    PostHogConfiguration configuration() const {
        PostHogConfiguration c;
        c.apiKey = QStringLiteral("phc_test_project_token");
        c.host = server.host();
        c.storageDirectory = storage.path();
        // No test captures 1000 events or lasts an hour, so neither limit starts a send and the
        // tests decide when one happens.
        c.flushAt = 1000;
        c.flushInterval = std::chrono::hours(1);
        // Ten milliseconds lets several failed attempts fit easily into the five-second waits.
        c.retryDelay = std::chrono::milliseconds(10);
        return c;
    }
    // Waits until nothing is queued and nothing is in flight, and returns false after five
    // seconds. Dropped events empty the queue too, so a true result does not prove delivery; tests
    // check the server's events or droppedCount as well.
    static bool settle(PostHogClient& client) {
        return test::spinUntil([&] { return client.queuedCount() == 0 && !client.isSending(); },
                               std::chrono::milliseconds(5000));
    }

    // Events in the persisted queue file; -1 while there is none.
    int persistedCount() const {
        const QStringList files =
            QDir(storage.path()).entryList({QStringLiteral("state.*.json")}, QDir::Files);
        // Two or more state files also give -1, so a count is reported only when it is clear which
        // file holds the queue.
        if (files.size() != 1) {
            return -1;
        }
        QFile file(storage.filePath(files.first()));
        if (!file.open(QIODevice::ReadOnly)) {
            return -1;
        }
        // Unreadable JSON or a missing queue falls through Qt's empty defaults and counts as 0,
        // not -1.
        return static_cast<int>(
            QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("queue")).toArray().size());
    }

    QTemporaryDir storage;
    FakeAnalyticsServer server;
};

TEST_F(PostHogClientTest, SendsBatchesInTheServiceFormat) {
    PostHogClient client;
    client.setup(configuration());
    // Registered properties are added to events captured afterwards, as the first event's
    // app_version shows below.
    client.registerProperties({{QStringLiteral("app_version"), QStringLiteral("1.2")}});
    client.capture(QStringLiteral("auth signed_in"), {{QStringLiteral("surface"), QStringLiteral("login")}});
    // The third argument ends up as an object under $set inside the event's properties.
    client.capture(QStringLiteral("$set"), {}, {{QStringLiteral("email"), QStringLiteral("a@example.test")}});
    client.flush();
    ASSERT_TRUE(settle(client));
    EXPECT_TRUE(server.malformed().isEmpty()) << server.malformed().join(u',').toStdString();
    ASSERT_EQ(server.events().size(), 2);
    const auto first = server.events().at(0);
    EXPECT_EQ(first.event, QStringLiteral("auth signed_in"));
    // Nobody has been identified yet, so the anonymous id stands in as the distinct id.
    EXPECT_EQ(first.distinctId, client.anonymousId());
    EXPECT_EQ(first.properties.value(QStringLiteral("surface")).toString(), QStringLiteral("login"));
    EXPECT_EQ(first.properties.value(QStringLiteral("app_version")).toString(), QStringLiteral("1.2"));
    EXPECT_EQ(first.properties.value(QStringLiteral("$lib")).toString(), PostHogClient::libraryName);
    EXPECT_EQ(server.events()
                  .at(1)
                  .properties.value(QStringLiteral("$set"))
                  .toObject()
                  .value(QStringLiteral("email")),
              QStringLiteral("a@example.test"));
}

TEST_F(PostHogClientTest, FailedBatchIsSentAgainLaterWithNothingLostOrDoubled) {
    PostHogClient client;
    client.setup(configuration());
    server.setBatchStatus(503);
    for (int i = 0; i < 5; ++i) {
        client.capture(QStringLiteral("upload queued"), {{QStringLiteral("i"), i}});
    }
    client.flush();
    // There was only one flush, so the second failed attempt has to come from the client's own
    // retry.
    ASSERT_TRUE(
        test::spinUntil([&] { return server.failedBatchCount() >= 2; }, std::chrono::milliseconds(5000)));
    EXPECT_EQ(client.queuedCount(), 5);
    EXPECT_TRUE(server.events().isEmpty());

    server.setBatchStatus(0); // offline: the connection closes without an answer
    // The count carries on from the 503 answers, so the target is raised to 4 and not started
    // again.
    ASSERT_TRUE(
        test::spinUntil([&] { return server.failedBatchCount() >= 4; }, std::chrono::milliseconds(5000)));
    EXPECT_EQ(client.queuedCount(), 5);

    server.setBatchStatus(200);
    ASSERT_TRUE(settle(client));
    client.capture(QStringLiteral("upload completed"));
    client.flush();
    ASSERT_TRUE(settle(client));
    ASSERT_EQ(server.events().size(), 6);
    // An event sent twice would repeat its uuid and leave the set smaller than the list, so 6 and
    // 6 together rule out doubles.
    QSet<QString> uuids;
    for (const auto& e : server.events()) {
        uuids.insert(e.uuid);
    }
    EXPECT_EQ(uuids.size(), 6);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(server.events().at(i).properties.value(QStringLiteral("i")).toInt(), i);
    }
    EXPECT_EQ(client.droppedCount(), 0);
}

TEST_F(PostHogClientTest, QueueAndIdsSurviveARestart) {
    QString anonymous;
    {
        PostHogClient client;
        // Failing from the start makes sure that nothing is accepted before the restart and both
        // events are left for the second client.
        server.setBatchStatus(503);
        client.setup(configuration());
        anonymous = client.anonymousId();
        client.capture(QStringLiteral("app launched"));
        client.identify(QStringLiteral("user-42"));
        // The launch event and the $identify event that identify() queues make two.
        EXPECT_EQ(client.queuedCount(), 2);
    }
    server.setBatchStatus(200);
    PostHogClient again;
    again.setup(configuration());
    EXPECT_EQ(again.distinctId(), QStringLiteral("user-42"));
    EXPECT_EQ(again.anonymousId(), anonymous);
    // There is no flush here: setup alone has to load the saved queue and get it sent.
    ASSERT_TRUE(settle(again));
    EXPECT_EQ(server.eventNames(),
              (QStringList{QStringLiteral("app launched"), QStringLiteral("$identify")}));
}

TEST_F(PostHogClientTest, CapturesAreWrittenTogetherOffTheCallingThread) {
    PostHogClient client;
    client.setup(configuration());
    // Waiting for a file with an empty queue first makes the 0 checked after the loop mean "not
    // rewritten yet"; without a file the count would be -1.
    ASSERT_TRUE(test::spinUntil([&] { return persistedCount() == 0; }, std::chrono::milliseconds(5000)));
    for (int i = 0; i < 200; ++i) {
        client.capture(QStringLiteral("item saved"), {{QStringLiteral("i"), i}});
    }
    // capture() only queues: the file is written once the event loop turns.
    EXPECT_EQ(persistedCount(), 0);
    ASSERT_TRUE(test::spinUntil([&] { return persistedCount() == 200; }, std::chrono::milliseconds(5000)));
    // A capture after the joint write has to cause another write, so the file must grow from 200
    // to 201.
    client.capture(QStringLiteral("item opened"));
    ASSERT_TRUE(test::spinUntil([&] { return persistedCount() == 201; }, std::chrono::milliseconds(5000)));
}

// Statuses after which the service may take the same batch later: kept, and sent again.
TEST_F(PostHogClientTest, BatchAnsweredWithATemporaryFailureIsKeptAndSentAgain) {
    for (const int status : {408, 429, 500, 503}) {
        SCOPED_TRACE(status);
        // Each status gets its own server, folder and client, so events and counts from one round
        // cannot leak into the next.
        FakeAnalyticsServer local;
        PostHogConfiguration c = configuration();
        c.host = local.host();
        QTemporaryDir folder;
        c.storageDirectory = folder.path();
        PostHogClient client;
        client.setup(c);
        local.setBatchStatus(status);
        client.capture(QStringLiteral("a"));
        client.capture(QStringLiteral("b"));
        client.flush();
        // The refused attempt has to be over before the queue is counted, or the check could run
        // before the client has dealt with the answer.
        ASSERT_TRUE(test::spinUntil([&] { return local.failedBatchCount() >= 1 && !client.isSending(); },
                                    std::chrono::milliseconds(5000)));
        EXPECT_EQ(client.queuedCount(), 2);
        local.setBatchStatus(200);
        ASSERT_TRUE(settle(client));
        EXPECT_EQ(local.eventNames(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        EXPECT_EQ(client.droppedCount(), 0);
    }
}

TEST_F(PostHogClientTest, BatchTooLargeIsHalvedUntilTheServiceTakesIt) {
    PostHogConfiguration c = configuration();
    c.maxBatchSize = 8;
    PostHogClient client;
    client.setup(c);
    server.setMaxBatchEvents(2);
    for (int i = 0; i < 8; ++i) {
        client.capture(QStringLiteral("e%1").arg(i));
    }
    client.flush();
    ASSERT_TRUE(settle(client));
    // Refused batches are listed too. The server takes at most 2 events, so 8 is refused and
    // halved to 4, then to 2, which passes. The client stays at 2 from there: four batches of 2
    // carry all 8 events.
    EXPECT_EQ(server.batchSizes(), (QList<int>{8, 4, 2, 2, 2, 2}));
    QStringList expected;
    for (int i = 0; i < 8; ++i) {
        expected.append(QStringLiteral("e%1").arg(i));
    }
    EXPECT_EQ(server.eventNames(), expected) << "each event once, in order";
    EXPECT_EQ(client.droppedCount(), 0);

    // A single event still too large is refused for good.
    server.setMaxBatchEvents(0);
    // With 413 as the answer to a single event there is nothing left to halve, so the client drops
    // it. That empties the queue and lets settle succeed.
    server.setBatchStatus(413);
    client.capture(QStringLiteral("huge"));
    client.flush();
    ASSERT_TRUE(settle(client));
    EXPECT_EQ(client.droppedCount(), 1);
}

TEST_F(PostHogClientTest, IdentifyRefusalAndReset) {
    PostHogClient client;
    client.setup(configuration());
    const QString anonymous = client.anonymousId();
    EXPECT_EQ(client.distinctId(), anonymous);
    client.identify(QStringLiteral("user-42"), {{QStringLiteral("email"), QStringLiteral("a@example.test")}});
    EXPECT_EQ(client.distinctId(), QStringLiteral("user-42"));
    client.identify(QStringLiteral("user-43"));
    EXPECT_EQ(client.distinctId(), QStringLiteral("user-42")) << "identified as another id: refused";
    // Besides making a new anonymous id, reset forgets the identified user, which is why user-43
    // is accepted afterwards when it was refused before.
    client.reset();
    EXPECT_NE(client.anonymousId(), anonymous);
    EXPECT_EQ(client.distinctId(), client.anonymousId());
    client.identify(QStringLiteral("user-43"));
    EXPECT_EQ(client.distinctId(), QStringLiteral("user-43"));
    client.flush();
    ASSERT_TRUE(settle(client));
    // Of the three identify calls only the first and the last queue an event; the refused one
    // leaves nothing behind. The first still carries the anonymous id from before the reset.
    ASSERT_EQ(server.events().size(), 2);
    EXPECT_EQ(server.events().at(0).event, QStringLiteral("$identify"));
    EXPECT_EQ(server.events().at(0).properties.value(QStringLiteral("$anon_distinct_id")).toString(),
              anonymous);
}

TEST_F(PostHogClientTest, HookRewritesEveryEventAndExplicitDistinctIdIsKept) {
    PostHogConfiguration c = configuration();
    // The hook holds a reference to this counter, so it is declared before the client and outlives
    // it.
    int calls = 0;
    c.beforeSend = [&](PostHogEvent event) {
        ++calls;
        event.properties.insert(QStringLiteral("hooked"), true);
        return event;
    };
    PostHogClient client;
    client.setup(c);
    client.capture(QStringLiteral("a"));
    client.captureWithDistinctId(QStringLiteral("$feature_flag_called"), QStringLiteral("user-9"),
                                 {{QStringLiteral("$feature_flag"), QStringLiteral("beta")}});
    client.flush();
    ASSERT_TRUE(settle(client));
    // Two events and two calls: the hook runs once for each, including the one with an explicit
    // distinct id.
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(server.events().size(), 2);
    EXPECT_TRUE(server.events().at(0).properties.value(QStringLiteral("hooked")).toBool());
    EXPECT_EQ(server.events().at(1).distinctId, QStringLiteral("user-9"));
}

TEST_F(PostHogClientTest, EmptyKeyOrHostSwitchesTheClientOff) {
    for (int variant = 0; variant < 2; ++variant) {
        PostHogConfiguration c = configuration();
        if (variant == 0) {
            c.apiKey.clear();
        } else {
            c.host = QUrl();
        }
        PostHogClient client;
        client.setup(c);
        EXPECT_FALSE(client.isActive());
        client.capture(QStringLiteral("a"));
        client.flush();
        // An inactive client discards captures and does not save them up for later.
        EXPECT_EQ(client.queuedCount(), 0);
    }
    // Turns the event loop briefly so that a request already under way could reach the server
    // before the count is read.
    QTest::qWait(5);
    EXPECT_EQ(server.http().requests().size(), 0);
}

TEST_F(PostHogClientTest, PlainHttpIsRefusedOutsideLoopback) {
    PostHogConfiguration c = configuration();
    // The host is not a loopback address. Nothing is captured, so the test needs no network.
    c.host = QUrl(QStringLiteral("http://analytics.example.com"));
    PostHogClient client;
    client.setup(c);
    EXPECT_FALSE(client.isActive());
}

} // namespace
} // namespace vesk
