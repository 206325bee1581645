#pragma once
// The live error-reporting client: keeps the global scope, the user and the last
// breadcrumbs, builds events, runs the before-send hook and hands what survives to the
// envelope transport. Safe to call from any thread; sending happens on the main thread.

#include "platform/sentry/SentryClient.h"
#include "platform/sentry/SentryOptions.h"

#include <memory>

namespace vesk {

class HttpTransport;
class SentryEnvelopeTransport;
class AppHangWatchdog;

class SentryHub final : public SentryClient {
public:
    static constexpr int maxBreadcrumbs = 100;

    // transport: what envelopes go through; the process default when null.
    explicit SentryHub(std::shared_ptr<HttpTransport> transport = nullptr);
    ~SentryHub() override;

    // The process-wide live client.
    static SentryHub& instance();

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
    bool isAppHangTrackingPaused() const;

    // Events from the hang watchdog and the failed-request observer enter here.
    void captureEvent(SentryEvent event);

    // Whether an envelope waits for its answer. Main thread.
    bool hasPendingSends() const;

    // Builds the event for a message or an error with the scopes applied (no hook, no send).
    SentryEvent buildMessageEvent(const QString& message, const SentryScopeBlock& scope) const;
    SentryEvent buildErrorEvent(const std::exception& error, const SentryScopeBlock& scope) const;

private:
    struct State;
    // The capturing thread with its stack, when stacks are attached and the hub sends.
    std::optional<QJsonObject> callingThread() const;
    SentryEvent finishEvent(SentryEvent event, const SentryScopeBlock& scope) const;
    void dispatch(SentryEvent event);

    // Shared so that a send posted to the main thread can tell the hub went meanwhile.
    std::shared_ptr<State> m_state;
};

// What the captured error says about itself.
SentryAttachedError describeForReport(const std::exception& error);

} // namespace vesk
