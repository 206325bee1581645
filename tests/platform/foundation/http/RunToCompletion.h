#pragma once
// Runs a task on the event loop until it finishes or a hard limit passes, and hands back its
// value or what it threw. A private stand-in until the shared helper of tests/support lands.

#include "platform/foundation/Error.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace vesk::test::http {

template <typename T> struct Outcome {
    bool finished = false;
    std::optional<T> value;
    std::exception_ptr error;
};

namespace detail {
template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out, std::shared_ptr<QEventLoop> loop) {
    try {
        out->value = co_await std::move(task);
    } catch (...) {
        out->error = std::current_exception();
    }
    out->finished = true;
    loop->quit();
}
} // namespace detail

template <typename T>
Outcome<T> runToCompletion(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto out = std::make_shared<Outcome<T>>();
    auto loop = std::make_shared<QEventLoop>();
    auto driver = detail::drive(std::move(task), out, loop);
    if (!out->finished) {
        QTimer::singleShot(limit, loop.get(), &QEventLoop::quit);
        loop->exec();
    }
    return *out;
}

// The UrlError code a failed outcome carries, or 0.
template <typename T> int urlErrorCode(const Outcome<T>& outcome) {
    if (!outcome.error) {
        return 0;
    }
    try {
        std::rethrow_exception(outcome.error);
    } catch (const UrlError& e) {
        return e.urlCode();
    } catch (...) {
        return 0;
    }
}

} // namespace vesk::test::http
