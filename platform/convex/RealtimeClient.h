#pragma once
// The realtime backend client as the program sees it. ConvexClient is the real one; tests
// of the layers above use a fake written against this interface.
//
// Everything runs on the main thread. Results are plain JSON (ConvexValue::toSharedJson: int64
// as a whole number, bytes as base64 text), still in the server's message where it was plain
// already. Failures are ConvexClientError.

#include "platform/convex/AuthProvider.h"
#include "platform/convex/ConvexArguments.h"
#include "platform/convex/ConvexClientError.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/async/AsyncStream.h"

#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QMetaType>

namespace vesk {

enum class ConnectionState { connected, connecting };

struct AuthState {
    enum class Kind { unauthenticated, loading, authenticated };
    Kind kind = Kind::unauthenticated;
    AuthLoginResult session; // set only when authenticated

    static AuthState unauthenticated() { return {}; }
    static AuthState loading() { return {Kind::loading, nullptr}; }
    static AuthState authenticated(AuthLoginResult session) {
        return {Kind::authenticated, std::move(session)};
    }
    bool operator==(const AuthState&) const = default;
};

class RealtimeClient {
public:
    virtual ~RealtimeClient() = default;

    // Every result of the query, as the backend pushes it. The stream ends with the first
    // error (a ConvexClientError); stopping or dropping it removes the server subscription.
    // The subscription is opened before this returns.
    virtual AsyncStream<SharedJson> subscribe(const QString& path,
                                              const std::optional<ConvexArguments>& args) = 0;
    // The result once the backend has committed it and the subscriptions reflect it. Nothing
    // on the wire takes a mutation back: dropping the task only drops the wait. The mutation
    // still runs once (re-sent after a reconnect, de-duplicated by its request id), and the
    // client completes and frees it as usual.
    virtual QCoro::Task<SharedJson> mutation(const QString& path,
                                             const std::optional<ConvexArguments>& args) = 0;
    virtual QCoro::Task<SharedJson> action(const QString& path,
                                           const std::optional<ConvexArguments>& args) = 0;

    // Sign-in through the auth provider; done when the backend has accepted the token.
    virtual QCoro::Task<AuthLoginResult> login() = 0;
    // Sign-in from the provider's stored session: done once the client holds its token, which
    // goes to the backend now or on the next connection. Until the backend accepts it the auth
    // state is loading; a refused token is handled as any other (a fresh one, or signed out).
    virtual QCoro::Task<AuthLoginResult> loginFromCache() = 0;
    // Never fails.
    virtual QCoro::Task<void> logout() = 0;

    // Current value, and a stream that starts with it and then carries every change.
    virtual AuthState authState() const = 0;
    virtual AsyncStream<AuthState> authStates() = 0;
    virtual ConnectionState connectionState() const = 0;
    virtual AsyncStream<ConnectionState> connectionStates() = 0;
};

} // namespace vesk

Q_DECLARE_METATYPE(vesk::AuthState)
Q_DECLARE_METATYPE(vesk::ConnectionState)
