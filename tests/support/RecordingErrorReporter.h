#pragma once
// An error-reporting client that records instead of sending, installed as
// SentryClient::shared() for as long as it lives:
//
//   vesk::test::RecordingErrorReporter reporter;
//   ... code under test ...
//   EXPECT_EQ(reporter.breadcrumbs().at(0).category, "auth.refresh");
//   EXPECT_EQ(reporter.captures().at(0).scope.tags().value("issue_kind"), "auth_forced_sign_out");
//
// Each capture keeps the scope it would have been sent with: the global scope (tags,
// contexts, user set so far) with the capture's own scope block applied on top.

#include "platform/sentry/SentryClient.h"
#include "platform/sentry/SentryEvent.h"
#include "platform/sentry/SentryOptions.h"

#include <QList>

#include <mutex>
#include <optional>

namespace vesk::test {

struct RecordedCapture {
    enum class Kind { message, error };
    Kind kind = Kind::message;
    // The message, or the error's description.
    QString message;
    // Set for captured errors.
    std::optional<SentryAttachedError> error;
    SentryScope scope;
};

class RecordingErrorReporter final : public SentryClient {
public:
    RecordingErrorReporter();
    ~RecordingErrorReporter() override;

    RecordingErrorReporter(const RecordingErrorReporter&) = delete;
    RecordingErrorReporter& operator=(const RecordingErrorReporter&) = delete;

    void start(const SentryOptions& options) override;
    bool isStarted() const override;
    using SentryClient::addBreadcrumb;
    void addBreadcrumb(const SentryBreadcrumb& breadcrumb) override;
    void captureMessage(const QString& message, const SentryScopeBlock& scope = {}) override;
    using SentryClient::captureError;
    void captureError(const std::exception& error, const SentryScopeBlock& scope = {}) override;
    void configureScope(const SentryScopeBlock& block) override;
    void setUser(const std::optional<SentryUser>& user) override;
    void pauseAppHangTracking() override;
    void resumeAppHangTracking() override;

    QList<SentryBreadcrumb> breadcrumbs() const;
    QList<SentryBreadcrumb> breadcrumbs(const QString& category) const;
    QList<RecordedCapture> captures() const;
    SentryScope globalScope() const;
    // How many times start() was called, and the options of the first call.
    int startCount() const;
    std::optional<SentryOptions> startOptions() const;
    // Last pause (true) or resume (false), none when neither happened.
    std::optional<bool> appHangTrackingPaused() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    QList<SentryBreadcrumb> m_breadcrumbs;
    QList<RecordedCapture> m_captures;
    SentryScope m_scope;
    int m_startCount = 0;
    std::optional<SentryOptions> m_options;
    std::optional<bool> m_hangPaused;
    // Last: installed once everything above exists, gone before any of it is.
    SentryClient::Installation m_installation{*this};
};

} // namespace vesk::test
