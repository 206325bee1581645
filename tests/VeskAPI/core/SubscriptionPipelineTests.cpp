/*
 * Drives the client's streaming queries against a scripted realtime fake and checks what reaches
 * the consumer, the log, the reporter, the analytics and the session store. A test queues a list
 * of events for a function path, opens a stream and drains it through collect, which folds values,
 * an error and a normal end into one struct. One script serves one subscription, so a test that
 * expects a resubscribe queues two scripts for the same path, in order. The fixture's fakes keep
 * counting for the whole test, so call counts cover every stream opened in it.
 */
#include "PipelineFixture.h"

#include "VeskAPI/models/RemmetClientError.h"

#include <QJsonArray>

namespace vesk::test {
namespace {

using Kind = FakeRealtimeClient::CallKind;
using Event = FakeRealtimeClient::Event;

// Scripts are looked up by this exact text, so it has to match the path streamWrappedSummary
// subscribes to. streamLine puts the same text into the expected log lines.
const QString path = QStringLiteral("queries/getWrappedSummary:getWrappedSummary");

// A year-in-review state told apart by its year.
QJsonObject wrapped(int year) {
    // The year is only a marker for telling elements apart: reading 3 from the third value shows
    // that order was kept. It is unrelated to the 2024 passed as the query argument.
    return QJsonObject{{QStringLiteral("status"), QStringLiteral("pending")}, {QStringLiteral("year"), year}};
}

// ended is true after a normal finish and also after an error, so error must be checked to tell
// them apart. ended stays false when collect stopped because it had enough values.
template <typename T> struct Collected {
    std::vector<T> values;
    std::exception_ptr error;
    bool ended = false;
};

// Reads up to `count` elements (or to the end) and stops the stream.
template <typename T> Collected<T> collect(AsyncStream<T> stream, size_t count) {
    // The coroutine uses stream and count by reference. Both are parameters of collect, and
    // runTask hands back the finished result before collect returns, so they outlive every use.
    return runTask([&]() -> QCoro::Task<Collected<T>> {
        Collected<T> result;
        try {
            // The size is tested before each read, so once count is reached no further element is
            // awaited. With count 2, a live subscription that never finishes still lets the test
            // return.
            while (result.values.size() < count) {
                std::optional<T> value = co_await stream.next();
                // An empty outer optional means the stream is over. Where T is itself optional, an
                // element holding nothing is still a value and is stored.
                if (!value) {
                    result.ended = true;
                    break;
                }
                result.values.push_back(*std::move(value));
            }
        } catch (...) {
            // Keeping the exception instead of letting it escape preserves the values that arrived
            // before it, so a test can check both.
            result.error = std::current_exception();
            result.ended = true;
        }
        // Runs on all three ways out of the loop. When count was reached, this is what lets go of
        // a subscription that is still live.
        stream.cancel();
        co_return result;
    });
}

// Gives nullopt both for no error and for an error of another type, so a comparison with an
// expected case simply fails. The null check is required because rethrowing a null exception_ptr
// is undefined behaviour.
std::optional<RemmetClientError::Case> remmetCase(const std::exception_ptr& error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const RemmetClientError& e) {
        return e.errorCase();
    } catch (...) {
    }
    return std::nullopt;
}

// The tail must bring its own leading space, since nothing is inserted after the path.
QString streamLine(const QString& tail) {
    return QStringLiteral("Convex request kind=stream function=") + path + tail;
}

TEST_F(PipelineTest, StreamDeliversEveryValueAndLogsEach) {
    // Three values and a finish, read with a limit of 10: the loop can only stop through the end
    // of the stream, which is what makes the ended check meaningful.
    realtime->scriptSubscription(path, {Event::valueOf(wrapped(1)), Event::valueOf(wrapped(2)),
                                        Event::valueOf(wrapped(3)), Event::finished()});
    auto stream = client.streamWrappedSummary(2024);
    // Nothing happens on the caller's path.
    EXPECT_EQ(realtime->callCount(Kind::subscribe), 0);
    const auto got = collect(std::move(stream), 10);
    // Fatal on mismatch, because the next line indexes the third element.
    ASSERT_EQ(got.values.size(), 3u);
    EXPECT_EQ(got.values.at(2).year, 3);
    EXPECT_TRUE(got.ended);
    EXPECT_FALSE(got.error);
    // Three identical lines for four events: each value logs one success, and the finish logs
    // nothing.
    EXPECT_EQ(lines(), QStringList(3, streamLine(QStringLiteral(" succeeded=true"))));
    EXPECT_TRUE(reporter.breadcrumbs().isEmpty());
    ASSERT_EQ(realtime->subscriptions().size(), 1);
    // The year is expected as a JSON number built from a double, under the single key year.
    EXPECT_EQ(realtime->subscriptions().at(0)->args,
              (ConvexArguments{{QStringLiteral("year"), QJsonValue(2024.0)}}));
}

TEST_F(PipelineTest, StreamResubscribesOnceAfterA401) {
    // The first subscription fails after one value and the second supplies one more. The limit of
    // 2 is therefore met only if the stream carries on across the 401 without showing it to the
    // consumer.
    realtime->scriptSubscription(path, {Event::valueOf(wrapped(1)), Event::errorOf(backendError(401))});
    realtime->scriptSubscription(path, {Event::valueOf(wrapped(2))});
    // Holds one refresh result, enough for the single forced refresh this test expects.
    store->scriptRefreshes({QStringLiteral("SECRET-new-access-token")});
    const auto got = collect(client.streamWrappedSummary(2024), 2);
    ASSERT_EQ(got.values.size(), 2u);
    EXPECT_EQ(got.values.at(1).year, 2);
    EXPECT_FALSE(got.error);
    ASSERT_EQ(realtime->subscriptions().size(), 2);
    // The second subscription must repeat the first one's arguments, or the consumer would
    // silently switch to another query.
    EXPECT_EQ(realtime->subscriptions().at(1)->args, realtime->subscriptions().at(0)->args);
    // Logging in again from the cache happens once, for the one recovery.
    EXPECT_EQ(realtime->callCount(Kind::loginFromCache), 1);
    // Order matters here: the refresh and retry lines sit between the two value lines, so the new
    // subscription follows the refresh.
    EXPECT_EQ(lines(), (QStringList{streamLine(QStringLiteral(" succeeded=true")),
                                    streamLine(QStringLiteral(" received 401; attempting forced refresh.")),
                                    streamLine(QStringLiteral(" retrying after refresh.")),
                                    streamLine(QStringLiteral(" succeeded=true"))}));
    // The consumer stopped: the live subscription is cancelled.
    ASSERT_TRUE(spinUntil([&] { return realtime->subscriptions().at(1)->cancelled; }));
}

TEST_F(PipelineTest, StreamSignsOutOnASecond401) {
    realtime->scriptSubscription(path, {Event::errorOf(backendError(401))});
    // The second subscription delivers a value before its 401, yet that 401 still ends the
    // session. A value received in between does not earn the stream another refresh.
    realtime->scriptSubscription(path, {Event::valueOf(wrapped(1)), Event::errorOf(backendError(401))});
    store->scriptRefreshes({QStringLiteral("SECRET-new-access-token")});
    const auto got = collect(client.streamWrappedSummary(2024), 10);
    EXPECT_EQ(got.values.size(), 1u);
    EXPECT_EQ(remmetCase(got.error), RemmetClientError::Case::unauthorized);
    // Skips the first three lines, already covered by the resubscribe test: the first 401, the
    // retry, and the success for the one value.
    EXPECT_EQ(lines().mid(3),
              (QStringList{streamLine(QStringLiteral(" received 401 after refresh; clearing session.")),
                           streamLine(QStringLiteral(" succeeded=false error=unauthorized"))}));
    ASSERT_EQ(reporter.captures().size(), 1);
    const auto tags = reporter.captures().at(0).scope.tags();
    EXPECT_EQ(tags.value(QStringLiteral("reason")), QStringLiteral("convex_stream_post_refresh_401"));
    EXPECT_EQ(tags.value(QStringLiteral("surface")), QStringLiteral("convex_stream"));
    // The refresh session id belongs in the error report's context, while the analytics event
    // checked below must not carry it.
    EXPECT_EQ(reporter.captures()
                  .at(0)
                  .scope.contexts()
                  .value(QStringLiteral("auth_forced_sign_out"))
                  .value(QStringLiteral("refresh_session_id")),
              QVariant(QStringLiteral("rs-42")));
    ASSERT_EQ(analytics.events().size(), 1);
    EXPECT_FALSE(analytics.events().at(0).properties.contains(QStringLiteral("refresh_session_id")));
    // Two 401s arrived, yet the session is cleared once, logout runs once, and the token count for
    // true stays at 1.
    EXPECT_EQ(store->clearCount(), 1);
    EXPECT_EQ(realtime->callCount(Kind::logout), 1);
    EXPECT_EQ(store->accessTokenCount(true), 1);
}

TEST_F(PipelineTest, StreamEndsOnOtherErrorsAndMissingSession) {
    // An error that is not a 401 gets no retry: the value before it is kept and the original
    // ConvexClientError reaches the consumer unconverted.
    realtime->scriptSubscription(path, {Event::valueOf(wrapped(1)),
                                        Event::errorOf(ConvexClientError::server(QStringLiteral("boom")))});
    auto got = collect(client.streamWrappedSummary(2024), 10);
    EXPECT_EQ(got.values.size(), 1u);
    EXPECT_THROW(std::rethrow_exception(got.error), ConvexClientError);
    EXPECT_EQ(lines(LogLevel::error),
              QStringList{streamLine(QStringLiteral(" succeeded=false error=ServerError(msg: \"boom\")"))});

    // With no session, a 401 turns into missingSession. It is logged at info level, unlike the
    // server error above, which is logged as an error.
    store->setSession(std::nullopt);
    realtime->scriptSubscription(path, {Event::errorOf(backendError(401))});
    got = collect(client.streamWrappedSummary(2024), 10);
    EXPECT_EQ(remmetCase(got.error), RemmetClientError::Case::missingSession);
    EXPECT_TRUE(
        lines(LogLevel::info).contains(streamLine(QStringLiteral(" succeeded=false error=missingSession"))));
    // These counts cover both halves of the test: neither the server error nor the missing session
    // clears the store or logs out.
    EXPECT_EQ(store->clearCount(), 0);
    EXPECT_EQ(realtime->callCount(Kind::logout), 0);
}

TEST_F(PipelineTest, StreamStoppedBeforeBindingMakesNoSubscription) {
    auto stream = client.streamWrappedSummary(2024);
    // Cancels before the event loop has had a turn, so the subscription has not been made yet.
    stream.cancel();
    // Several turns give work that was already queued a chance to run. Without them the zero count
    // below would hold even if the cancel were ignored.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(realtime->callCount(Kind::subscribe), 0);
    EXPECT_TRUE(lines().isEmpty());
}

TEST_F(PipelineTest, CatalogueStreamsPathsArgumentsAndElements) {
    // The id is spliced into JSON text unescaped, so it must not contain quotes or backslashes.
    const auto summary = [](const char* id) {
        return QJsonDocument::fromJson(QByteArray(R"({"id":")") + id +
                                       R"(","list_type":"STANDARD","title":"t","owner_user_id":"u",
                "role":"owner","contributor_count":1,"remmet_count":0,"created_at":1,"updated_at":2})")
            .object();
    };
    const QJsonObject page{{QStringLiteral("items"), QJsonArray{summary("l1"), summary("l2")}},
                           {QStringLiteral("isDone"), false}};
    const QJsonObject emptyPage{{QStringLiteral("items"), QJsonArray{}}, {QStringLiteral("isDone"), true}};
    // Both pages come through one subscription. Each update becomes a whole list, so the empty
    // page yields an empty second element; it neither ends the stream nor adds to the first.
    realtime->scriptSubscription(QStringLiteral("queries/listMyLists:listMyLists"),
                                 {Event::valueOf(page), Event::valueOf(emptyPage)});
    const auto lists = collect(client.streamMyLists(25, true), 2);
    ASSERT_EQ(lists.values.size(), 2u);
    ASSERT_EQ(lists.values.at(0).size(), 2);
    EXPECT_EQ(lists.values.at(0).at(1).id, QStringLiteral("l2"));
    EXPECT_TRUE(lists.values.at(1).isEmpty());
    // last() picks the newest subscription, since the fake keeps those of all the blocks in this
    // test. The page size must arrive nested under paginationOpts.
    EXPECT_EQ(realtime->subscriptions().last()->args,
              (ConvexArguments{{QStringLiteral("paginationOpts"),
                                QJsonValue(QJsonObject{{QStringLiteral("numItems"), 25.0}})},
                               {QStringLiteral("includeAutoLists"), QJsonValue(true)}}));

    // A JSON null is a real element, delivered as an empty optional. It must not be taken for the
    // end of the stream, so two values are expected.
    realtime->scriptSubscription(
        QStringLiteral("articleReader/getArticleBody:getArticleBody"),
        {Event::valueOf(QJsonValue(QJsonValue::Null)),
         Event::valueOf(QJsonObject{{QStringLiteral("status"), QStringLiteral("preparing")}})});
    const auto bodies = collect(client.streamArticleBody(QStringLiteral("r1")), 2);
    ASSERT_EQ(bodies.values.size(), 2u);
    EXPECT_FALSE(bodies.values.at(0).has_value());
    EXPECT_EQ(bodies.values.at(1), ArticleBodyState::preparing());

    const QJsonObject job = QJsonDocument::fromJson(R"({"id":"j1","importType":"google_maps_import",
        "status":"processing","totalItems":4,"queuedItems":1,"processingItems":1,"completedItems":2,
        "failedItems":0,"skippedItems":0,"createdAt":1,"updatedAt":2})")
                                .object();
    realtime->scriptSubscription(QStringLiteral("queries/getImportJob:getImportJob"),
                                 {Event::valueOf(QJsonObject{{QStringLiteral("job"), job}})});
    const auto jobs = collect(client.streamImportJob(QStringLiteral("j1")), 1);
    ASSERT_EQ(jobs.values.size(), 1u);
    // Queued plus processing (1 + 1) and total minus completed (4 - 2) both give 2 for this job.
    EXPECT_EQ(jobs.values.at(0).remainingItems(), 2);

    realtime->scriptSubscription(QStringLiteral("queries/getMe:getMe"),
                                 {Event::valueOf(QJsonObject{{QStringLiteral("id"), QStringLiteral("u1")}})});
    EXPECT_EQ(collect(client.streamCurrentUser(), 1).values.at(0).id, QStringLiteral("u1"));
    // This query sends an empty argument object, which is distinct from sending no arguments, as
    // the profile query below does.
    EXPECT_EQ(realtime->subscriptions().last()->args, std::optional<ConvexArguments>(ConvexArguments{}));

    realtime->scriptSubscription(
        QStringLiteral("queries/getUserProfile:getUserProfile"),
        {Event::valueOf(
            QJsonObject{{QStringLiteral("remmet_count"), 4},
                        {QStringLiteral("public_remmet_count"), 1},
                        {QStringLiteral("remmet_count_by_kind"), QJsonObject{{QStringLiteral("book"), 4}}},
                        {QStringLiteral("remmet_count_by_provider"), QJsonObject{}}})});
    const auto profiles = collect(client.streamUserProfile(), 1);
    ASSERT_EQ(profiles.values.size(), 1u);
    EXPECT_EQ(profiles.values.at(0).remmetCount, 4);
    EXPECT_EQ(profiles.values.at(0).remmetCountByKind.value(QStringLiteral("book")), 4);
    // nullopt means no argument object at all, unlike the empty one expected for the current user.
    EXPECT_EQ(realtime->subscriptions().last()->args, std::nullopt);

    // An explicit null item and an absent item key are different failures: the first gives
    // httpError, the second, scripted next, invalidServerResponse.
    realtime->scriptSubscription(
        QStringLiteral("v2/remmets/getRemmet:getVisibleRemmet"),
        {Event::valueOf(QJsonObject{{QStringLiteral("item"), QJsonValue(QJsonValue::Null)}})});
    const auto missing = collect(client.streamRemmetDetailV2(QStringLiteral("x")), 1);
    EXPECT_EQ(remmetCase(missing.error), RemmetClientError::Case::httpError);
    EXPECT_EQ(realtime->subscriptions().last()->args,
              std::optional<ConvexArguments>(
                  ConvexArguments{{QStringLiteral("id"), QJsonValue(QStringLiteral("x"))}}));
    realtime->scriptSubscription(QStringLiteral("v2/remmets/getRemmet:getVisibleRemmet"),
                                 {Event::valueOf(QJsonObject{})});
    const auto malformed = collect(client.streamRemmetDetailV2(QStringLiteral("x")), 1);
    EXPECT_EQ(remmetCase(malformed.error), RemmetClientError::Case::invalidServerResponse);

    realtime->scriptSubscription(
        QStringLiteral("instagramDm/linking:getAppConnectTokenState"),
        {Event::valueOf(QJsonObject{{QStringLiteral("state"), QStringLiteral("linked")},
                                    {QStringLiteral("username"), QStringLiteral("ada")}})});
    const auto states = collect(client.streamInstagramAppConnectTokenState(QStringLiteral("t1")), 1);
    ASSERT_EQ(states.values.size(), 1u);
    EXPECT_EQ(states.values.at(0).state, InstagramAppConnectTokenState::Case::linked);
    EXPECT_EQ(states.values.at(0).username, QStringLiteral("ada"));
    EXPECT_EQ(realtime->subscriptions().last()->args,
              std::optional<ConvexArguments>(
                  ConvexArguments{{QStringLiteral("tokenId"), QJsonValue(QStringLiteral("t1"))}}));

    realtime->scriptSubscription(QStringLiteral("queries/listVeskChatMessages:listVeskChatMessages"),
                                 {Event::valueOf(emptyPage)});
    // Indexing the first value also shows that an empty page still produces an element.
    EXPECT_TRUE(collect(client.streamVeskChatMessages(QStringLiteral("th")), 1).values.at(0).isEmpty());
    const QJsonObject message{{QStringLiteral("id"), QStringLiteral("m1")},
                              {QStringLiteral("key"), QStringLiteral("k")},
                              {QStringLiteral("role"), QStringLiteral("user")},
                              {QStringLiteral("text"), QStringLiteral("hi")},
                              {QStringLiteral("status"), QStringLiteral("success")},
                              {QStringLiteral("order"), 1},
                              {QStringLiteral("stepOrder"), 0},
                              {QStringLiteral("creationTime"), 5}};
    realtime->scriptSubscription(QStringLiteral("queries/listVeskChatMessages:listVeskChatMessages"),
                                 {Event::valueOf(QJsonObject{{QStringLiteral("items"), QJsonArray{message}},
                                                             {QStringLiteral("isDone"), true}})});
    const auto messages = collect(client.streamVeskChatMessages(QStringLiteral("th")), 1);
    ASSERT_EQ(messages.values.size(), 1u);
    EXPECT_EQ(messages.values.at(0).at(0).text, QStringLiteral("hi"));
    // A message the record does not accept ends the stream with the decoding error.
    QJsonObject badMessage = message;
    // Only the role differs from the message accepted above, so the rejection can be put down to
    // that field alone.
    badMessage[QStringLiteral("role")] = QStringLiteral("narrator");
    realtime->scriptSubscription(
        QStringLiteral("queries/listVeskChatMessages:listVeskChatMessages"),
        {Event::valueOf(QJsonObject{{QStringLiteral("items"), QJsonArray{badMessage}},
                                    {QStringLiteral("isDone"), true}})});
    const auto rejected = collect(client.streamVeskChatMessages(QStringLiteral("th")), 1);
    EXPECT_TRUE(rejected.values.empty());
    EXPECT_THROW(std::rethrow_exception(rejected.error), DecodingError);

    // Null comes first and a state second, so the stream has to survive the empty element and go
    // on to decode the object.
    realtime->scriptSubscription(
        QStringLiteral("articleReader/getArticleReadingState:getArticleReadingState"),
        {Event::valueOf(QJsonValue(QJsonValue::Null)),
         Event::valueOf(QJsonObject{{QStringLiteral("positionBlock"), 2},
                                    {QStringLiteral("furthestBlock"), 3},
                                    {QStringLiteral("lastReadAt"), 9}})});
    const auto reading = collect(client.streamArticleReadingState(QStringLiteral("r")), 2);
    ASSERT_EQ(reading.values.size(), 2u);
    EXPECT_FALSE(reading.values.at(0).has_value());
    EXPECT_EQ(reading.values.at(1)->furthestBlock, 3);
}

} // namespace
} // namespace vesk::test
