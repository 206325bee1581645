/*
 * Turns the event loop on the calling thread until work is done or time runs out, either woken by
 * the task itself or by checking a condition again and again.
 */
#include "tests/support/RunTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

namespace vesk::test::detail {

void RunState::finished() {
    done = true;
    if (loop) {
        loop->quit();
    }
}

void spin(const std::shared_ptr<RunState>& state, std::chrono::milliseconds timeout) {
    // A task that never suspended is done already; its finished() found no loop to quit, so
    // waiting would last until the deadline.
    if (state->done) {
        return;
    }
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(timeout);
    state->loop = &loop;
    loop.exec();
    // A task still pending keeps the state, never the loop.
    state->loop = nullptr;
    if (!state->done) {
        ADD_FAILURE() << "task did not finish within " << timeout.count() << " ms";
        throw TaskTimedOut("task did not finish in time");
    }
}

} // namespace vesk::test::detail

namespace vesk::test {

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Asked once more, so a condition met during the last round counts even past the limit.
    return done();
}

} // namespace vesk::test
