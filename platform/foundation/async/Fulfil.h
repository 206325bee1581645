#pragma once
// Runs a job on whatever thread calls this and settles its promise with what came of it: the
// job's value (none for a void job) or what it threw. The promise is finished either way, so
// the future's awaiter always resumes.

#include <QPromise>

#include <exception>
#include <type_traits>

namespace vesk {

template <typename R, typename F> void fulfil(QPromise<R>& promise, F& job) {
    try {
        if constexpr (std::is_void_v<R>) {
            job();
        } else {
            promise.addResult(job());
        }
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
}

} // namespace vesk
