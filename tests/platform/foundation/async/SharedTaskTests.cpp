#include "platform/foundation/async/SharedTask.h"

#include "platform/foundation/async/OneShot.h"
#include "platform/foundation/async/SingleFlight.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vesk;
using vesk::test::runTask;

namespace {

// A run held at a gate until the test opens it, counting its starts.
struct GatedWork {
    OneShot<void> gate;
    std::shared_ptr<int> runs = std::make_shared<int>(0);
    std::shared_ptr<CancellationToken> token = std::make_shared<CancellationToken>();

    auto work(std::function<QString()> outcome) const {
        return [gate = gate, runs = runs, seen = token,
                outcome](CancellationToken token) -> QCoro::Task<QString> {
            ++*runs;
            *seen = token;
            co_await gate.wait(token);
            co_return outcome();
        };
    }
};

struct WaiterResult {
    std::optional<QString> value;
    std::exception_ptr error;
};

QCoro::Task<WaiterResult> waitOn(SharedTask<QString> task, CancellationToken token) {
    WaiterResult result;
    try {
        result.value = co_await task.value(std::move(token));
    } catch (...) {
        result.error = std::current_exception();
    }
    co_return result;
}

QCoro::Task<std::vector<WaiterResult>> collect(std::vector<QCoro::Task<WaiterResult>> waiters) {
    std::vector<WaiterResult> results;
    for (auto& waiter : waiters) {
        results.push_back(co_await waiter);
    }
    co_return results;
}

template <typename E> bool holds(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

TEST(SharedTaskTests, TenAwaitersShareOneRunAndItsValue) {
    GatedWork gated;
    auto task = SharedTask<QString>::start(gated.work([] { return QStringLiteral("value"); }));
    std::vector<QCoro::Task<WaiterResult>> waiters;
    for (int i = 0; i < 10; ++i) {
        waiters.push_back(waitOn(task, {}));
    }
    gated.gate.resume();
    const auto results = runTask(collect(std::move(waiters)));
    EXPECT_EQ(*gated.runs, 1);
    for (const auto& result : results) {
        EXPECT_EQ(result.value, QStringLiteral("value"));
    }
    // A caller arriving after the end gets the same value, without a new run.
    EXPECT_EQ(runTask(task.value()), QStringLiteral("value"));
    EXPECT_EQ(*gated.runs, 1);
}

TEST(SharedTaskTests, TenAwaitersShareOneRunAndItsError) {
    GatedWork gated;
    auto task =
        SharedTask<QString>::start(gated.work([]() -> QString { throw UrlError(UrlError::TimedOut); }));
    std::vector<QCoro::Task<WaiterResult>> waiters;
    for (int i = 0; i < 10; ++i) {
        waiters.push_back(waitOn(task, {}));
    }
    gated.gate.resume();
    const auto results = runTask(collect(std::move(waiters)));
    EXPECT_EQ(*gated.runs, 1);
    for (const auto& result : results) {
        EXPECT_FALSE(result.value);
        EXPECT_TRUE(holds<UrlError>(result.error));
    }
}

TEST(SharedTaskTests, CancelledWaiterCancelsNeitherTheRunNorTheOthers) {
    GatedWork gated;
    auto task = SharedTask<QString>::start(gated.work([] { return QStringLiteral("value"); }));
    CancellationSource impatient;
    std::vector<QCoro::Task<WaiterResult>> waiters;
    for (int i = 0; i < 10; ++i) {
        waiters.push_back(waitOn(task, i == 3 ? impatient.token() : CancellationToken()));
    }
    impatient.cancel();
    // The cancelled waiter is done before the run is.
    const WaiterResult cancelled = runTask(std::move(waiters[3]));
    EXPECT_TRUE(holds<CancellationError>(cancelled.error));
    EXPECT_FALSE(task.isFinished());
    EXPECT_FALSE(gated.token->isCancelled());

    waiters.erase(waiters.begin() + 3);
    gated.gate.resume();
    const auto results = runTask(collect(std::move(waiters)));
    EXPECT_EQ(results.size(), 9u);
    for (const auto& result : results) {
        EXPECT_EQ(result.value, QStringLiteral("value"));
    }
    EXPECT_EQ(*gated.runs, 1);
}

TEST(SharedTaskTests, CancellingTheRunReachesEveryWaiter) {
    GatedWork gated;
    auto task = SharedTask<QString>::start(gated.work([] { return QStringLiteral("value"); }));
    std::vector<QCoro::Task<WaiterResult>> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.push_back(waitOn(task, {}));
    }
    task.cancel();
    for (const auto& result : runTask(collect(std::move(waiters)))) {
        EXPECT_TRUE(holds<CancellationError>(result.error));
    }
}

TEST(SingleFlightTests, SameKeyJoinsOneRunOtherKeysRunApart) {
    SingleFlight<QString, QString> flights;
    GatedWork a;
    GatedWork b;
    auto first = flights.join(QStringLiteral("a"), a.work([] { return QStringLiteral("A"); }));
    auto joined = flights.join(QStringLiteral("a"), a.work([] { return QStringLiteral("other"); }));
    auto other = flights.join(QStringLiteral("b"), b.work([] { return QStringLiteral("B"); }));
    EXPECT_EQ(first.id, joined.id);
    EXPECT_TRUE(first.task == joined.task);
    EXPECT_NE(first.id, other.id);
    EXPECT_EQ(*a.runs, 1);
    EXPECT_EQ(*b.runs, 1);

    a.gate.resume();
    EXPECT_EQ(runTask(joined.task.value()), QStringLiteral("A"));
    // An ended run leaves the map by itself; the next caller starts afresh.
    EXPECT_FALSE(flights.contains(QStringLiteral("a")));
    EXPECT_TRUE(flights.contains(QStringLiteral("b")));
    b.gate.resume();
    EXPECT_EQ(runTask(flights.run(QStringLiteral("b"), b.work([] { return QStringLiteral("late"); }))),
              QStringLiteral("B"));
}

TEST(SingleFlightTests, FinishRemovesOnlyTheEntryWithItsId) {
    SingleFlight<QString, QString> flights;
    GatedWork old;
    GatedWork fresh;
    const auto stale = flights.join(QStringLiteral("k"), old.work([] { return QStringLiteral("old"); }));
    const auto current = flights.insert(
        QStringLiteral("k"), SharedTask<QString>::start(fresh.work([] { return QStringLiteral("new"); })));
    EXPECT_FALSE(flights.finish(QStringLiteral("k"), stale.id));
    // The old run ending must not remove the entry that replaced it.
    old.gate.resume();
    EXPECT_EQ(runTask(stale.task.value()), QStringLiteral("old"));
    ASSERT_TRUE(flights.entry(QStringLiteral("k")));
    EXPECT_EQ(flights.entry(QStringLiteral("k"))->id, current.id);
    EXPECT_TRUE(flights.finish(QStringLiteral("k"), current.id));
    EXPECT_FALSE(flights.contains(QStringLiteral("k")));
    fresh.gate.resume();
    EXPECT_EQ(runTask(current.task.value()), QStringLiteral("new"));
}
