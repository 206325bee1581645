/*
 * Drives the client's list and import-job streams over a fake backend whose answers are scripted
 * in advance. Each test queues one good answer and then one that can't be decoded, and drain pulls
 * the stream to its end, keeping both the values that arrived and the error that stopped it. A bad
 * answer must therefore end the stream with an error without costing the values before it. The
 * answers have to be scripted before the stream is drained.
 */
#include "MyListsTestSupport.h"

#include "VeskAPI/core/ConvexRemmetClient.h"
#include "tests/support/FakeConvexRequestClient.h"
#include "tests/support/FakeSessionStore.h"
#include "tests/support/RecordingLogBackend.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

namespace vesk::test {
namespace {

// Catches inside the coroutine, so values received before a failure are returned beside the error
// instead of being lost to an exception. A null exception_ptr means the stream ended normally with
// an empty optional. The lambda captures by reference, which holds because runTask hands back the
// finished pair while stream is still in scope.
template <typename T> std::pair<std::vector<T>, std::exception_ptr> drain(AsyncStream<T> stream) {
    return runTask([&]() -> QCoro::Task<std::pair<std::vector<T>, std::exception_ptr>> {
        std::vector<T> values;
        std::exception_ptr error;
        try {
            for (;;) {
                std::optional<T> value = co_await stream.next();
                if (!value) {
                    break;
                }
                values.push_back(*std::move(value));
            }
        } catch (...) {
            error = std::current_exception();
        }
        co_return std::pair{std::move(values), error};
    });
}

class ListStreamsTest : public ::testing::Test {
protected:
    ScopedRecordingLog log;
    std::shared_ptr<FakeConvexRequestClient> backend = std::make_shared<FakeConvexRequestClient>();
    std::shared_ptr<FakeSessionStore> store = std::make_shared<FakeSessionStore>();
    // Declared last because its initialiser reads backend and store; the tests keep their own
    // pointers to script answers and inspect calls.
    ConvexRemmetClient client{std::static_pointer_cast<ConvexRequestClient>(backend),
                              std::static_pointer_cast<AuthSessionStoring>(store)};
};

TEST_F(ListStreamsTest, MyListsArriveAsSummariesAndABadOneEndsTheStream) {
    QJsonObject broken = summaryJson(QStringLiteral("b"));
    // List types match by exact spelling, so the lower-case form makes this one summary
    // undecodable.
    broken.insert(QStringLiteral("list_type"), QStringLiteral("todo"));
    backend->scriptStream(
        QStringLiteral("queries/listMyLists:listMyLists"),
        {listsPage({QStringLiteral("a")}),
         QJsonObject{{QStringLiteral("items"), QJsonArray{broken}}, {QStringLiteral("isDone"), true}}});
    const auto [values, error] = drain(client.streamMyLists(5, false));
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values.at(0).at(0), summary(QStringLiteral("a")));
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), DecodingError);
}

TEST_F(ListStreamsTest, ImportJobsArriveAsRecords) {
    const QJsonObject job = QJsonDocument::fromJson(R"({"id":"j","importType":"google_maps_import",
        "status":"cancelled","totalItems":3,"queuedItems":0,"processingItems":0,"completedItems":3,
        "failedItems":0,"skippedItems":0,"createdAt":1,"updatedAt":2})")
                                .object();
    QJsonObject badJob = job;
    // One letter short of the accepted "cancelled", so only the second answer fails.
    badJob.insert(QStringLiteral("status"), QStringLiteral("canceled"));
    backend->scriptStream(
        QStringLiteral("queries/getImportJob:getImportJob"),
        {QJsonObject{{QStringLiteral("job"), job}}, QJsonObject{{QStringLiteral("job"), badJob}}});
    const auto [values, error] = drain(client.streamImportJob(QStringLiteral("j")));
    ASSERT_EQ(values.size(), 1u);
    EXPECT_TRUE(isTerminal(values.at(0).status));
    EXPECT_EQ(backend->calls().at(0).args,
              (ConvexArguments{{QStringLiteral("importJobId"), QJsonValue(QStringLiteral("j"))}}));
    EXPECT_TRUE(error);
}

} // namespace
} // namespace vesk::test
