#include "platform/foundation/async/AsyncMutex.h"

#include "platform/foundation/async/SleepFor.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;
using namespace vesk;
using vesk::test::runTask;

namespace {

QCoro::Task<void> takeTurn(AsyncMutex& mutex, int id, std::vector<int>& order, CancellationToken token = {}) {
    auto guard = co_await mutex.lock(std::move(token));
    order.push_back(id);
    // Hold the lock across a suspension: nobody may enter meanwhile.
    co_await sleepFor(1ms);
    order.push_back(-id);
}

QCoro::Task<void> all(std::vector<QCoro::Task<void>> tasks) {
    for (auto& task : tasks) {
        try {
            co_await task;
        } catch (const CancellationError&) {
        }
    }
}

} // namespace

TEST(AsyncMutexTests, HandsOverInFifoOrder) {
    AsyncMutex mutex;
    std::vector<int> order;
    auto held = mutex.tryLock();
    ASSERT_TRUE(held);
    std::vector<QCoro::Task<void>> waiters;
    for (int id = 1; id <= 4; ++id) {
        waiters.push_back(takeTurn(mutex, id, order));
    }
    held->unlock();
    // Handed straight to the first waiter: a newcomer cannot take it in between.
    EXPECT_TRUE(mutex.isLocked());
    EXPECT_FALSE(mutex.tryLock());
    waiters.push_back(takeTurn(mutex, 5, order));
    runTask(all(std::move(waiters)));
    EXPECT_EQ(order, (std::vector<int>{1, -1, 2, -2, 3, -3, 4, -4, 5, -5}));
    EXPECT_FALSE(mutex.isLocked());
}

TEST(AsyncMutexTests, CancelledWaiterIsSkipped) {
    AsyncMutex mutex;
    std::vector<int> order;
    auto held = mutex.tryLock();
    CancellationSource second;
    std::vector<QCoro::Task<void>> waiters;
    waiters.push_back(takeTurn(mutex, 1, order));
    waiters.push_back(takeTurn(mutex, 2, order, second.token()));
    waiters.push_back(takeTurn(mutex, 3, order));
    second.cancel();
    held.reset();
    runTask(all(std::move(waiters)));
    EXPECT_EQ(order, (std::vector<int>{1, -1, 3, -3}));
    EXPECT_FALSE(mutex.isLocked());
}

TEST(AsyncMutexTests, NotReentrantAndFreeWhenGuardsAreGone) {
    AsyncMutex mutex;
    {
        auto guard = runTask(mutex.lock());
        EXPECT_TRUE(guard.ownsLock());
        EXPECT_FALSE(mutex.tryLock());
        AsyncMutex::Guard moved = std::move(guard);
        EXPECT_FALSE(guard.ownsLock());
        EXPECT_TRUE(mutex.isLocked());
    }
    EXPECT_FALSE(mutex.isLocked());
    EXPECT_TRUE(mutex.tryLock());
}
