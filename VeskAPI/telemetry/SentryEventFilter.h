#pragma once
// The before-send filter of error reports: drops what only reports a cancellation, lost
// connectivity, a Photos 3301, an expired object-storage request, a failed request to a
// foreign host, a background or implausibly long hang, or ignored diagnostics; scrubs query
// strings and fragments from everything it keeps; groups hangs, the forced sign-out and
// server errors. Pure: it reads only the event and constants, on any thread.
//
// Sources by job: SentryEventFilter.cpp (drop rules, grouping, the filter itself),
// SentryHangClassification.cpp, SentryEventScrubbing.cpp.

#include "platform/sentry/SentryEvent.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk::SentryEventFilter {

struct FailedRequestHostSuffix {
    QString subdomainSuffix; // ".convex.example"
    QString apexHost;        // "convex.example"
};

struct AppHangClassification {
    QString issueKind;
    QString hangType;
    QString frame;
};

// The backend's client-domain and HTTP-actions suffixes, in this order.
QList<FailedRequestHostSuffix> failedRequestHostSuffixes();
// The suffixes' subdomain forms, then the object-storage bucket host.
QStringList failedRequestCaptureTargets();

std::optional<SentryEvent> filterEvent(SentryEvent event);

// The parts, for tests.
bool isAllowedFailedRequestHost(const QString& url);
bool isAppInBackground(const QJsonObject& appContext);
std::optional<bool> parseLooseBool(const QJsonValue& value);
std::optional<double> hangDurationSeconds(const QJsonObject& event);
AppHangClassification classifyAppHang(const QJsonObject& event);
std::optional<QString> inAppHangFrame(const QJsonObject& event);
bool isEntryPointFunction(const std::optional<QString>& name);
std::optional<QString> frameLabel(const std::optional<QString>& function,
                                  const std::optional<QString>& filename);
std::optional<QString> hangAgeBucket(const QJsonObject& event);
std::optional<QString> normalizedHTTPPath(const QString& url);
QString stripQueryAndFragment(const QString& text);
QJsonValue scrubValue(const QJsonValue& value, const std::optional<QString>& key);
SentryEvent scrubEvent(SentryEvent event);
bool hasCodeToken(const QString& text, int code);
std::optional<int> statusAfterMarker(const QString& text);

} // namespace vesk::SentryEventFilter
