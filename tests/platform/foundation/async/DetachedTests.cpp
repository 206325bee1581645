#include "platform/foundation/async/Detached.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/async/OneShot.h"
#include "tests/support/CapturedWarnings.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

using namespace vesk;

namespace {} // namespace

TEST(DetachedTests, FailureIsCaughtAndLoggedWithTheTaskName) {
    test::CapturedWarnings recorder;
    OneShot<void> gate;
    spawnDetached(QStringLiteral("flag refresh"),
                  [gate, secretless = QStringLiteral("x")]() -> QCoro::Task<void> {
                      co_await gate;
                      throw UrlError(UrlError::TimedOut, secretless);
                  });
    EXPECT_TRUE(recorder.lines().isEmpty());
    gate.resume();
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(recorder.lines().size(), 1);
    EXPECT_TRUE(recorder.lines()[0].contains(QStringLiteral("flag refresh")));
    EXPECT_TRUE(recorder.lines()[0].contains(QStringLiteral("Code=-1001")));
}

TEST(DetachedTests, CancellationAndSuccessLogNoWarning) {
    test::CapturedWarnings recorder;
    OneShot<void> gate;
    bool ran = false;
    detached(QStringLiteral("cancelled"), []() -> QCoro::Task<int> {
        throw CancellationError();
        co_return 0;
    }());
    spawnDetached(QStringLiteral("fine"), [gate, &ran]() -> QCoro::Task<void> {
        co_await gate;
        ran = true;
    });
    gate.resume();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(recorder.lines().isEmpty());
}
