// Mutations and actions: one request each, answered by the server in order.

#include "platform/convex/ConvexClient.h"

#include "platform/foundation/async/OneShot.h"

namespace vesk {

// Returns the request's id, or 0 when it is refused. On refusal done has already run with the
// error before this returns, so a caller must be ready for a callback during the call.
quint64 ConvexClient::startRequest(RequestKind kind, const QString& path, ConvexValue args,
                                   std::function<void(std::optional<ConvexValue>, std::exception_ptr)> done) {
    // The encoded form is thrown away. The check has to happen here because send() quietly drops a
    // message that does not encode, and the caller would then wait for an answer that never comes.
    try {
        (void)args.toWire();
    } catch (const ConvexValueError& e) {
        done(std::nullopt, std::make_exception_ptr(ConvexClientError::internal(e.message())));
        return 0;
    }
    if (m_closedForGood) {
        done(std::nullopt,
             std::make_exception_ptr(ConvexClientError::internal(QStringLiteral("The client was closed"))));
        return 0;
    }
    const quint32 id = m_nextRequestId++;
    Request request{kind,  canonicalUdfPath(path), std::move(args), std::move(done),
                    false, std::nullopt,           std::nullopt};
    const bool open = isOpen();
    // A request made while the socket is down is kept with sent false and goes out from
    // onConnected. The flag matters later: a lost connection fails an action that was sent and
    // keeps one that was not.
    request.sent = open;
    auto& stored = m_requests.emplace(id, std::move(request)).first->second;
    if (open) {
        if (kind == RequestKind::mutation) {
            send(convex::Mutation{id, stored.path, stored.args});
        } else {
            send(convex::Action{id, stored.path, stored.args});
        }
    }
    return id;
}

QCoro::Task<ConvexValue> ConvexClient::mutationValue(const QString& path, ConvexValue args) {
    // Resumed from the event loop, never inside the message handling that completes it.
    OneShot<ConvexValue> pending;
    startRequest(RequestKind::mutation, path, std::move(args), [pending](auto value, auto error) {
        // done gets either a value or an error, so value is dereferenced only when error is null.
        // The copy of pending held here shares its state with the one awaited below.
        error ? pending.resumeThrowing(error) : pending.resume(std::move(*value));
    });
    co_return co_await pending;
}

QCoro::Task<ConvexValue> ConvexClient::actionValue(const QString& path, ConvexValue args) {
    // Resumed from the event loop, never inside the message handling that completes it.
    OneShot<ConvexValue> pending;
    startRequest(RequestKind::action, path, std::move(args), [pending](auto value, auto error) {
        error ? pending.resumeThrowing(error) : pending.resume(std::move(*value));
    });
    co_return co_await pending;
}

QCoro::Task<SharedJson> ConvexClient::mutation(const QString& path,
                                               const std::optional<ConvexArguments>& args) {
    const ConvexValue value = co_await mutationValue(path, toConvexArgs(args));
    co_return value.toSharedJson();
}

QCoro::Task<SharedJson> ConvexClient::action(const QString& path,
                                             const std::optional<ConvexArguments>& args) {
    const ConvexValue value = co_await actionValue(path, toConvexArgs(args));
    co_return value.toSharedJson();
}

} // namespace vesk
