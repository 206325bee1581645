#pragma once
// Warms up the decoding of two backend records by decoding two small fixed documents and
// throwing the results away, once per process, on a worker thread. A failure is shown to
// nobody: it only leaves a breadcrumb for later error reports.

#include <QByteArray>
#include <QFuture>

#include <functional>
#include <mutex>

namespace vesk {

struct ConvexDecodableWarmup {
    // The first call submits the warm-up to the global thread pool and returns at once;
    // every later call does nothing, also after a failed warm-up. Any thread.
    static void startIfNeeded();
    // Decodes both samples on the caller's thread; throws the first DecodingError.
    static void warmNow();

    static const QByteArray& userProfileSample();
    static const QByteArray& authUserSample();
};

// The once-guarded submission behind startIfNeeded(), with the work as a parameter so tests
// can run their own guard.
class DecodableWarmupOnce {
public:
    explicit DecodableWarmupOnce(std::function<void()> work);

    // The submitted work's future for the call that submitted it; an invalid future for
    // every other call. A failure of the work leaves the breadcrumb and nothing else.
    QFuture<void> startIfNeeded();

private:
    std::once_flag m_once;
    std::function<void()> m_work;
};

} // namespace vesk
