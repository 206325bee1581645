// The one main of every test executable: a QCoreApplication on the offscreen platform,
// with the process marked as running under tests (analytics and launch work stay passive).
// After each test the event loop is drained, so work a test set going (a cancelled
// coroutine's resumption, a deleteLater) ends inside that test, not as a leak at exit.
#include "platform/foundation/TestRun.h"

#include <QCoreApplication>
#include <QEvent>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

void drainEventLoop() {
    // A few rounds: what one round runs may post more.
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class DrainAfterEachTest final : public testing::EmptyTestEventListener {
public:
    void OnTestEnd(const testing::TestInfo&) override { drainEventLoop(); }
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    vesk::TestRun::mark();
    QCoreApplication app(argc, argv);
    testing::InitGoogleMock(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new DrainAfterEachTest);
    const int result = RUN_ALL_TESTS();
    drainEventLoop();
    return result;
}
