// The sync server the development backend stands on, under load: its caps on message size and
// query count, and the work a query held by many connections costs. Driven by bare sockets
// speaking the protocol, so each test controls every message.

#include "tools/devbackend/lib/DevBackend.h"
#include "tools/devbackend/lib/DevTokens.h"

#include "platform/convex/ConvexClient.h"
#include "tests/devbackend/RawSyncClient.h"
#include "tests/support/FakeDeployment.h"
#include "tests/support/RunTask.h"
#include "tests/support/convex/FakeAuthProvider.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>
#include <QWebSocket>

#include <functional>
#include <map>
#include <set>
#include <utility>

namespace vesk::devbackend {
namespace {

using namespace std::chrono_literals;
using test::FakeDeployment;

QList<std::pair<QString, QJsonObject>> copies(const QString& path, int count, bool distinctArgs = false) {
    QList<std::pair<QString, QJsonObject>> out;
    for (int i = 0; i < count; ++i) {
        out.append({path, distinctArgs ? QJsonObject{{QStringLiteral("n"), i}} : QJsonObject{}});
    }
    return out;
}

// A deployment whose queries count their runs; "load:bump" changes what "load:count" answers,
// "load:touch" commits without changing it.
class SyncServerLoadTest : public testing::Test {
protected:
    SyncServerLoadTest() {
        server.addQuery(QStringLiteral("load:count"), [this](const ConvexValue&, const auto&) {
            ++countRuns;
            return ConvexValue(qint64(value));
        });
        server.addQuery(QStringLiteral("load:other"), [this](const ConvexValue&, const auto&) {
            ++otherRuns;
            return ConvexValue(QStringLiteral("other"));
        });
        server.addMutation(QStringLiteral("load:bump"), [this](const ConvexValue&, const auto&) {
            ++value;
            return ConvexValue();
        });
        server.addMutation(QStringLiteral("load:touch"),
                           [](const ConvexValue&, const auto&) { return ConvexValue(); });
    }

    FakeDeployment server;
    int countRuns = 0;
    int otherRuns = 0;
    int value = 0;
};

TEST_F(SyncServerLoadTest, AQuerySetOverTheCapEndsTheSessionBeforeAnyOfItRuns) {
    constexpr int cap = 5;
    server.setMaxQueriesPerConnection(cap);
    // Each batch is one ModifyQuerySet: adds under fresh ids, or a removal of the first query.
    const struct {
        const char* name;
        QList<int> batches; // > 0: that many adds; -1: remove query 0
        bool refused;
    } rows[] = {
        {"exactly the cap", {cap}, false},
        {"one over in one message", {cap + 1}, true},
        {"one over across messages", {cap, 1}, true},
        {"a removal makes room", {cap, -1, 1}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        countRuns = 0;
        RawSyncClient client(server.url());
        int transitionsExpected = 0;
        for (int batch : row.batches) {
            if (batch < 0) {
                client.modifySet(QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("Remove")},
                                                        {QStringLiteral("queryId"), 0}}});
            } else {
                client.addQueries(copies(QStringLiteral("load:count"), batch, true));
            }
            ++transitionsExpected;
        }
        if (row.refused) {
            ASSERT_TRUE(client.waitClosed());
            const QList<QJsonObject> fatal = client.ofType(QStringLiteral("FatalError"));
            ASSERT_EQ(fatal.size(), 1);
            EXPECT_TRUE(
                fatal.first().value(QStringLiteral("error")).toString().startsWith(u"TooManyQueries"));
            EXPECT_EQ(client.closeReason, QStringLiteral("TooManyQueries"));
            // The messages before the refused one were answered; the refused one ran nothing.
            EXPECT_EQ(client.ofType(QStringLiteral("Transition")).size(), transitionsExpected - 1);
            EXPECT_LE(countRuns, cap);
        } else {
            ASSERT_TRUE(client.waitFor(QStringLiteral("Transition"), transitionsExpected));
            EXPECT_FALSE(client.closeCode.has_value());
        }
    }
}

TEST_F(SyncServerLoadTest, AMessageOverTheSizeCapIsRefusedUnread) {
    constexpr qint64 cap = 64 * 1024;
    server.setMaxMessageBytes(cap);
    // A query set whose args are padded to exactly `size` bytes of text.
    const auto paddedTo = [](qint64 size) -> QByteArray {
        const QByteArray head =
            R"({"type":"ModifyQuerySet","baseVersion":0,"newVersion":1,"modifications":[{"type":"Add",)"
            R"("queryId":0,"udfPath":"load:count","args":[{"pad":")";
        const QByteArray tail = R"("}]}]})";
        return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
    };
    const struct {
        qint64 size;
        bool refused;
    } rows[] = {{cap, false}, {cap + 1, true}, {4 * cap, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        const qsizetype receivedBefore = server.received().size();
        RawSyncClient client(server.url());
        ASSERT_TRUE(test::spinUntil([&] { return server.received().size() == receivedBefore + 1; }));
        client.sendText(paddedTo(row.size));
        if (row.refused) {
            ASSERT_TRUE(client.waitClosed());
            EXPECT_EQ(*client.closeCode, int(QWebSocketProtocol::CloseCodeTooMuchData));
            EXPECT_EQ(server.received().size(), receivedBefore + 1) << "the oversized message was read";
        } else {
            EXPECT_TRUE(client.waitFor(QStringLiteral("Transition")));
        }
    }
}

// One query held by many connections runs once per change of state, and a write that changes
// none of their results sends them nothing.
TEST_F(SyncServerLoadTest, AQueryHeldByManyConnectionsRunsOncePerChange) {
    constexpr int connections = 20;
    std::vector<std::unique_ptr<RawSyncClient>> clients;
    for (int i = 0; i < connections; ++i) {
        clients.push_back(std::make_unique<RawSyncClient>(server.url()));
        clients.back()->addQueries(copies(QStringLiteral("load:count"), 1));
        ASSERT_TRUE(clients.back()->waitFor(QStringLiteral("Transition")));
    }
    EXPECT_EQ(countRuns, 1);
    EXPECT_EQ(server.distinctQueries(), 1);
    const auto transitions = [&clients](int i) { return clients[i]->ofType(QStringLiteral("Transition")); };

    // A write that changes nothing the others hold: one run, and only the writer hears back
    // (its mutation completes on that Transition).
    RawSyncClient& writer = *clients.front();
    writer.mutate(QStringLiteral("load:touch"));
    ASSERT_TRUE(writer.waitFor(QStringLiteral("Transition"), 2));
    EXPECT_EQ(countRuns, 2);
    for (int i = 1; i < connections; ++i) {
        EXPECT_EQ(transitions(i).size(), 1) << i;
    }

    // A write that changes it: still one run, and every holder gets the new value once.
    writer.mutate(QStringLiteral("load:bump"));
    for (int i = 0; i < connections; ++i) {
        ASSERT_TRUE(clients[i]->waitFor(QStringLiteral("Transition"), i == 0 ? 3 : 2)) << i;
        const QJsonArray mods = transitions(i).last().value(QStringLiteral("modifications")).toArray();
        ASSERT_EQ(mods.size(), 1) << i;
        EXPECT_EQ(mods.first().toObject().value(QStringLiteral("value")), ConvexValue(qint64(1)).toWire())
            << i;
    }
    EXPECT_EQ(countRuns, 3);
}

// Adding queries costs the added ones: copies of one query run it once, and the queries a
// connection already holds do not run again.
TEST_F(SyncServerLoadTest, AddingQueriesRunsOnlyWhatIsNew) {
    RawSyncClient client(server.url());
    client.addQueries(copies(QStringLiteral("load:count"), 200));
    ASSERT_TRUE(client.waitFor(QStringLiteral("Transition")));
    EXPECT_EQ(countRuns, 1);
    const QJsonArray first =
        client.ofType(QStringLiteral("Transition")).last().value(u"modifications").toArray();
    EXPECT_EQ(first.size(), 200);

    client.addQueries(copies(QStringLiteral("load:other"), 1));
    ASSERT_TRUE(client.waitFor(QStringLiteral("Transition"), 2));
    EXPECT_EQ(countRuns, 1);
    EXPECT_EQ(otherRuns, 1);
    const QJsonArray second =
        client.ofType(QStringLiteral("Transition")).last().value(u"modifications").toArray();
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second.first().toObject().value(QStringLiteral("queryId")).toInt(), 200);
}

// A closed connection takes its record and its queries with it, with no new connection needed
// to sweep them.
TEST_F(SyncServerLoadTest, ClosedConnectionsLeaveNothingBehind) {
    std::vector<std::unique_ptr<RawSyncClient>> clients;
    for (int i = 0; i < 10; ++i) {
        clients.push_back(std::make_unique<RawSyncClient>(server.url()));
        clients.back()->addQueries(copies(QStringLiteral("load:count"), 3, true));
        ASSERT_TRUE(clients.back()->waitFor(QStringLiteral("Transition")));
    }
    EXPECT_EQ(server.trackedConnections(), 10);
    EXPECT_EQ(server.distinctQueries(), 3);
    for (auto& client : clients) {
        client->close();
    }
    EXPECT_TRUE(test::spinUntil([this] { return server.trackedConnections() == 0; }))
        << server.trackedConnections();
    EXPECT_EQ(server.distinctQueries(), 0);
    EXPECT_EQ(server.openConnections(), 0);
}

// With the state tracked, a write re-runs the queries that read a part it wrote and those that
// read no tracked part; pushUpdates() with nothing written re-runs them all.
TEST(SyncServerTrackingTest, AWriteRerunsOnlyTheQueriesThatReadWhatItWrote) {
    FakeDeployment server;
    std::set<QString> reads, writes;
    server.setStateTracking(FakeDeployment::StateTracking{[&reads] { reads.clear(); },
                                                          [&reads] { return std::exchange(reads, {}); },
                                                          [&writes] { return std::exchange(writes, {}); }});
    std::map<QString, int> runs;
    std::map<QString, int> values;
    for (const char* part : {"a", "b"}) {
        server.addQuery(QStringLiteral("t:") + QLatin1StringView(part),
                        [&, name = QString::fromLatin1(part)](const ConvexValue&, const auto&) {
                            ++runs[name];
                            reads.insert(name);
                            return ConvexValue(qint64(values[name]));
                        });
        server.addMutation(QStringLiteral("t:write_") + QLatin1StringView(part),
                           [&, name = QString::fromLatin1(part)](const ConvexValue&, const auto&) {
                               ++values[name];
                               writes.insert(name);
                               return ConvexValue();
                           });
    }
    server.addQuery(QStringLiteral("t:untracked"), [&](const ConvexValue&, const auto&) {
        ++runs[QStringLiteral("untracked")];
        return ConvexValue(qint64(values[QStringLiteral("a")] + values[QStringLiteral("b")]));
    });
    server.addMutation(QStringLiteral("t:write_nothing"),
                       [](const ConvexValue&, const auto&) { return ConvexValue(); });

    RawSyncClient client(server.url());
    client.addQueries(
        {{QStringLiteral("t:a"), {}}, {QStringLiteral("t:b"), {}}, {QStringLiteral("t:untracked"), {}}});
    ASSERT_TRUE(client.waitFor(QStringLiteral("Transition")));
    const struct {
        const char* name;
        std::function<void()> write;
        int a, b, untracked; // runs added
        QList<int> changedQueries;
    } rows[] = {
        {"a write of a", [&] { client.mutate(QStringLiteral("t:write_a")); }, 1, 0, 1, {0, 2}},
        {"a write of nothing tracked",
         [&] { client.mutate(QStringLiteral("t:write_nothing")); },
         0,
         0,
         1,
         {}},
        {"a push after b changed",
         [&] {
             ++values[QStringLiteral("b")];
             writes.insert(QStringLiteral("b"));
             server.pushUpdates();
         },
         0,
         1,
         1,
         {1, 2}},
        {"a push with nothing written",
         [&] {
             ++values[QStringLiteral("a")];
             server.pushUpdates();
         },
         1,
         1,
         1,
         {0, 2}},
    };
    qsizetype transitions = 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::map<QString, int> before = runs;
        row.write();
        ASSERT_TRUE(client.waitFor(QStringLiteral("Transition"), ++transitions));
        EXPECT_EQ(runs[QStringLiteral("a")] - before.at(QStringLiteral("a")), row.a);
        EXPECT_EQ(runs[QStringLiteral("b")] - before.at(QStringLiteral("b")), row.b);
        EXPECT_EQ(runs[QStringLiteral("untracked")] - before.at(QStringLiteral("untracked")), row.untracked);
        QList<int> changed;
        for (const QJsonValue& m :
             client.ofType(QStringLiteral("Transition")).last().value(u"modifications").toArray()) {
            changed.append(m.toObject().value(QStringLiteral("queryId")).toInt());
        }
        EXPECT_EQ(changed, row.changedQueries);
    }
}

// The development backend's writes reach the program's subscriptions they change, with the new
// counts, and leave the others alone.
TEST(DevBackendSyncTrackingTest, TheProgramsSubscriptionsFollowTheWritesThatChangeThem) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DevBackendOptions options;
    options.dataFolder = dir.filePath(QStringLiteral("data"));
    options.processingStepMs = 3600 * 1000;
    DevBackend backend(options);
    ASSERT_TRUE(backend.start());
    const QString token = backend.tokens().mint(QStringLiteral("local-user"), 600);
    const auto signedIn = [&](RawSyncClient& c) {
        c.send(QJsonObject{{QStringLiteral("type"), QStringLiteral("Authenticate")},
                           {QStringLiteral("baseVersion"), 0},
                           {QStringLiteral("tokenType"), QStringLiteral("User")},
                           {QStringLiteral("value"), token}});
    };
    RawSyncClient program(backend.url());
    signedIn(program);
    const QJsonObject page{{QStringLiteral("paginationOpts"), QJsonObject{{QStringLiteral("numItems"), 200}}},
                           {QStringLiteral("includeAutoLists"), false}};
    program.addQueries({{QStringLiteral("queries/getMe:getMe"), {}},
                        {QStringLiteral("queries/getUserProfile:getUserProfile"), {}},
                        {QStringLiteral("queries/listMyLists:listMyLists"), page}});
    ASSERT_TRUE(program.waitFor(QStringLiteral("Transition"), 2));

    // The writes come from a second connection of the same user, as a script's would.
    RawSyncClient writer(backend.url());
    signedIn(writer);
    ASSERT_TRUE(writer.waitFor(QStringLiteral("Transition")));
    const auto call = [&writer](const QString& path, const QJsonObject& args) {
        const qsizetype answered = writer.ofType(QStringLiteral("MutationResponse")).size();
        writer.send(QJsonObject{{QStringLiteral("type"), QStringLiteral("Mutation")},
                                {QStringLiteral("requestId"), double(answered + 100)},
                                {QStringLiteral("udfPath"), path},
                                {QStringLiteral("args"), QJsonArray{args}}});
        EXPECT_TRUE(writer.waitFor(QStringLiteral("MutationResponse"), answered + 1));
        const QJsonObject response = writer.ofType(QStringLiteral("MutationResponse")).last();
        EXPECT_TRUE(response.value(QStringLiteral("success")).toBool()) << path.toStdString();
        return ConvexValue::fromWire(response.value(QStringLiteral("result"))).toJson();
    };
    // Each write, then what the program hears: the query ids changed and a value read from them.
    const auto changes = [&program](qsizetype transitions) {
        EXPECT_TRUE(program.waitFor(QStringLiteral("Transition"), transitions));
        return program.ofType(QStringLiteral("Transition")).last().value(u"modifications").toArray();
    };
    const auto valueOf = [](const QJsonValue& modification) {
        return ConvexValue::fromWire(modification.toObject().value(QStringLiteral("value")))
            .toJson()
            .toObject();
    };
    // The item count of the first list a page of lists holds.
    const auto firstListCount = [&valueOf](const QJsonValue& modification) {
        return valueOf(modification)
            .value(QStringLiteral("items"))
            .toArray()
            .first()
            .toObject()
            .value(QStringLiteral("remmet_count"))
            .toDouble();
    };

    const QString listId = call(QStringLiteral("mutations/createList:createList"),
                                {{QStringLiteral("title"), QStringLiteral("Trips")},
                                 {QStringLiteral("listType"), QStringLiteral("STANDARD")}})
                               .toObject()
                               .value(QStringLiteral("list_id"))
                               .toString();
    QJsonArray mods = changes(3);
    ASSERT_EQ(mods.size(), 1);
    EXPECT_EQ(mods[0].toObject().value(QStringLiteral("queryId")).toInt(), 2);

    const QString itemId =
        call(QStringLiteral("mutations/uploadRemmet:uploadRemmet"),
             {{QStringLiteral("input"),
               QJsonObject{{QStringLiteral("type"), QStringLiteral("url")},
                           {QStringLiteral("sourceType"), QStringLiteral("share_sheet_url")},
                           {QStringLiteral("sourceUrl"), QStringLiteral("https://example.org/a")}}}})
            .toObject()
            .value(QStringLiteral("remmetId"))
            .toString();
    mods = changes(4);
    ASSERT_EQ(mods.size(), 1);
    EXPECT_EQ(mods[0].toObject().value(QStringLiteral("queryId")).toInt(), 1);
    EXPECT_EQ(valueOf(mods[0]).value(QStringLiteral("remmet_count")).toDouble(), 1);

    call(
        QStringLiteral("mutations/addRemmetsToList:addRemmetsToList"),
        {{QStringLiteral("listIds"), QJsonArray{listId}}, {QStringLiteral("remmetIds"), QJsonArray{itemId}}});
    mods = changes(5);
    ASSERT_EQ(mods.size(), 1);
    EXPECT_EQ(mods[0].toObject().value(QStringLiteral("queryId")).toInt(), 2);
    EXPECT_EQ(firstListCount(mods[0]), 1);

    // A device token changes nothing the program holds: it hears nothing of it. Deleting the
    // item then changes both the profile and the list's count.
    call(QStringLiteral("mutations/registerDeviceToken:registerDeviceToken"),
         {{QStringLiteral("token"), QStringLiteral("t")},
          {QStringLiteral("environment"), QStringLiteral("development")},
          {QStringLiteral("hasActionButton"), false},
          {QStringLiteral("timezone"), QStringLiteral("UTC")}});
    call(QStringLiteral("mutations/deleteRemmet:deleteRemmet"), {{QStringLiteral("id"), itemId}});
    mods = changes(6);
    ASSERT_EQ(mods.size(), 2);
    EXPECT_EQ(valueOf(mods[0]).value(QStringLiteral("remmet_count")).toDouble(), 0);
    EXPECT_EQ(firstListCount(mods[1]), 0);
    EXPECT_EQ(program.ofType(QStringLiteral("Transition")).size(), 6);
}

// An idle session is kept: a connection that has heard nothing for the keep-alive interval is
// sent a Ping, so the program's client, whose inactivity time-out is a few intervals long,
// never resets its socket however long nothing happens.
TEST(DevBackendSyncKeepAliveTest, AnIdleSessionIsKeptByTheServersPings) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DevBackendOptions options;
    options.dataFolder = dir.filePath(QStringLiteral("data"));
    options.keepAliveInterval = 40ms;
    DevBackend backend(options);
    ASSERT_TRUE(backend.start());
    auto auth = std::make_shared<test::FakeAuthProvider>();
    auth->cachedTokens = {backend.tokens().mint(QStringLiteral("local-user"), 600)};
    ConvexClientOptions clientOptions;
    clientOptions.inactivityTimeout = 400ms;
    ConvexClient client(backend.url(), auth, clientOptions);
    test::runTask(client.loginFromCache());
    // The cached login ends once the token is held; the socket follows.
    ASSERT_TRUE(test::spinUntil([&] { return client.connectionState() == ConnectionState::connected; }));
    int resets = 0;
    QObject::connect(&client, &ConvexClient::connectionStateChanged, [&resets](ConnectionState state) {
        resets += state == ConnectionState::connected ? 0 : 1;
    });

    // A second connection, sent nothing but its Pings, counts the time: 25 intervals, more than
    // twice the client's time-out.
    RawSyncClient idle(backend.url());
    ASSERT_TRUE(idle.waitFor(QStringLiteral("Ping"), 25));
    EXPECT_EQ(idle.ofType(QStringLiteral("Ping")).size(), idle.messages.size());
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(client.connectionState(), ConnectionState::connected);
    client.close();
}

// The development backend holds its sync sockets to the server's default caps.
TEST(DevBackendSyncLimitsTest, TheBackendRefusesOversizedMessagesAndQuerySets) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DevBackendOptions options;
    options.dataFolder = dir.filePath(QStringLiteral("data"));
    DevBackend backend(options);
    ASSERT_TRUE(backend.start());
    const QString token = backend.tokens().mint(QStringLiteral("local-user"), 600);

    RawSyncClient many(backend.url());
    many.send(QJsonObject{{QStringLiteral("type"), QStringLiteral("Authenticate")},
                          {QStringLiteral("baseVersion"), 0},
                          {QStringLiteral("tokenType"), QStringLiteral("User")},
                          {QStringLiteral("value"), token}});
    many.addQueries(copies(QStringLiteral("queries/getMe:getMe"),
                           FakeDeployment::defaultMaxQueriesPerConnection + 1, true));
    ASSERT_TRUE(many.waitClosed());
    EXPECT_EQ(many.closeReason, QStringLiteral("TooManyQueries"));
    EXPECT_EQ(many.ofType(QStringLiteral("FatalError")).size(), 1);

    RawSyncClient big(backend.url());
    big.sendText(QByteArray(FakeDeployment::defaultMaxMessageBytes + 1, ' '));
    ASSERT_TRUE(test::spinUntil([&big] { return big.closeCode.has_value(); }, 10s));
    EXPECT_EQ(*big.closeCode, int(QWebSocketProtocol::CloseCodeTooMuchData));
}

} // namespace
} // namespace vesk::devbackend
