/*
 * Keeps one running scope, which configureScope() and setUser() change, and copies it into each
 * capture, so later changes do not reach captures already taken. One mutex guards all the state,
 * and readers get copies. Scope blocks run while that mutex is held and it is not recursive, so a
 * block must not call back into the reporter.
 */
#include "tests/support/RecordingErrorReporter.h"

#include "platform/sentry/SentryHub.h"

namespace vesk::test {

RecordingErrorReporter::RecordingErrorReporter() = default;

RecordingErrorReporter::~RecordingErrorReporter() = default;

void RecordingErrorReporter::start(const SentryOptions& options) {
    const std::lock_guard lock(m_mutex);
    // The old count is compared: the first call sees 0 and stores its options, the second sees 1
    // and is only counted.
    if (m_startCount++ == 0) {
        m_options = options;
    }
}

bool RecordingErrorReporter::isStarted() const {
    const std::lock_guard lock(m_mutex);
    return m_startCount > 0;
}

void RecordingErrorReporter::addBreadcrumb(const SentryBreadcrumb& breadcrumb) {
    const std::lock_guard lock(m_mutex);
    m_breadcrumbs.append(breadcrumb);
}

void RecordingErrorReporter::captureMessage(const QString& message, const SentryScopeBlock& block) {
    const std::lock_guard lock(m_mutex);
    RecordedCapture capture;
    capture.kind = RecordedCapture::Kind::message;
    capture.message = message;
    // Copied before the block runs, so what the block sets stays with this capture and never
    // enters the global scope.
    capture.scope = m_scope;
    if (block) {
        block(capture.scope);
    }
    m_captures.append(capture);
}

void RecordingErrorReporter::captureError(const std::exception& error, const SentryScopeBlock& block) {
    const std::lock_guard lock(m_mutex);
    RecordedCapture capture;
    capture.kind = RecordedCapture::Kind::error;
    // Described now, because the exception is only a reference that may be gone when the test
    // reads the capture.
    capture.error = describeForReport(error);
    capture.message = capture.error->description;
    capture.scope = m_scope;
    if (block) {
        block(capture.scope);
    }
    m_captures.append(capture);
}

void RecordingErrorReporter::configureScope(const SentryScopeBlock& block) {
    const std::lock_guard lock(m_mutex);
    if (block) {
        // Here the block gets the global scope itself, so its changes show in every later capture
        // until clear().
        block(m_scope);
    }
}

void RecordingErrorReporter::setUser(const std::optional<SentryUser>& user) {
    const std::lock_guard lock(m_mutex);
    m_scope.setUser(user);
}

// Pauses are not counted: after two pauses a single resume already reads as false.
void RecordingErrorReporter::pauseAppHangTracking() {
    const std::lock_guard lock(m_mutex);
    m_hangPaused = true;
}

void RecordingErrorReporter::resumeAppHangTracking() {
    const std::lock_guard lock(m_mutex);
    m_hangPaused = false;
}

QList<SentryBreadcrumb> RecordingErrorReporter::breadcrumbs() const {
    const std::lock_guard lock(m_mutex);
    return m_breadcrumbs;
}

QList<SentryBreadcrumb> RecordingErrorReporter::breadcrumbs(const QString& category) const {
    const std::lock_guard lock(m_mutex);
    QList<SentryBreadcrumb> result;
    for (const SentryBreadcrumb& crumb : m_breadcrumbs) {
        if (crumb.category == category) {
            result.append(crumb);
        }
    }
    return result;
}

QList<RecordedCapture> RecordingErrorReporter::captures() const {
    const std::lock_guard lock(m_mutex);
    return m_captures;
}

SentryScope RecordingErrorReporter::globalScope() const {
    const std::lock_guard lock(m_mutex);
    return m_scope;
}

int RecordingErrorReporter::startCount() const {
    const std::lock_guard lock(m_mutex);
    return m_startCount;
}

std::optional<SentryOptions> RecordingErrorReporter::startOptions() const {
    const std::lock_guard lock(m_mutex);
    return m_options;
}

std::optional<bool> RecordingErrorReporter::appHangTrackingPaused() const {
    const std::lock_guard lock(m_mutex);
    return m_hangPaused;
}

// The start count, the first options and the hang state survive, so a start() after this is still
// not the first.
void RecordingErrorReporter::clear() {
    const std::lock_guard lock(m_mutex);
    m_breadcrumbs.clear();
    m_captures.clear();
    m_scope = SentryScope();
}

} // namespace vesk::test
