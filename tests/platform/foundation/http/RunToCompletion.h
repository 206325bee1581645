#pragma once
// The transport tests look at a send's value and its error side by side: this wraps the
// shared runTask helper into such an outcome.

#include "platform/foundation/Error.h"
#include "tests/support/RunTask.h"

#include <chrono>
#include <exception>
#include <optional>

namespace vesk::test::http {

template <typename T> struct Outcome {
    bool finished = false;
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T>
Outcome<T> runToCompletion(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    Outcome<T> out;
    try {
        out.value = runTask(std::move(task), limit);
        out.finished = true;
    } catch (const TaskTimedOut&) {
    } catch (...) {
        out.error = std::current_exception();
        out.finished = true;
    }
    return out;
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
