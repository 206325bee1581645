#pragma once
// One worker thread running jobs one at a time, in the order given: the stand-in for a
// serial dispatch queue. run() answers a QFuture that a main-thread coroutine awaits
// (`co_await queue.run(...)`, QCoro resumes it on its own thread); what the job throws
// is carried to the awaiter. Jobs must not touch main-thread objects.

#include "platform/foundation/async/Fulfil.h"

#include <QFuture>
#include <QPromise>
#include <QString>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

namespace vesk {

class SerialQueue {
public:
    // name shows as the worker thread's name.
    explicit SerialQueue(QString name = {});
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;
    // Runs what is queued, then stops the worker.
    ~SerialQueue();

    template <typename F>
    requires std::is_invocable_v<F&> QFuture<std::invoke_result_t<F&>> run(F job) {
        using R = std::invoke_result_t<F&>;
        auto promise = std::make_shared<QPromise<R>>();
        QFuture<R> future = promise->future();
        promise->start();
        enqueue(std::make_unique<Job<F, R>>(std::move(job), std::move(promise)));
        return future;
    }

    // run(), awaited: the calling coroutine resumes with the job's value, or what it threw.
    template <typename F>
    requires std::is_invocable_v<F&> QCoro::Task<std::invoke_result_t<F&>> perform(F job) {
        using R = std::invoke_result_t<F&>;
        QFuture<R> future = run(std::move(job));
        if constexpr (std::is_void_v<R>) {
            co_await future;
        } else {
            R result = co_await future;
            co_return result;
        }
    }

    // True on this queue's worker thread.
    bool isCurrent() const;
    const QString& name() const { return m_name; }

private:
    struct JobBase {
        virtual ~JobBase() = default;
        virtual void run() = 0;
    };
    template <typename F, typename R> struct Job final : JobBase {
        Job(F f, std::shared_ptr<QPromise<R>> p) : fn(std::move(f)), promise(std::move(p)) {}
        void run() override { fulfil(*promise, fn); }
        F fn;
        std::shared_ptr<QPromise<R>> promise;
    };

    void enqueue(std::unique_ptr<JobBase> job);

    struct Worker;
    QString m_name;
    std::unique_ptr<Worker> m_worker;
};

} // namespace vesk
