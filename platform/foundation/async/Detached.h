#pragma once
// Fire and forget: a task started with nobody awaiting it. It runs on by itself; whatever
// it throws is caught at its top and logged with the task's name, never let into the
// event loop. A cancellation is logged at debug level only.
//
// Prefer spawnDetached(name, callable): the run owns the callable, so a lambda's captures
// live as long as the task. detached(name, task) suits a task whose coroutine owns its
// state (a free function taking its arguments by value).

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <type_traits>

namespace vesk {

namespace detail {
void reportDetachedFailure(const QString& name, std::exception_ptr error);

template <typename T> QCoro::Task<void> runDetached(QString name, QCoro::Task<T> task) {
    try {
        co_await task;
    } catch (...) {
        reportDetachedFailure(name, std::current_exception());
    }
}

template <typename F> QCoro::Task<void> runDetachedWork(QString name, F work) {
    try {
        co_await std::invoke(work);
    } catch (...) {
        reportDetachedFailure(name, std::current_exception());
    }
}
} // namespace detail

template <typename T> void detached(QString name, QCoro::Task<T> task) {
    detail::runDetached(std::move(name), std::move(task));
}

// work: () -> QCoro::Task<T>.
template <typename F>
requires std::is_invocable_v<F&>
void spawnDetached(QString name, F work) {
    detail::runDetachedWork(std::move(name), std::move(work));
}

} // namespace vesk
