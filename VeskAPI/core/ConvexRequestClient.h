#pragma once
// The one seam through which every backend call leaves the process. The pipelines, the
// binder and the connection holder see nothing of the realtime client but this.
//
// Answers travel as JSON (as the realtime client read them: records decode from the message's
// own parsed text); the typed layer (decodeResponse) turns them into records, so a reply that
// does not decode fails the call like any other failure.

#include "platform/convex/AuthProvider.h"
#include "platform/convex/ConvexArguments.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/async/AsyncStream.h"
#include "platform/foundation/async/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QString>

#include <exception>
#include <optional>

namespace vesk {

// A cached sign-in's outcome: the session (opaque here, and discarded by this layer) or the
// error. Never thrown.
struct CachedLoginResult {
    AuthLoginResult session;
    std::exception_ptr error;

    bool succeeded() const { return !error; }
    static CachedLoginResult success(AuthLoginResult session) { return {std::move(session), nullptr}; }
    static CachedLoginResult failure(std::exception_ptr error) { return {nullptr, std::move(error)}; }
};

class ConvexRequestClient {
public:
    virtual ~ConvexRequestClient();

    // Never fails.
    virtual QCoro::Task<bool> isAuthenticated() = 0;
    virtual QCoro::Task<CachedLoginResult> loginFromCache() = 0;
    // Never fails.
    virtual QCoro::Task<void> logout() = 0;
    // The first result of the query. The token ends the wait with CancellationError.
    virtual QCoro::Task<SharedJson> query(QString function, std::optional<ConvexArguments> args,
                                          CancellationToken token) = 0;
    virtual QCoro::Task<SharedJson> mutation(QString function, std::optional<ConvexArguments> args) = 0;
    virtual QCoro::Task<SharedJson> action(QString function, std::optional<ConvexArguments> args) = 0;
    // Every result of the query; returns at once with the subscription opened. Ends with the
    // subscription's first error; dropping it cancels the subscription.
    virtual AsyncStream<SharedJson> stream(QString function, std::optional<ConvexArguments> args) = 0;
};

// Runs a decoder (a record decoder taking a JsonObjectReader, or a value decoder taking a
// JsonValueReader) on a backend answer; throws DecodingError.
template <class F> json::DecodedType<F> decodeResponse(const SharedJson& value, const F& decode) {
    const json::detail::PathNode root;
    return json::detail::invoke(decode, value.reader(&root));
}

} // namespace vesk
