#pragma once
// Issue kinds of error reports, their messages and the grouping rule: a fingerprint of
// "vesk", the kind, then the parts.

#include <QString>
#include <QStringList>

namespace vesk::VeskSentryIssueKind {

inline const QString authForcedSignOut = QStringLiteral("auth_forced_sign_out");
inline const QString authForcedSignOutMessage = QStringLiteral("Unexpected auth forced sign-out");
inline const QString httpClientStatus500 = QStringLiteral("http_client_status_500");
inline const QString httpClientStatus500Message = QStringLiteral("HTTP Client Error with status code: 500");
inline const QString iOSAppHang = QStringLiteral("ios_app_hang");
inline const QString iOSAppHangNoInAppFrame = QStringLiteral("ios_app_hang_no_in_app_frame");
inline const QString appsFlyerIdentitySyncFailed = QStringLiteral("appsflyer_identity_sync_failed");
inline const QString appsFlyerIdentitySyncFailedMessage =
    QStringLiteral("AppsFlyer identity sync to backend failed");

inline QStringList fingerprint(const QString& kind, const QStringList& parts = {}) {
    return QStringList{QStringLiteral("vesk"), kind} + parts;
}

} // namespace vesk::VeskSentryIssueKind
