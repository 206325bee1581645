// The lists model over a scripted lists subscription: only lists that take items, the two
// recent targets from the remembered lists, the remembered ids per user, no notification for
// an equal update, and a stop that forgets everything.

#include "VeskMac/capture/ListsModel.h"
#include "tests/support/FakeConvexRequestClient.h"
#include "tests/support/FakeSessionStore.h"
#include "tests/support/RecordingLogBackend.h"
#include "tests/support/RunTask.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace Qt::StringLiterals;
using test::FakeConvexRequestClient;

const QString listsPath = u"queries/listMyLists:listMyLists"_s;

// The defaults describe a list that takes items, an owner with edit access, so a test spells out
// role and access only where they matter.
QJsonObject list(const QString& id, const char* role = "owner", const char* access = "edit", int count = 1) {
    return QJsonObject{{u"id"_s, id},
                       {u"list_type"_s, u"STANDARD"_s},
                       {u"title"_s, QString(u"List "_s + id)},
                       {u"owner_user_id"_s, u"u1"_s},
                       {u"role"_s, QString::fromUtf8(role)},
                       {u"access_level"_s, QString::fromUtf8(access)},
                       {u"contributor_count"_s, QJsonValue(1)},
                       {u"remmet_count"_s, QJsonValue(count)},
                       {u"created_at"_s, QJsonValue(1.0)},
                       {u"updated_at"_s, QJsonValue(1.0)}};
}

// A complete answer in one page: `isDone` is true and the cursor is null, so nothing asks for a
// second page.
QJsonValue page(QList<QJsonObject> lists) {
    QJsonArray items;
    for (const auto& l : lists)
        items.append(l);
    return QJsonObject{{u"items"_s, items}, {u"isDone"_s, true}, {u"continueCursor"_s, QJsonValue()}};
}

QStringList ids(const QList<ListTarget>& targets) {
    QStringList result;
    for (const auto& t : targets)
        result << t.id;
    return result;
}

class ListsModelTest : public ::testing::Test {
protected:
    ListsModelTest() { fake->setAuthenticated(true); }
    // The fake keeps the open streams' feeds, and through them the subscriptions that hold the
    // client and so the fake itself: end them, or all of it stays behind the test.
    ~ListsModelTest() override {
        model.stop();
        for (const auto& feed : fake->streamFeeds(listsPath))
            feed.finish();
        // Lets work posted by the stop and the finished feeds run while the members still exist.
        QCoreApplication::processEvents();
    }

    // Each call builds a new store, but what it remembers lives in `defaults` under a key per
    // user, so a later instance sees what an earlier one recorded.
    RecentListsStore store(const QString& user = u"u1"_s) const { return RecentListsStore(defaults, user); }

    // Starts over a stream left open and feeds it the given pages.
    void startWith(RecentListsStore recent, QList<QJsonValue> pages) {
        // The script has to be in place before the start that opens the stream.
        fake->scriptStream(listsPath, pages, nullptr, true);
        model.start(client, std::move(recent));
        // Pages arrive through the event loop, so the helper waits for them. They must leave
        // `lists()` non-empty, or the wait runs out.
        ASSERT_TRUE(test::spinUntil([&] { return !model.lists().isEmpty(); }));
    }

    // Members are built in this order and destroyed in reverse: the preferences need the
    // directory's path, the client needs both fakes, and the model goes first.
    QTemporaryDir dir;
    Preferences defaults = Preferences::atPath(dir.filePath(u"prefs.plist"_s));
    std::shared_ptr<FakeConvexRequestClient> fake = std::make_shared<FakeConvexRequestClient>();
    std::shared_ptr<test::FakeSessionStore> sessions = std::make_shared<test::FakeSessionStore>();
    ConvexRemmetClient client{std::static_pointer_cast<ConvexRequestClient>(fake),
                              std::static_pointer_cast<AuthSessionStoring>(sessions)};
    ListsModel model;
};

// Role and access are varied together: A (owner, edit) and C (contributor, edit) stay, while B
// (view) and D (read_only) drop out.
TEST_F(ListsModelTest, KeepsOnlyListsThatTakeItems) {
    startWith(store(),
              {page({list(u"A"_s), list(u"B"_s, "contributor", "view"), list(u"C"_s, "contributor", "edit"),
                     list(u"D"_s, "contributor", "read_only")})});
    EXPECT_EQ(ids(model.listTargets()), (QStringList{u"A"_s, u"C"_s}));
    EXPECT_EQ(model.listTargets().first(), (ListTarget{u"A"_s, u"List A"_s, 1}));
    const auto call = fake->calls(listsPath).first();
    // The fallback is the opposite of what is expected, so a value that is not a bool fails the
    // check instead of passing as false.
    EXPECT_EQ(call.args->at(u"includeAutoLists"_s)->toBool(true), false);
    EXPECT_EQ(call.args->at(u"paginationOpts"_s)->toObject().value(u"numItems"_s).toDouble(), 200.0);
}

// Remembered lists that still exist come first, then the remaining places are filled in list
// order, up to two. With A, B, C on offer and X, C remembered, X is skipped, C leads and A fills
// the second place.
TEST_F(ListsModelTest, RecentTargetsPutRememberedListsFirst) {
    struct Case {
        const char* name;
        QStringList stored;
        bool withStore;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {"remembered C", {u"C"_s}, true, {u"C"_s, u"A"_s}},
        {"a remembered list that is gone", {u"X"_s, u"C"_s}, true, {u"C"_s, u"A"_s}},
        {"two remembered", {u"C"_s, u"B"_s, u"A"_s}, true, {u"C"_s, u"B"_s}},
        {"nothing remembered", {}, true, {u"A"_s, u"B"_s}},
        {"another user's memory", {u"C"_s}, false, {u"A"_s, u"B"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one preferences file, so the previous case's memory is removed first.
        defaults.remove(store().key());
        // Recording puts an id at the front, so the ids are recorded backwards: for C, B, A the
        // calls are A, B, C.
        for (auto it = c.stored.crbegin(); it != c.stored.crend(); ++it)
            store().record(*it);
        ASSERT_EQ(store().listIDs(), c.stored);
        fake->scriptStream(listsPath, {page({list(u"A"_s), list(u"B"_s), list(u"C"_s)})}, nullptr, true);
        // The ids were recorded for u1. Starting with another user's store must not see them,
        // which leaves plain list order.
        if (c.withStore)
            model.start(client, store());
        else
            model.start(client, store(u"other"_s));
        ASSERT_TRUE(test::spinUntil([&] { return model.lists().size() == 3; }));
        EXPECT_EQ(ids(model.recentTargets()), c.expected);
        // Also empties the lists, so the next case's wait for three lists cannot be met by this
        // case's.
        model.stop();
    }
}

TEST_F(ListsModelTest, RecordingMovesAListToTheFrontAndKeepsEight) {
    for (const char* id : {"C", "A", "B"})
        store().record(QString::fromUtf8(id));
    ASSERT_EQ(store().listIDs(), (QStringList{u"B"_s, u"A"_s, u"C"_s}));
    // A is already remembered, so it moves from second to first and the length stays at three.
    store().record(u"A"_s);
    EXPECT_EQ(store().listIDs(), (QStringList{u"A"_s, u"B"_s, u"C"_s}));

    // Nine new ids on top of A, B and C make twelve. The newest eight stay, 9 down to 2, so 1 and
    // the three letters fall off the end.
    for (int i = 1; i <= 9; ++i)
        store().record(QString::number(i));
    const QStringList kept = store().listIDs();
    EXPECT_EQ(kept.size(), RecentListsStore::capacity);
    EXPECT_EQ(kept.first(), u"9");
    EXPECT_EQ(kept.last(), u"2");
    // Per user.
    EXPECT_TRUE(store(u"u2"_s).listIDs().isEmpty());
    EXPECT_EQ(store().key(), u"macos.recentListIDs.u1");

    // A stored value of the wrong shape reads as empty as a whole: the valid "a" beside a number
    // is not kept, and neither is a bare string.
    defaults.setValue(store().key(), QVariantList{u"a"_s, 3});
    EXPECT_TRUE(store().listIDs().isEmpty());
    defaults.setString(store().key(), u"a"_s);
    EXPECT_TRUE(store().listIDs().isEmpty());
}

TEST_F(ListsModelTest, AnEqualUpdateDoesNotNotify) {
    startWith(store(), {page({list(u"A"_s), list(u"B"_s)})});
    // The spies are attached after the first page has arrived, so they count only the updates
    // below.
    QSignalSpy lists(&model, &ListsModel::listsChanged);
    QSignalSpy recent(&model, &ListsModel::recentTargetsChanged);
    auto feed = fake->streamFeeds(listsPath).last();
    // The first page equals what the model holds and the second raises B's count from 1 to 7. Had
    // the equal one notified, the wait could end on it with B still at 1, or the count could pass
    // one.
    feed.yield(page({list(u"A"_s), list(u"B"_s)}));
    feed.yield(page({list(u"A"_s), list(u"B"_s, "owner", "edit", 7)}));
    ASSERT_TRUE(test::spinUntil([&] { return lists.count() == 1; }));
    EXPECT_EQ(model.lists().at(1).remmetCount, 7);
    // With nothing remembered, B is the second recent target, and its count is part of the target,
    // so this signal fires as well.
    EXPECT_EQ(recent.count(), 1);
    EXPECT_EQ(model.recentTargets().at(1).veskCount, 7);
}

TEST_F(ListsModelTest, StopForgetsEverythingAndEndsTheSubscription) {
    startWith(store(), {page({list(u"A"_s), list(u"B"_s)})});
    auto feed = fake->streamFeeds(listsPath).last();
    model.stop();
    // The model is empty as soon as `stop` returns, but the stream ends later, so only the
    // termination needs a wait.
    EXPECT_TRUE(model.lists().isEmpty());
    EXPECT_TRUE(model.recentTargets().isEmpty());
    EXPECT_FALSE(model.recentStore().has_value());
    EXPECT_TRUE(test::spinUntil([&] { return feed.isTerminated(); }));
    // A page that comes after the stop must not bring lists back.
    feed.yield(page({list(u"C"_s)}));
    EXPECT_TRUE(model.lists().isEmpty());
}

TEST_F(ListsModelTest, AFailedSubscriptionIsLoggedAndKeepsTheLastLists) {
    test::ScopedRecordingLog log;
    startWith(store(), {page({list(u"A"_s)})});
    auto feed = fake->streamFeeds(listsPath).last();
    feed.finish(std::make_exception_ptr(UrlError(UrlError::NotConnectedToInternet)));
    // The log line shows that the failure has been handled. Checking the lists before it would
    // prove nothing.
    ASSERT_TRUE(
        test::spinUntil([&] { return !log->messages().filter(u"Lists stream ended: "_s).isEmpty(); }));
    EXPECT_EQ(ids(model.listTargets()), QStringList{u"A"_s});
}

TEST_F(ListsModelTest, TheModelGoingAwayEndsTheSubscription) {
    // Held by pointer so that it can be destroyed while its subscription is open, without a call
    // to `stop`.
    auto owned = std::make_unique<ListsModel>();
    fake->scriptStream(listsPath, {page({list(u"A"_s)})}, nullptr, true);
    owned->start(client, store());
    ASSERT_TRUE(test::spinUntil([&] { return !owned->lists().isEmpty(); }));
    // Taken before the reset, so the stream's end can be observed once the model is gone.
    auto feed = fake->streamFeeds(listsPath).last();
    owned.reset();
    EXPECT_TRUE(test::spinUntil([&] { return feed.isTerminated(); }));
}

} // namespace
} // namespace vesk
