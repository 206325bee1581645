// The signals that ask the program to end, taken into the event loop: each is told there, from
// whichever thread it hit, and the handlers that were there come back afterwards.
#include "platform/foundation/TerminationSignals.h"

#include "tests/support/RunTask.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <signal.h>

using namespace vesk;
using namespace std::chrono_literals;

namespace {

std::atomic<int> formerHandlerCalls{0};
extern "C" void formerHandler(int) {
    formerHandlerCalls.fetch_add(1);
}

// Puts a handler of the test's own in place of each taken signal, and the original back after.
class FormerHandlers {
public:
    FormerHandlers() {
        for (const int number : TerminationSignals::signalNumbers()) {
            struct sigaction own = {};
            own.sa_handler = formerHandler;
            sigemptyset(&own.sa_mask);
            struct sigaction original = {};
            ::sigaction(number, &own, &original);
            m_originals.append({number, original});
        }
    }
    ~FormerHandlers() {
        for (const auto& [number, original] : m_originals)
            ::sigaction(number, &original, nullptr);
    }

private:
    QList<std::pair<int, struct sigaction>> m_originals;
};

} // namespace

// Each signal, sent to the process from the main thread or from another one, comes to the loop
// as itself, once, and the process lives on.
TEST(TerminationSignalsTest, EachSignalIsToldOnTheLoopFromWhicheverThreadItCame) {
    const FormerHandlers former;
    formerHandlerCalls = 0;
    TerminationSignals taken;
    ASSERT_TRUE(taken.isTaking());
    QList<int> told;
    bool onTheLoop = true;
    QObject::connect(&taken, &TerminationSignals::received, [&](int number) {
        told.append(number);
        onTheLoop = onTheLoop && QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    for (const bool fromAnotherThread : {false, true}) {
        for (const int number : TerminationSignals::signalNumbers()) {
            SCOPED_TRACE(TerminationSignals::nameOf(number).toStdString() +
                         (fromAnotherThread ? " from another thread" : ""));
            told.clear();
            // Sent before the loop turns: told once it does.
            if (fromAnotherThread)
                std::thread([number] { ::kill(::getpid(), number); }).join();
            else
                ::kill(::getpid(), number);
            ASSERT_TRUE(test::spinUntil([&] { return !told.isEmpty(); }, 5s));
            QCoreApplication::processEvents();
            EXPECT_EQ(told, QList<int>{number});
        }
    }
    EXPECT_TRUE(onTheLoop);
    EXPECT_EQ(formerHandlerCalls.load(), 0);
}

// Only one instance takes them; once it is gone the handlers that were there before take them
// again, and nothing is told any more.
TEST(TerminationSignalsTest, TheFormerHandlersComeBackWhenItGoes) {
    const FormerHandlers former;
    formerHandlerCalls = 0;
    int told = 0;
    {
        TerminationSignals first;
        ASSERT_TRUE(first.isTaking());
        TerminationSignals second;
        EXPECT_FALSE(second.isTaking());
        QObject::connect(&first, &TerminationSignals::received, [&](int) { ++told; });
        ::kill(::getpid(), SIGTERM);
        ASSERT_TRUE(test::spinUntil([&] { return told == 1; }, 5s));
    }
    for (const int number : TerminationSignals::signalNumbers()) {
        struct sigaction now = {};
        ::sigaction(number, nullptr, &now);
        EXPECT_EQ(now.sa_handler, &formerHandler) << TerminationSignals::nameOf(number).toStdString();
        ::kill(::getpid(), number);
    }
    EXPECT_EQ(formerHandlerCalls.load(), TerminationSignals::signalNumbers().size());
    QCoreApplication::processEvents();
    EXPECT_EQ(told, 1);

    // And a new instance takes them again.
    TerminationSignals again;
    EXPECT_TRUE(again.isTaking());
}
