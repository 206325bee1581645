/*
 * Replacing, resetting or destroying a handle goes through cancel(), so a task still running is
 * told to stop before the handle lets go of it.
 */
#include "platform/foundation/async/TaskHandle.h"

namespace vesk {

namespace {
QCoro::Task<void> nothingToWaitFor() {
    co_return;
}
} // namespace

TaskHandle& TaskHandle::operator=(TaskHandle&& other) noexcept {
    // Without this check, a self-move would cancel the task it is meant to keep.
    if (this != &other) {
        cancel();
        m_task = std::exchange(other.m_task, {});
    }
    return *this;
}

TaskHandle::~TaskHandle() {
    cancel();
}

void TaskHandle::cancel() {
    m_task.cancel();
}

void TaskHandle::reset() {
    cancel();
    m_task = {};
}

QCoro::Task<void> TaskHandle::wait(CancellationToken waiter) const {
    if (!m_task.valid()) {
        return nothingToWaitFor();
    }
    return m_task.value(std::move(waiter));
}

} // namespace vesk
