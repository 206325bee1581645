#pragma once
// The error-reporting client as the rest of the program sees it. The library's own
// components (request pipeline, session store, bearer client) call it directly;
// SentryBootstrap is the door for the application.
//
// SentryClient::shared() is the process-wide client: the newest client installed with a
// SentryClient::Installation that still lives (the composition root's, or a recording one in
// tests, see tests/support/RecordingErrorReporter.h), else the live SentryHub::instance().
// Until the live client is started it keeps scope and breadcrumbs but sends nothing.
// No operation throws; failures stay inside the client.

#include "platform/sentry/SentryTypes.h"

#include <exception>

namespace vesk {

struct SentryOptions;

class SentryClient {
public:
    virtual ~SentryClient();

    // Starts once; later calls are ignored.
    virtual void start(const SentryOptions& options) = 0;
    virtual bool isStarted() const = 0;

    virtual void addBreadcrumb(const SentryBreadcrumb& breadcrumb) = 0;
    // An empty map is sent as no data. The time stamp is the clock's now.
    void addBreadcrumb(const QString& category, const QString& message, SentryLevel level,
                       const QVariantMap& data = {}, const QString& type = {});

    // The scope block sets level, tags, fingerprint ... for this one event only.
    virtual void captureMessage(const QString& message, const SentryScopeBlock& scope = {}) = 0;
    virtual void captureError(const std::exception& error, const SentryScopeBlock& scope = {}) = 0;
    // Whatever the pointer holds (a vesk::Error, another std::exception or anything else).
    void captureError(const std::exception_ptr& error, const SentryScopeBlock& scope = {});

    // The global scope.
    virtual void configureScope(const SentryScopeBlock& block) = 0;
    void setTag(const QString& key, const QString& value);
    virtual void setUser(const std::optional<SentryUser>& user) = 0;

    virtual void pauseAppHangTracking() = 0;
    virtual void resumeAppHangTracking() = 0;

    static SentryClient& shared();

    // Makes client shared() while it lives. Installations may end in any order; the newest
    // one still alive wins. The client is not owned and must outlive its installation.
    class Installation {
    public:
        explicit Installation(SentryClient& client);
        ~Installation();
        Installation(const Installation&) = delete;
        Installation& operator=(const Installation&) = delete;

    private:
        SentryClient* m_client;
    };
};

} // namespace vesk
