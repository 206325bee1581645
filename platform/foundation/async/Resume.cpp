/*
 * Picks the object whose thread will resume a coroutine, then queues the resume there.
 */
#include "platform/foundation/async/Resume.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

namespace vesk::detail {

// Called by the suspending thread itself, since the completing thread may be a different one.
QObject* resumeContext() {
    QCoreApplication* app = QCoreApplication::instance();
    Q_ASSERT_X(app, "vesk::async", "awaiting needs a QCoreApplication");
    if (app && QThread::currentThread() == app->thread()) {
        return app;
    }
    if (QObject* dispatcher = QAbstractEventDispatcher::instance()) {
        return dispatcher;
    }
    Q_ASSERT_X(false, "vesk::async", "awaiting on a thread without an event loop");
    return app;
}

void postResume(QObject* context, std::coroutine_handle<> handle) {
    // Queued even when already on context's thread, so complete() returns before the waiter runs.
    QMetaObject::invokeMethod(
        context, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace vesk::detail
