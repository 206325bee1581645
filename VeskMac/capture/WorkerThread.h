#pragma once
// File copies, image and PDF work of a drop run here, off the GUI thread: onWorkerThread(job)
// runs job on a thread of the drop pool and resumes the awaiting coroutine on its own thread
// with the job's value, or rethrows what the job threw. A job gets its inputs by value and never
// touches an object of the main thread; it checks its cancellation token between steps itself.

#include "platform/foundation/async/Fulfil.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <memory>
#include <type_traits>

namespace vesk {

// The drop's jobs get a pool of their own: Qt's image conversion and smooth scaling split a
// large image over the shared pool, but only when called from outside it, so a photo prepared
// on a shared-pool thread is converted and scaled on one core. Its first use also keeps the
// process's large memory blocks (decoded photos and pages) in mappings of their own, handed
// back to the system as soon as they are freed.
QThreadPool& dropWorkerPool();

// Hands the memory freed by a drop's work back to the system: the heaps of the threads that
// decoded, scaled and encoded its pictures keep their freed pages resident otherwise. Blocking
// for a few milliseconds; run on a worker once a drop's work is over.
void releaseFreedMemory();

template <typename F>
requires std::is_invocable_v<F&> QFuture<std::invoke_result_t<F&>> startOnWorkerThread(F job) {
    using R = std::invoke_result_t<F&>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    dropWorkerPool().start([job = std::move(job), promise]() mutable { fulfil(*promise, job); });
    return future;
}

template <typename F>
requires std::is_invocable_v<F&> QCoro::Task<std::invoke_result_t<F&>> onWorkerThread(F job) {
    using R = std::invoke_result_t<F&>;
    QFuture<R> future = startOnWorkerThread(std::move(job));
    if constexpr (std::is_void_v<R>) {
        co_await future;
    } else {
        R result = co_await future;
        co_return result;
    }
}

} // namespace vesk
