#include "platform/foundation/async/TaskHandle.h"

#include "platform/foundation/async/OneShot.h"
#include "platform/foundation/async/SleepFor.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vesk;
using vesk::test::runTask;

namespace {

enum class Ending { none, finished, cancelled };

// A body that sleeps for a minute and reports how it ended through `ended`.
auto sleepingBody(OneShot<Ending> ended) {
    return [ended](CancellationToken token) -> QCoro::Task<void> {
        try {
            co_await sleepFor(60s, token);
            ended.resume(Ending::finished);
        } catch (const CancellationError&) {
            ended.resume(Ending::cancelled);
            throw;
        }
    };
}

template <typename T> QCoro::Task<T> awaited(OneShot<T> shot) {
    co_return co_await shot;
}

} // namespace

TEST(TaskHandleTests, ReplacingCancelsTheTaskItHeld) {
    OneShot<Ending> first;
    OneShot<Ending> second;
    TaskHandle field = TaskHandle::start(sleepingBody(first));
    EXPECT_TRUE(field.isRunning());
    field = TaskHandle::start(sleepingBody(second));
    EXPECT_EQ(runTask(awaited(first), 2s), Ending::cancelled);
    EXPECT_TRUE(field.isRunning());
    EXPECT_FALSE(field.isCancelled());
    EXPECT_FALSE(second.isResumed());
}

TEST(TaskHandleTests, DestroyingCancels) {
    OneShot<Ending> ended;
    { TaskHandle field = TaskHandle::start(sleepingBody(ended)); }
    EXPECT_EQ(runTask(awaited(ended), 2s), Ending::cancelled);
}

TEST(TaskHandleTests, WaitGivesTheBodysOutcome) {
    TaskHandle ok = TaskHandle::start(
        [](CancellationToken token) -> QCoro::Task<void> { co_await sleepFor(1ms, token); });
    EXPECT_NO_THROW(runTask(ok.wait()));
    EXPECT_TRUE(ok.isFinished());

    TaskHandle failing = TaskHandle::start([](CancellationToken) -> QCoro::Task<void> {
        throw UrlError(UrlError::TimedOut);
        co_return;
    });
    EXPECT_THROW(runTask(failing.wait()), UrlError);

    OneShot<Ending> ended;
    TaskHandle cancelled = TaskHandle::start(sleepingBody(ended));
    cancelled.cancel();
    EXPECT_THROW(runTask(cancelled.wait()), CancellationError);

    TaskHandle empty;
    EXPECT_FALSE(empty);
    EXPECT_NO_THROW(runTask(empty.wait()));
}

TEST(TaskHandleTests, CancellingAWaiterLeavesTheTaskRunning) {
    OneShot<Ending> ended;
    TaskHandle field = TaskHandle::start(sleepingBody(ended));
    CancellationSource waiter;
    waiter.cancel();
    EXPECT_THROW(runTask(field.wait(waiter.token())), CancellationError);
    EXPECT_TRUE(field.isRunning());
    EXPECT_FALSE(field.isCancelled());
}

// The body's captures must outlive the handle that started it (checked under ASan):
// an owner dies while its task sleeps; the task wakes cancelled and still reads them.
TEST(TaskHandleTests, BodyKeepsItsCapturesAfterTheHandleIsGone) {
    OneShot<QString> seen;
    struct Owner {
        TaskHandle task;
    };
    auto owner = std::make_unique<Owner>();
    owner->task = TaskHandle::start(
        [text = QStringLiteral("captured"), seen](CancellationToken token) -> QCoro::Task<void> {
            try {
                co_await sleepFor(60s, token);
            } catch (const CancellationError&) {
            }
            seen.resume(text);
        });
    owner.reset();
    EXPECT_EQ(runTask(awaited(seen), 2s), QStringLiteral("captured"));
}
