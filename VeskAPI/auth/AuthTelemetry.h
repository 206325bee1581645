#pragma once
// How this subsystem reaches analytics and error reporting: one small seam, so the session
// machinery never depends on the clients' set-up and tests can record what is sent.
// Nothing passed here may hold a token.

#include "VeskAPI/auth/AuthDiagnostics.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace vesk {

class AuthTelemetry {
public:
    enum class BreadcrumbLevel { info, warning, error };

    virtual ~AuthTelemetry();

    // Resolves once the analytics service has accepted the event.
    virtual QCoro::Task<void> track(QString event, AuthDiagnostics::Properties properties) = 0;
    virtual void addBreadcrumb(const QString& category, const QString& message, BreadcrumbLevel level,
                               const AuthDiagnostics::Properties& data) = 0;
    // The message report "Unexpected auth forced sign-out" with this scope.
    virtual void captureForcedSignOut(const ForcedSignOutScope& scope) = 0;
};

// The process-wide seam (the live clients unless replaced).
AuthTelemetry& authTelemetry();
// Replaces it; nullptr restores the live one. Returns the previous replacement.
std::shared_ptr<AuthTelemetry> setAuthTelemetry(std::shared_ptr<AuthTelemetry> telemetry);

} // namespace vesk
