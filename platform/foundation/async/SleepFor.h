#pragma once
// The stand-in for Task.sleep(for:): a main-loop timer that a cancellation cuts short.

#include "platform/foundation/async/Cancellation.h"

#include <QCoro/QCoroTask>

#include <chrono>

namespace vesk {

// Resumes after `duration` on the calling thread's event loop. Throws CancellationError
// as soon as the token is cancelled, and at once when it already is.
QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, CancellationToken token = {});

} // namespace vesk
