/*
 * Sorts upload errors into those worth another try and those that are final, and computes an
 * exponential wait with random jitter. Both checks rethrow the stored exception to learn its type,
 * and both turn down a cancelled request. The one-argument delay hands a random source to the
 * two-argument one, which holds the arithmetic. Nothing is remembered between calls, so the caller
 * counts the attempts.
 */
#include "VeskAPI/uploads/R2UploadRetryPolicy.h"

#include "VeskAPI/models/RemmetClientError.h"
#include "platform/foundation/Error.h"

#include <QRandomGenerator>

#include <algorithm>

namespace vesk {
namespace {

constexpr quint64 twoTo53 = quint64(1) << 53;

bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (const UrlError& e) {
        return e.urlCode() == UrlError::Cancelled;
    } catch (...) {
        return false;
    }
}

} // namespace

const R2UploadRetryPolicy& R2UploadRetryPolicy::defaultPolicy() {
    static const R2UploadRetryPolicy policy;
    return policy;
}

bool R2UploadRetryPolicy::shouldRetryPut(const std::exception_ptr& error, int attempt) const {
    // With the default of 3, attempts 1 and 2 may be followed by another and attempt 3 may not.
    // The null test must come before isCancellation, since rethrowing a null exception_ptr is
    // undefined.
    if (attempt >= maxPutAttempts || !error || isCancellation(error))
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const RemmetClientError& e) {
        if (e.errorCase() == RemmetClientError::Case::httpError)
            return e.statusCode() == 429 || (e.statusCode() >= 500 && e.statusCode() <= 599);
        return e.errorCase() == RemmetClientError::Case::invalidServerResponse;
    } catch (const UrlError& e) {
        return e.urlCode() != UrlError::NotConnectedToInternet;
    } catch (...) {
        return false;
    }
}

bool R2UploadRetryPolicy::shouldRetryComplete(const std::exception_ptr& error, int attempt) const {
    if (attempt >= maxCompleteAttempts)
        return false;
    // A missing error counts as retryable here, unlike for a PUT.
    return !error || !isCancellation(error);
}

std::chrono::milliseconds R2UploadRetryPolicy::delay(int attempt) const {
    return delay(attempt, [](quint64 bound) {
        // bounded() excludes its upper end; the draw includes 2^53.
        return QRandomGenerator::system()->bounded(bound + 1);
    });
}

std::chrono::milliseconds R2UploadRetryPolicy::delay(int attempt,
                                                     const std::function<quint64(quint64)>& draw) const {
    // With the defaults, attempts 1, 2, 3 and 4 give 1000, 2000, 4000 and 8000 ms, the last then
    // cut to maxDelay. The clamp treats attempts below 1 as the first and bounds the shift.
    const int exponent = std::clamp(attempt - 1, 0, 16);
    const std::chrono::milliseconds backoff = baseDelay * (qint64(1) << exponent);
    const std::chrono::milliseconds capped = std::min(backoff, maxDelay);
    const quint64 k = draw(twoTo53);
    const double jitter = k >= twoTo53
                              ? jitterUpper
                              : jitterLower + (jitterUpper - jitterLower) *
                                                  (static_cast<double>(k) / static_cast<double>(twoTo53));
    // Jitter is added after the cap, so the longest default wait is 4500 ms.
    return capped + std::chrono::milliseconds(static_cast<qint64>(jitter * 1000.0));
}

} // namespace vesk
