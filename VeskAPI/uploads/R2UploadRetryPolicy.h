#pragma once
// Whether a failed object-storage PUT or upload confirmation is tried again, and how long
// to wait before the next PUT. Attempts are 1-based: the number of the attempt that failed.

#include <QtGlobal>

#include <chrono>
#include <exception>
#include <functional>

namespace vesk {

struct R2UploadRetryPolicy {
    int maxPutAttempts = 3;
    int maxCompleteAttempts = 2;
    std::chrono::milliseconds baseDelay{1000};
    std::chrono::milliseconds maxDelay{4000};
    // Seconds of random extra wait on every PUT wait; both ends finite, lower <= upper.
    double jitterLower = 0.0;
    double jitterUpper = 0.5;

    static const R2UploadRetryPolicy& defaultPolicy();

    bool shouldRetryPut(const std::exception_ptr& error, int attempt) const;
    bool shouldRetryComplete(const std::exception_ptr& error, int attempt) const;
    // Draws its jitter from the system random source.
    std::chrono::milliseconds delay(int attempt) const;
    // The same, with k drawn by draw(2^53) (uniform over 0...2^53 inclusive).
    std::chrono::milliseconds delay(int attempt, const std::function<quint64(quint64)>& draw) const;
};

} // namespace vesk
