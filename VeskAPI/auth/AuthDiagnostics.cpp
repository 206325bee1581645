/*
 * Describes a forced sign-out as a flat property map and sends it to analytics, and in one case to
 * Sentry as well. reportForcedSignOut drives the path: it builds the map, merges the caller's
 * extras, strips the refresh-session id and lets the failure stage decide whether an error report
 * is captured. The report's contents are first worked out as plain data and then copied onto the
 * Sentry scope. Breadcrumbs take a separate, shorter path that stamps the environment id.
 */
#include "VeskAPI/auth/AuthDiagnostics.h"

#include "VeskAPI/auth/AuthLogText.h"
#include "VeskAPI/telemetry/AnalyticsService.h"
#include "platform/foundation/Text.h"
#include "platform/sentry/SentryClient.h"

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

// Differences beyond any sensible lifetime are clamped, so absurd dates still give a number.
constexpr double secondsLimit = 4.0e18;

// Rounds down: 0.9 seconds left gives 0, and 0.1 seconds past expiry gives -1. As the callers
// treat values below 1 as expired, a token in its last partial second already counts as expired.
// NaN gives 0 and so reads as expired too.
qint64 wholeSecondsBetween(Instant later, Instant now) {
    const double difference = std::floor(later - now);
    if (std::isnan(difference)) {
        return 0;
    }
    // The limit lies within the qint64 range of about 9.2e18, so the cast stays defined even for
    // an infinite difference.
    return static_cast<qint64>(std::clamp(difference, -secondsLimit, secondsLimit));
}

// Each bound belongs to the longer bucket: 3599 gives under_1h, 3600 gives under_1d, and 2592000
// (30 days) gives months_remaining.
QString validityBucket(qint64 seconds) {
    if (seconds < 1) {
        return QStringLiteral("expired");
    }
    if (seconds < 3600) {
        return QStringLiteral("under_1h");
    }
    if (seconds < 86400) {
        return QStringLiteral("under_1d");
    }
    if (seconds < 604800) {
        return QStringLiteral("under_7d");
    }
    if (seconds < 2592000) {
        return QStringLiteral("under_30d");
    }
    return QStringLiteral("months_remaining");
}

// Named once because the id is removed from one map and inserted into another under this key, and
// the two must match.
const QString kRefreshSessionID = QStringLiteral("refresh_session_id");

} // namespace

AuthDiagnostics::Properties authDiagnosticsProperties(const QString& reason, const QString& failureStage,
                                                      const QString& surface,
                                                      const std::optional<AuthSession>& session,
                                                      std::optional<qint64> statusCode, Instant now) {
    AuthDiagnostics::Properties p;
    p.insert(QStringLiteral("reason"), reason);
    p.insert(QStringLiteral("failure_stage"), failureStage);
    p.insert(QStringLiteral("surface"), surface);
    p.insert(QStringLiteral("had_session"), session.has_value());
    if (statusCode) {
        p.insert(QStringLiteral("status_code"), *statusCode);
    }
    // Stays "unknown" without a session and also for a session whose refresh expiry is not known.
    // The key refresh_token_expires_at_known tells the two apart, as it is present only with a
    // session.
    QString bucket = QStringLiteral("unknown");
    if (session) {
        const qint64 s = wholeSecondsBetween(session->expiresAt, now);
        // Measured against the plain expiry, without the leeway that the token cache subtracts.
        p.insert(QStringLiteral("access_token_expired"), s < 1);
        p.insert(QStringLiteral("access_token_seconds_until_expiry"), s);
        p.insert(QStringLiteral("refresh_token_expires_at_known"), session->refreshExpiresAt.has_value());
        if (session->refreshExpiresAt) {
            const qint64 r = wholeSecondsBetween(*session->refreshExpiresAt, now);
            p.insert(QStringLiteral("refresh_token_seconds_until_expiry"), r);
            bucket = validityBucket(r);
        }
    }
    p.insert(QStringLiteral("refresh_token_validity_bucket"), bucket);
    return p;
}

bool isPostRefreshUnauthorized(const AuthDiagnostics::Properties& properties) {
    const QVariant stage = properties.value(QStringLiteral("failure_stage"));
    // The type is checked first because QVariant would also convert other types to text.
    return stage.typeId() == QMetaType::QString &&
           stage.toString() == QLatin1String(AuthDiagnostics::postRefreshUnauthorizedStage);
}

std::optional<QString> trimmedRefreshSessionID(const std::optional<AuthSession>& session) {
    if (!session || !session->refreshSessionId) {
        return std::nullopt;
    }
    QString id = text::trimmed(*session->refreshSessionId);
    if (id.isEmpty()) {
        return std::nullopt;
    }
    return id;
}

AuthDiagnostics::Properties addingRefreshSessionID(const AuthDiagnostics::Properties& properties,
                                                   const std::optional<AuthSession>& session) {
    AuthDiagnostics::Properties copy = properties;
    // Removed first, so an id already in the input cannot survive when the session has none.
    copy.remove(kRefreshSessionID);
    if (auto id = trimmedRefreshSessionID(session)) {
        copy.insert(kRefreshSessionID, *id);
    }
    return copy;
}

// Tags are drawn from the first map and the context from the second, so a value can appear in the
// context without becoming a tag.
ForcedSignOutScope forcedSignOutScope(const AuthDiagnostics::Properties& tagProperties,
                                      const AuthDiagnostics::Properties& contextProperties) {
    ForcedSignOutScope scope;
    scope.level = QStringLiteral("error");
    scope.fingerprint = {QStringLiteral("vesk"), QStringLiteral("auth_forced_sign_out")};
    scope.tags.append({QStringLiteral("issue_kind"), QStringLiteral("auth_forced_sign_out")});
    scope.tags.append({QStringLiteral("area"), QStringLiteral("auth")});
    // A missing key gives an invalid QVariant and is skipped, as is a value that is not text. The
    // key refresh_coordinator_scope is not set by authDiagnosticsProperties, so in a forced
    // sign-out report it can come only from the caller's extras.
    for (const char* key : {"reason", "failure_stage", "surface", "refresh_token_validity_bucket",
                            "refresh_coordinator_scope"}) {
        const QVariant value = tagProperties.value(QLatin1String(key));
        if (value.typeId() == QMetaType::QString) {
            scope.tags.append({QLatin1String(key), value.toString()});
        }
    }
    const QVariant status = tagProperties.value(QStringLiteral("status_code"));
    // Both integer widths are accepted because a QVariant keeps the type it was built from.
    if (status.typeId() == QMetaType::LongLong || status.typeId() == QMetaType::Int) {
        scope.tags.append({QStringLiteral("status_code"), text::integerText(status.toLongLong())});
    }
    scope.contextName = QStringLiteral("auth_forced_sign_out");
    scope.context = contextProperties;
    return scope;
}

QCoro::Task<void> reportForcedSignOut(QString reason, QString failureStage, QString surface,
                                      std::optional<AuthSession> session, std::optional<qint64> statusCode,
                                      AuthDiagnostics::Properties extraProperties) {
    AuthDiagnostics::Properties p =
        authDiagnosticsProperties(reason, failureStage, surface, session, statusCode, Instant::now());
    // Inserting replaces an existing key, so an extra failure_stage would also decide the stage
    // test below.
    for (auto it = extraProperties.cbegin(); it != extraProperties.cend(); ++it) {
        p.insert(it.key(), it.value());
    }
    // The analytics event never carries the refresh-session id; only the report's context does.
    p.remove(kRefreshSessionID);
    try {
        if (isPostRefreshUnauthorized(p)) {
            // The id goes into this copy only; p, without it, serves the tags and the analytics
            // event. The callback captures both maps by value and does not depend on this frame.
            const AuthDiagnostics::Properties context = addingRefreshSessionID(p, session);
            SentryClient::shared().captureMessage(
                QLatin1String(AuthDiagnostics::forcedSignOutMessage),
                [p, context](SentryScope& scope) { configureForcedSignOutScope(scope, p, context); });
        }
        // Accepted (queued) by the analytics service when this returns.
        AnalyticsService::shared().track(QStringLiteral("auth forced_sign_out"), p);
    } catch (...) {
        // Reporting must never stand in the way of the sign-out itself.
    }
    co_return;
}

void configureForcedSignOutScope(SentryScope& scope, const AuthDiagnostics::Properties& tagProperties,
                                 const AuthDiagnostics::Properties& contextProperties) {
    const ForcedSignOutScope settings = forcedSignOutScope(tagProperties, contextProperties);
    // The level is set from the enum, not from settings.level, so a change of level has to be made
    // in both places.
    scope.setLevel(SentryLevel::error);
    scope.setFingerprint(settings.fingerprint);
    for (const auto& [key, value] : settings.tags) {
        scope.setTag(key, value);
    }
    scope.setContext(settings.contextName, settings.context);
}

void addAuthBreadcrumb(const QString& category, const QString& message, SentryLevel level,
                       const AuthDiagnostics::Properties& data) {
    AuthDiagnostics::Properties copy = data;
    // Replaces an env entry the caller may have supplied; the caller's own map is untouched.
    copy.insert(QStringLiteral("env"), authlog::currentEnvironmentID());
    SentryClient::shared().addBreadcrumb(category, message, level, copy);
}

} // namespace vesk
