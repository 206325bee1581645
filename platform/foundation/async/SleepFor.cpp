#include "platform/foundation/async/SleepFor.h"

#include "platform/foundation/async/OneShot.h"

#include <QTimer>

namespace vesk {

QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, CancellationToken token) {
    token.throwIfCancelled();
    OneShot<void> elapsed;
    // The timer lives in this frame and is the connection's context, so its callback
    // cannot outlive the sleep.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &timer, [elapsed] { elapsed.resume(); });
    timer.start(std::max(duration, std::chrono::milliseconds(0)));
    co_await elapsed.wait(std::move(token));
}

} // namespace vesk
