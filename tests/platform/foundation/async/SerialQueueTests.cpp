#include "platform/foundation/async/SerialQueue.h"

#include "platform/foundation/Error.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace vesk;
using vesk::test::runTask;

TEST(SerialQueueTests, RunsInOrderOnOneOtherThread) {
    SerialQueue queue(QStringLiteral("test-queue"));
    std::vector<int> order; // touched only by the worker until the last job is awaited
    std::vector<std::thread::id> threads;
    QList<QFuture<int>> futures;
    for (int i = 0; i < 50; ++i) {
        futures.append(queue.run([i, &order, &threads, &queue] {
            EXPECT_TRUE(queue.isCurrent());
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
            return i * 2;
        }));
    }
    const int last = runTask([&]() -> QCoro::Task<int> { co_return co_await futures.last(); });
    EXPECT_EQ(last, 98);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(order[i], i);
        EXPECT_EQ(threads[i], threads[0]);
        EXPECT_TRUE(futures[i].isFinished());
    }
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueueTests, CarriesExceptionsToTheAwaiter) {
    SerialQueue queue;
    try {
        runTask([&]() -> QCoro::Task<int> {
            co_return co_await queue.run([]() -> int { throw UrlError(UrlError::BadServerResponse); });
        });
        ADD_FAILURE() << "no error";
    } catch (const UrlError& error) {
        EXPECT_EQ(error.code(), UrlError::BadServerResponse);
    }
    EXPECT_THROW(runTask([&]() -> QCoro::Task<void> {
                     co_await queue.run([] { throw std::runtime_error("void job failed"); });
                 }),
                 std::runtime_error);
    // The queue goes on after a failed job.
    EXPECT_EQ(runTask([&]() -> QCoro::Task<QString> {
                  co_return co_await queue.run([] { return QStringLiteral("ok"); });
              }),
              QStringLiteral("ok"));
}

TEST(SerialQueueTests, DestructionRunsWhatIsQueued) {
    std::atomic<int> ran = 0;
    QList<QFuture<void>> futures;
    {
        SerialQueue queue;
        for (int i = 0; i < 10; ++i) {
            futures.append(queue.run([&ran] { ++ran; }));
        }
    }
    EXPECT_EQ(ran, 10);
    for (const auto& future : futures) {
        EXPECT_TRUE(future.isFinished());
    }
}
