#pragma once
// A started task kept in a field, with its cancellation source: the stand-in for a
// stored `Task { ... }`. Assigning a new handle cancels the task the field held;
// destroying the handle cancels it too. The body gets the token and checks it where the
// task would check for cancellation (our awaitables throw CancellationError on their own).
//
//   m_refresh = TaskHandle::start([this](CancellationToken token) -> QCoro::Task<void> {
//       co_await sleepFor(2s, token);   // throws once m_refresh is replaced or destroyed
//       reload();
//   });
//
// A cancelled task is not waited for: it winds down by itself, and the handle owns its
// body, so the body's captures stay alive until it ends. A body capturing `this` must
// not touch it after a suspension that could outlive the object unless it is cancellation
// aware (sleepFor, OneShot::wait, AsyncStream::next, SharedTask::value, AsyncMutex::lock
// with the token). What the body throws is kept for wait(), never let into the event loop.

#include "platform/foundation/async/Cancellation.h"
#include "platform/foundation/async/SharedTask.h"

#include <QCoro/QCoroTask>

#include <concepts>
#include <utility>

namespace vesk {

class TaskHandle {
public:
    // Holds no task.
    TaskHandle() = default;
    TaskHandle(const TaskHandle&) = delete;
    TaskHandle& operator=(const TaskHandle&) = delete;
    TaskHandle(TaskHandle&& other) noexcept : m_task(std::exchange(other.m_task, {})) {}
    // Cancels the task this handle held, then takes over other's.
    TaskHandle& operator=(TaskHandle&& other) noexcept;
    ~TaskHandle();

    // Starts body(token) now. body: (CancellationToken) -> QCoro::Task<void>.
    template <typename F>
    requires std::invocable<F&, CancellationToken>
    static TaskHandle start(F body) {
        TaskHandle handle;
        handle.m_task = SharedTask<void>::start(std::move(body));
        return handle;
    }

    void cancel();
    // Cancels and lets go of the task.
    void reset();

    // A task was started and has not ended yet.
    bool isRunning() const { return m_task.valid() && !m_task.isFinished(); }
    bool isFinished() const { return m_task.isFinished(); }
    bool isCancelled() const { return m_task.isCancelled(); }
    explicit operator bool() const { return m_task.valid(); }

    // Waits for the body to end and rethrows what it threw. The token ends only this wait.
    // A handle without a task answers at once.
    QCoro::Task<void> wait(CancellationToken waiter = {}) const;

private:
    SharedTask<void> m_task;
};

} // namespace vesk
