#include "platform/foundation/async/WithTimeout.h"

#include "platform/foundation/async/SleepFor.h"
#include "tests/support/RunTask.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vesk;
using vesk::test::runTask;

namespace {

// What the inner work saw, kept outside the work so the test can read it afterwards.
struct Seen {
    CancellationToken token;
    bool ended = false;
    bool cancelled = false;
};

auto sleepingWork(std::shared_ptr<Seen> seen) {
    return [seen](CancellationToken token) -> QCoro::Task<int> {
        seen->token = token;
        try {
            co_await sleepFor(60s, token);
        } catch (const CancellationError&) {
            seen->cancelled = true;
        }
        seen->ended = true;
        co_return 1;
    };
}

} // namespace

TEST(WithTimeoutTests, ValueOfWorkThatEndsInTime) {
    auto work = [](CancellationToken token) -> QCoro::Task<QString> {
        co_await sleepFor(1ms, token);
        co_return QStringLiteral("done");
    };
    EXPECT_EQ(runTask(withTimeout(2s, work)), QStringLiteral("done"));
}

TEST(WithTimeoutTests, ErrorOfTheWorkPassesThrough) {
    auto work = [](CancellationToken) -> QCoro::Task<void> {
        throw UrlError(UrlError::NetworkConnectionLost);
        co_return;
    };
    try {
        runTask(withTimeout(2s, work));
        ADD_FAILURE() << "no error";
    } catch (const UrlError& error) {
        EXPECT_EQ(error.code(), UrlError::NetworkConnectionLost);
    }
}

TEST(WithTimeoutTests, DeadlineThrowsTimeoutErrorAndCancelsTheWork) {
    auto seen = std::make_shared<Seen>();
    try {
        runTask(withTimeout(2ms, sleepingWork(seen)), 2s);
        ADD_FAILURE() << "no time-out";
    } catch (const TimeoutError& error) {
        EXPECT_EQ(error.timeout(), 2ms);
        EXPECT_EQ(error.description(), QStringLiteral("TimeoutError(milliseconds: 2)"));
    }
    EXPECT_TRUE(seen->token.isCancelled());
    // The work winds down on its own, through the event loop.
    runTask(sleepFor(1ms));
    EXPECT_TRUE(seen->ended);
    EXPECT_TRUE(seen->cancelled);
}

TEST(WithTimeoutTests, CallerCancellationThrowsCancellationAndCancelsTheWork) {
    auto seen = std::make_shared<Seen>();
    CancellationSource caller;
    auto task = withTimeout(60s, sleepingWork(seen), caller.token());
    QTimer::singleShot(1ms, [&caller] { caller.cancel(); });
    EXPECT_THROW(runTask(std::move(task), 2s), CancellationError);
    EXPECT_TRUE(seen->token.isCancelled());
}
