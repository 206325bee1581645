// The test helper itself: other tests trust it to rethrow and to time out.
#include "tests/support/RunTask.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/async/SleepFor.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vesk;
using vesk::test::runTask;

TEST(RunTaskTests, ReturnsTheValueAndRethrowsTheError) {
    EXPECT_EQ(runTask([]() -> QCoro::Task<int> {
                  co_await sleepFor(1ms);
                  co_return 42;
              }),
              42);
    EXPECT_THROW(runTask([]() -> QCoro::Task<void> {
                     co_await sleepFor(1ms);
                     throw UrlError(UrlError::TimedOut);
                 }),
                 UrlError);
}

TEST(RunTaskTests, TimesOutInsteadOfHanging) {
    // The sleep outlives the time-out and ends by itself later; the test waits for that, so
    // its frame is not left behind.
    auto ended = std::make_shared<bool>(false);
    const auto sleeping = [](std::shared_ptr<bool> ended) -> QCoro::Task<void> {
        co_await sleepFor(200ms);
        *ended = true;
    };
    EXPECT_NONFATAL_FAILURE(EXPECT_THROW(runTask(sleeping(ended), 5ms), vesk::test::TaskTimedOut),
                            "did not finish within 5 ms");
    EXPECT_TRUE(vesk::test::spinUntil([&] { return *ended; }));
}
