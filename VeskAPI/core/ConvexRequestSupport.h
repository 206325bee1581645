#pragma once
// The small routines both pipelines and the catalogue share: the unauthorized test, the
// outcome log lines, the slow-call breadcrumb, log truncation and the argument helpers.

#include "VeskAPI/core/ConvexRequestKind.h"
#include "platform/convex/ConvexArguments.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <exception>
#include <optional>

namespace vesk {

class Clock;
class Error;

// The log category of every line of the pipelines.
QString convexRemmetClientLogCategory();

// First `limit` user-perceived characters followed by "...(truncated)" when longer.
QString truncatedForLog(const QString& text, qsizetype limit);
// Every URL in the text keeps scheme, host and path; a query or fragment becomes
// "?<redacted>" or "#<redacted>" (presigned URLs carry their signature there).
QString redactingURLQueries(const QString& text);
// An error description as log lines and breadcrumbs take it: URL queries redacted, then cut
// to 2000 characters.
QString errorTextForLog(const QString& description);

// A public error payload decides by its status alone (401); otherwise
// RemmetClientError missingSession and unauthorized count.
bool isConvexUnauthorizedError(const Error& error);
bool isConvexUnauthorizedError(const std::exception_ptr& error);

// "Convex request kind=<kind> function=<function>"
QString convexRequestLogPrefix(ConvexRequestKind kind, const QString& function);
void logConvexRequestSuccess(ConvexRequestKind kind, const QString& function);
// Info when the error counts as unauthorized, error level otherwise.
void logConvexRequestFailure(ConvexRequestKind kind, const QString& function,
                             const std::exception_ptr& error);

// The "convex.request" breadcrumb, for attempts of 500 ms or more (monotonic time).
void addSlowConvexRequestBreadcrumb(ConvexRequestKind kind, const QString& function,
                                    std::chrono::nanoseconds startedAt, bool succeeded, const Clock& clock);

// {"numItems": pageSize as a double} and "cursor" when given.
ConvexArguments paginationArguments(qint64 pageSize, const std::optional<QString>& cursor);
ConvexArguments numberMapArgument(const QHash<QString, double>& values);

// The backend's argument validator refused `field` as an extra field.
bool isExtraFieldValidationError(const Error& error, const QString& field);
bool isExtraFieldValidationError(const std::exception_ptr& error, const QString& field);

} // namespace vesk
