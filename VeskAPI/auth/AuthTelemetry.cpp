/*
 * Hands out the process's telemetry sink: the replacement if one is set, otherwise a built-in
 * object whose methods do nothing. The choice is made again on each authTelemetry() call, so a
 * swap takes effect from the next call.
 */
#include "VeskAPI/auth/AuthTelemetry.h"

#include <mutex>

namespace vesk {

AuthTelemetry::~AuthTelemetry() = default;

namespace {

// Until the analytics and error-reporting clients are wired in, nothing leaves the process.
class LiveAuthTelemetry final : public AuthTelemetry {
public:
    QCoro::Task<void> track(QString, AuthDiagnostics::Properties) override { co_return; }
    void addBreadcrumb(const QString&, const QString&, BreadcrumbLevel,
                       const AuthDiagnostics::Properties&) override {}
    void captureForcedSignOut(const ForcedSignOutScope&) override {}
};

std::shared_ptr<AuthTelemetry>& replacement() {
    static std::shared_ptr<AuthTelemetry> instance;
    return instance;
}

} // namespace

AuthTelemetry& authTelemetry() {
    // The reference lives only as long as somebody owns the replacement, so fetch it again rather
    // than keep it across a swap.
    if (auto& r = replacement()) {
        return *r;
    }
    static LiveAuthTelemetry live;
    return live;
}

std::shared_ptr<AuthTelemetry> setAuthTelemetry(std::shared_ptr<AuthTelemetry> telemetry) {
    return std::exchange(replacement(), std::move(telemetry));
}

} // namespace vesk
