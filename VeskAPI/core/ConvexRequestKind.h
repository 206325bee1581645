#pragma once
// The kinds of backend call, with the text every log line and breadcrumb shows.

#include "platform/foundation/RawValue.h"

#include <QString>

#include <exception>

namespace vesk {

enum class ConvexRequestKind { query, mutation, action, stream };

QString rawValue(ConvexRequestKind kind);
template <> std::optional<ConvexRequestKind> fromRawValue<ConvexRequestKind>(const QString& raw);

// The outcome of the one shared recovery after an unauthorized answer.
struct UnauthorizedRecovery {
    enum class Case { noStoredSession, retry, refreshFailed, failed };
    Case kind = Case::noStoredSession;
    // failed only: the error the caller must report.
    std::exception_ptr error;

    static UnauthorizedRecovery noStoredSession() { return {Case::noStoredSession, nullptr}; }
    static UnauthorizedRecovery retry() { return {Case::retry, nullptr}; }
    static UnauthorizedRecovery refreshFailed() { return {Case::refreshFailed, nullptr}; }
    static UnauthorizedRecovery failed(std::exception_ptr error) { return {Case::failed, std::move(error)}; }
};

} // namespace vesk
