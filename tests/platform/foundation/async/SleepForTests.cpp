#include "platform/foundation/async/SleepFor.h"

#include "platform/foundation/Error.h"
#include "tests/support/RunTask.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using namespace vesk;
using vesk::test::runTask;

TEST(SleepForTests, CancellingWakesALongSleepAtOnce) {
    CancellationSource source;
    QElapsedTimer clock;
    clock.start();
    auto sleep = sleepFor(60s, source.token());
    QTimer::singleShot(1ms, [&source] { source.cancel(); });
    EXPECT_THROW(runTask(std::move(sleep), 2s), CancellationError);
    EXPECT_LT(clock.elapsed(), 1000);
}

TEST(SleepForTests, CancellingFromAnotherThreadWakesIt) {
    CancellationSource source;
    auto sleep = sleepFor(60s, source.token());
    std::thread([&source] { source.cancel(); }).join();
    EXPECT_THROW(runTask(std::move(sleep), 2s), CancellationError);
}

TEST(SleepForTests, AlreadyCancelledThrowsAtTheCall) {
    CancellationSource source;
    source.cancel();
    auto sleep = sleepFor(60s, source.token());
    EXPECT_TRUE(sleep.isReady());
    EXPECT_THROW(runTask(std::move(sleep)), CancellationError);
}

TEST(SleepForTests, ElapsesWhenNotCancelled) {
    CancellationSource source;
    QElapsedTimer clock;
    clock.start();
    EXPECT_NO_THROW(runTask(sleepFor(3ms, source.token())));
    EXPECT_GE(clock.elapsed(), 2);
    // A cancellation after the end changes nothing.
    source.cancel();
}
