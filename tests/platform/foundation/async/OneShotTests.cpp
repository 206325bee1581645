#include "platform/foundation/async/OneShot.h"

#include "tests/support/RunTask.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

using namespace vesk;
using vesk::test::runTask;

namespace {

QCoro::Task<int> awaitShot(OneShot<int> shot, CancellationToken token,
                           std::shared_ptr<std::atomic<int>> resumed) {
    struct Count {
        std::shared_ptr<std::atomic<int>> counter;
        ~Count() { ++*counter; }
    } count{std::move(resumed)};
    co_return co_await shot.wait(std::move(token));
}

} // namespace

TEST(OneShotTests, FirstResumeWinsAndLaterOnesAnswerFalse) {
    OneShot<int> shot;
    auto task = [](OneShot<int> s) -> QCoro::Task<int> { co_return co_await s; }(shot);
    EXPECT_FALSE(shot.isResumed());
    EXPECT_TRUE(shot.resume(7));
    EXPECT_FALSE(shot.resume(8));
    EXPECT_FALSE(shot.resumeThrowing(UrlError(UrlError::TimedOut)));
    EXPECT_EQ(runTask(std::move(task)), 7);
}

TEST(OneShotTests, ResumeBeforeTheAwaitIsKept) {
    OneShot<QString> shot;
    shot.resume(QStringLiteral("early"));
    auto task = [](OneShot<QString> s) -> QCoro::Task<QString> { co_return co_await s; }(shot);
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(runTask(std::move(task)), QStringLiteral("early"));
}

TEST(OneShotTests, ErrorReachesTheAwaiter) {
    OneShot<void> shot;
    auto task = [](OneShot<void> s) -> QCoro::Task<void> { co_await s; }(shot);
    shot.resumeThrowing(UrlError(UrlError::CannotConnectToHost));
    EXPECT_FALSE(shot.resume());
    try {
        runTask(std::move(task));
        ADD_FAILURE() << "no error";
    } catch (const UrlError& error) {
        EXPECT_EQ(error.code(), UrlError::CannotConnectToHost);
    }
}

TEST(OneShotTests, ResumeIsDeliveredThroughTheEventLoopNotInline) {
    OneShot<int> shot;
    bool after = false;
    auto waiter = [&after](OneShot<int> s) -> QCoro::Task<bool> {
        co_await s;
        co_return after;
    };
    auto task = waiter(shot);
    shot.resume(1);
    after = true; // the waiter must not have run inside resume()
    EXPECT_TRUE(runTask(std::move(task)));
}

TEST(OneShotTests, CancellationWinsWhenFirstAndLaterResumesAreRefused) {
    CancellationSource source;
    OneShot<int> shot;
    auto resumed = std::make_shared<std::atomic<int>>(0);
    auto task = awaitShot(shot, source.token(), resumed);
    source.cancel();
    EXPECT_FALSE(shot.resume(1));
    EXPECT_THROW(runTask(std::move(task)), CancellationError);
    EXPECT_EQ(*resumed, 1);
}

TEST(OneShotTests, AlreadyCancelledTokenThrowsWithoutSuspending) {
    CancellationSource source;
    source.cancel();
    OneShot<int> shot;
    auto task = awaitShot(shot, source.token(), std::make_shared<std::atomic<int>>(0));
    EXPECT_TRUE(task.isReady());
    EXPECT_THROW(runTask(std::move(task)), CancellationError);
    EXPECT_TRUE(shot.isResumed());
}

// Completion and cancellation from two threads at once, with the waiter suspended or not
// yet suspended: exactly one of them wins, and the waiter resumes exactly once.
TEST(OneShotTests, CompletionRacingCancellationResumesExactlyOnce) {
    for (int round = 0; round < 300; ++round) {
        const bool awaitFirst = round % 2 == 0;
        CancellationSource source;
        OneShot<int> shot;
        auto resumed = std::make_shared<std::atomic<int>>(0);
        std::optional<QCoro::Task<int>> task;
        if (awaitFirst) {
            task.emplace(awaitShot(shot, source.token(), resumed));
        }
        std::atomic<bool> resumeWon = false;
        std::latch start(2);
        std::thread completer([&] {
            start.arrive_and_wait();
            resumeWon = shot.resume(round);
        });
        std::thread canceller([&] {
            start.arrive_and_wait();
            source.cancel();
        });
        completer.join();
        canceller.join();
        if (!awaitFirst) {
            task.emplace(awaitShot(shot, source.token(), resumed));
        }
        try {
            const int value = runTask(std::move(*task));
            EXPECT_TRUE(resumeWon) << round;
            EXPECT_EQ(value, round);
        } catch (const CancellationError&) {
            EXPECT_FALSE(resumeWon) << round;
        }
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(*resumed, 1) << round;
    }
}
