#pragma once
// The property maps of the events that recur across the app, and the analytics view of any
// failure (a stable code, an HTTP status, the standard failure properties).
//
// Every builder returns a fresh map: an absent optional leaves its key out, a present text is
// written as given (also when empty), integers as qint64, booleans as bool, enumerations as
// their wire texts.

#include "VeskAPI/errors/VeskCreateFailurePresentation.h"
#include "VeskAPI/errors/VeskCreateFailureReason.h"
#include "VeskAPI/models/HelpDemoVideo.h"
#include "VeskAPI/models/RemmetSourceType.h"
#include "VeskAPI/telemetry/AnalyticsProperties.h"
#include "platform/foundation/Url.h"

#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <exception>
#include <optional>

namespace vesk {

class Error;
struct RemmetItem;

namespace VeskAnalyticsProperties {

QVariantMap veskReference(const QString& veskID, const std::optional<QString>& contentKind = std::nullopt,
                          const std::optional<QString>& source = std::nullopt,
                          std::optional<bool> isPublicShare = std::nullopt,
                          std::optional<VeskSeedKind> seedKind = std::nullopt);

// "source_type" is "unknown" without a source type; "channel" falls back to the source
// type's channel, and to "app" without either.
QVariantMap veskCreate(std::optional<RemmetSourceType> sourceType, VeskCreateFlow flow,
                       std::optional<VeskCreateChannel> channel = std::nullopt,
                       const std::optional<QString>& source = std::nullopt,
                       const std::optional<QString>& inputType = std::nullopt,
                       const std::optional<QString>& sourceHost = std::nullopt,
                       const std::optional<QString>& veskID = std::nullopt,
                       const std::optional<QUuid>& uploadID = std::nullopt,
                       std::optional<qint64> attempts = std::nullopt);

QVariantMap search(qint64 queryLength, qint64 resultCount, bool hasResults);

QVariantMap veskChat(const QString& veskID, const std::optional<QString>& threadID = std::nullopt,
                     std::optional<qint64> messageLength = std::nullopt,
                     std::optional<bool> threadCreated = std::nullopt);

// An empty push type is left out like an absent one.
QVariantMap pushOpen(const std::optional<QString>& veskID, bool hasDeepLink,
                     const std::optional<QString>& pushType = std::nullopt);

QVariantMap nearbyResults(qint64 resultCount, qint64 usedRadiusMeters);

QVariantMap failure(const std::optional<QString>& errorCode = std::nullopt,
                    const std::optional<QString>& failureStage = std::nullopt,
                    std::optional<qint64> statusCode = std::nullopt,
                    std::optional<bool> requiresSignIn = std::nullopt,
                    std::optional<bool> willRetry = std::nullopt);

// Unlike veskCreate, nothing is defaulted or derived: absent means no key.
QVariantMap veskCreateFailure(VeskCreateFailureReason reason, const VeskCreateFailureSurface& surface,
                              std::optional<VeskCreateFailurePrimaryAction> primaryAction = std::nullopt,
                              std::optional<RemmetSourceType> sourceType = std::nullopt,
                              std::optional<VeskCreateChannel> channel = std::nullopt,
                              const std::optional<QString>& source = std::nullopt,
                              const std::optional<QString>& inputType = std::nullopt,
                              const std::optional<QString>& sourceHost = std::nullopt,
                              std::optional<bool> savedToPhotos = std::nullopt);

// The host, trimmed and lower-cased; none without a URL or a host. Only the host is ever
// taken, so a link's path and query never reach an event.
std::optional<QString> sourceHost(const std::optional<Url>& url);
// None also when the text is no URL.
std::optional<QString> sourceHost(const std::optional<QString>& text);

QVariantMap shareReference(const RemmetItem& item, const std::optional<QString>& source = std::nullopt,
                           std::optional<bool> isPublicShare = std::nullopt);

} // namespace VeskAnalyticsProperties

// A stable code for a failure ("http_503", "timed_out", "missing_session" ...); none for an
// error no rule knows.
std::optional<QString> analyticsErrorCode(const Error& error);
std::optional<QString> analyticsErrorCode(const std::exception_ptr& error);

// The HTTP status a failure carries: a catalogue HTTP error's, else the backend payload's.
std::optional<qint64> analyticsStatusCode(const Error& error);
std::optional<qint64> analyticsStatusCode(const std::exception_ptr& error);

// "error_code" (the error's code, else fallbackCode), "failure_stage", "status_code", each
// only when it has a value.
QVariantMap analyticsFailureProperties(const Error& error,
                                       const std::optional<QString>& failureStage = std::nullopt,
                                       const std::optional<QString>& fallbackCode = std::nullopt);
QVariantMap analyticsFailureProperties(const std::exception_ptr& error,
                                       const std::optional<QString>& failureStage = std::nullopt,
                                       const std::optional<QString>& fallbackCode = std::nullopt);

} // namespace vesk
