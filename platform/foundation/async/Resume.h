#pragma once
// Where a suspended coroutine is resumed: always later, through the event loop of the
// thread it suspended on. A completion that happens on a worker thread, or inside a
// producer's call, never runs the waiter's code in that call stack.

#include <QObject>

#include <coroutine>

namespace vesk::detail {

// The object whose thread a coroutine suspending now is resumed on: the application
// on the main thread, else the thread's event dispatcher. The thread needs an event loop.
QObject* resumeContext();

// Queues h.resume() on context's thread. When context is gone first, the coroutine is
// never resumed (its frame leaks rather than running into a destroyed thread).
void postResume(QObject* context, std::coroutine_handle<> handle);

} // namespace vesk::detail
