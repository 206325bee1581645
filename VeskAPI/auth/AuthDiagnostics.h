#pragma once
// The uniform shape of a forced sign-out: a diagnostics map describing the failure and the
// session's tokens (never the tokens themselves), the awaited analytics event
// "auth forced_sign_out", and for the one unexpected case (401 right after a successful
// refresh) the error report "Unexpected auth forced sign-out".

#include "VeskAPI/auth/AuthSession.h"
#include "platform/foundation/Instant.h"
#include "platform/sentry/SentryTypes.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace vesk {

namespace AuthDiagnostics {

// Values are QString, bool or qint64.
using Properties = QVariantMap;

inline constexpr char forcedSignOutMessage[] = "Unexpected auth forced sign-out";
inline constexpr char postRefreshUnauthorizedStage[] = "post_refresh_401";

} // namespace AuthDiagnostics

// "reason", "failure_stage", "surface", "had_session", "status_code" (when given), the access
// token's expiry keys and the refresh token's (with a session), "refresh_token_validity_bucket".
AuthDiagnostics::Properties authDiagnosticsProperties(const QString& reason, const QString& failureStage,
                                                      const QString& surface,
                                                      const std::optional<AuthSession>& session,
                                                      std::optional<qint64> statusCode, Instant now);

// True exactly when "failure_stage" is text equal to "post_refresh_401".
bool isPostRefreshUnauthorized(const AuthDiagnostics::Properties& properties);

// The refresh-session id trimmed; none when there is no session, no id, or it is blank.
std::optional<QString> trimmedRefreshSessionID(const std::optional<AuthSession>& session);

// A copy without "refresh_session_id", with the session's trimmed id set when there is one.
AuthDiagnostics::Properties addingRefreshSessionID(const AuthDiagnostics::Properties& properties,
                                                   const std::optional<AuthSession>& session);

// What the error report's scope carries, independent of the error-reporting client.
struct ForcedSignOutScope {
    QString level;           // "error"
    QStringList fingerprint; // "vesk", "auth_forced_sign_out"
    QList<QPair<QString, QString>> tags;
    QString contextName; // "auth_forced_sign_out"
    AuthDiagnostics::Properties context;
};

ForcedSignOutScope forcedSignOutScope(const AuthDiagnostics::Properties& tagProperties,
                                      const AuthDiagnostics::Properties& contextProperties);

// Applies forcedSignOutScope() to an error-reporting scope.
void configureForcedSignOutScope(SentryScope& scope, const AuthDiagnostics::Properties& tagProperties,
                                 const AuthDiagnostics::Properties& contextProperties);

// Error-reporting breadcrumbs of this subsystem: a copy of data with "env" set to the current
// environment's id.
void addAuthBreadcrumb(const QString& category, const QString& message, SentryLevel level,
                       const AuthDiagnostics::Properties& data);

// Builds the map (now = the process clock), merges extraProperties (they win), drops
// "refresh_session_id", sends the error report for "post_refresh_401" only, then sends
// "auth forced_sign_out" and waits until the analytics service accepted it. Never throws.
// The caller removes the session after it returns.
QCoro::Task<void> reportForcedSignOut(QString reason, QString failureStage, QString surface,
                                      std::optional<AuthSession> session, std::optional<qint64> statusCode,
                                      AuthDiagnostics::Properties extraProperties);

} // namespace vesk
