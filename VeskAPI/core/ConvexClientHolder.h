#pragma once
// A request client that owns one realtime connection at a time and can swap it for a fresh
// one while its users keep calling it. Each swap opens a generation: the new connection is
// built by the creator's factory, the old one is let go later (never in the caller's call
// stack), the new one is signed in from the saved session when there is one, and only then
// are waiting calls let through. Streams opened here subscribe again on every generation, so
// their consumers see one continuous stream.
//
// One mutex guards all state, held only for a few field accesses: never across a
// suspension, nor while calling the factory, the probe or a request client, subscribing,
// resuming a waiter or signalling a stream. Every write that belongs to a generation first
// compares it with the current one, so overlapping replacements and late events of replaced
// connections never touch the current generation.

#include "VeskAPI/core/ConvexRequestClient.h"
#include "platform/convex/RealtimeClient.h"
#include "platform/foundation/RawValue.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/async/OneShot.h"
#include "platform/foundation/async/TaskHandle.h"

#include <QHash>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vesk {

enum class ConvexClientReplacementReason { networkChange, retry };

QString rawValue(ConvexClientReplacementReason reason);
template <>
std::optional<ConvexClientReplacementReason> fromRawValue<ConvexClientReplacementReason>(const QString& raw);

// Opens a subscription to a connection's states (connected or connecting); never fails.
// Dropping the stream ends the subscription.
using ConnectionStatePublisher = std::function<AsyncStream<ConnectionState>()>;

// One generation's connection. Copies share the request client and the publisher; the last
// copy to go releases them, and with them the realtime client.
struct ConvexClientConnection {
    std::shared_ptr<ConvexRequestClient> requestClient;
    ConnectionStatePublisher webSocketStates;
    Url deploymentURL;

    // A live request client over client; the publisher reads client's connection states.
    // Neither connects, signs in nor subscribes.
    static ConvexClientConnection make(std::shared_ptr<RealtimeClient> client, Url deploymentURL);
};

struct ConvexClientHolderSnapshot {
    qint64 generation = 0;
    bool hasConnected = false;
    std::optional<ConvexClientReplacementReason> lastReplacementReason;
    Url deploymentURL;

    friend bool operator==(const ConvexClientHolderSnapshot&, const ConvexClientHolderSnapshot&) = default;
};

namespace detail {
class ReplacementSignalChannel;
}

class ConvexClientHolder final : public ConvexRequestClient,
                                 public std::enable_shared_from_this<ConvexClientHolder> {
public:
    // Builds the connection of a generation; may be called from any thread.
    using ConnectionFactory = std::function<ConvexClientConnection(qint64 generation)>;
    // Whether a saved sign-in session exists.
    using SavedSessionProbe = std::function<QCoro::Task<bool>()>;

    // Builds generation 0 at once; it is ready without a sign-in. Held through a shared
    // pointer: waiting calls and streams keep the holder alive.
    static std::shared_ptr<ConvexClientHolder> create(ConnectionFactory makeConnection,
                                                      SavedSessionProbe hasSavedSession);
    ~ConvexClientHolder() override;

    ConvexClientHolderSnapshot snapshot() const;
    // Never fails; a failed sign-in of the new connection is logged and it becomes ready.
    QCoro::Task<void> replaceClient(ConvexClientReplacementReason reason);

    // Wait for a ready connection.
    QCoro::Task<bool> isAuthenticated() override;
    // Go to whichever connection is installed, ready or not.
    QCoro::Task<CachedLoginResult> loginFromCache() override;
    QCoro::Task<void> logout() override;
    // Wait for a ready connection; a cancelled token stops the wait and the call goes to the
    // current connection, ready or not.
    QCoro::Task<SharedJson> query(QString function, std::optional<ConvexArguments> args,
                                  CancellationToken token) override;
    QCoro::Task<SharedJson> mutation(QString function, std::optional<ConvexArguments> args) override;
    QCoro::Task<SharedJson> action(QString function, std::optional<ConvexArguments> args) override;
    // Returns at once; subscribes again after every replacement. Ends only with the current
    // generation's subscription (its end or its error).
    AsyncStream<SharedJson> stream(QString function, std::optional<ConvexArguments> args) override;

    // For tests: calls waiting for readiness, open holder streams.
    int readinessWaiterCount() const;
    int replacementObserverCount() const;

private:
    struct PrivateTag {};

public:
    ConvexClientHolder(PrivateTag, ConnectionFactory makeConnection, SavedSessionProbe hasSavedSession,
                       ConvexClientConnection initial);

private:
    using ObserverInput = std::shared_ptr<detail::ReplacementSignalChannel>;

    struct State {
        explicit State(ConvexClientConnection initial) : connection(std::move(initial)) {}
        qint64 generation = 0;
        ConvexClientConnection connection;
        bool isReady = true;
        bool hasConnected = false;
        std::optional<ConvexClientReplacementReason> lastReplacementReason;
        TaskHandle webSocketObservation;
        QHash<QUuid, OneShot<void>> readinessWaiters;
        QHash<QUuid, ObserverInput> replacementObservers;
    };

    ConvexClientConnection currentConnection() const;
    void observeConnectionState(const ConvexClientConnection& connection, qint64 generation);
    void markConnected(qint64 generation);
    void releaseConnection(ConvexClientConnection connection);
    QCoro::Task<ConvexClientConnection> readyConnection(CancellationToken token);
    QCoro::Task<void> waitForReadiness(QUuid waiter, CancellationToken token);
    void cancelReadinessWaiter(const QUuid& waiter);
    std::shared_ptr<detail::ReplacementSignalChannel> makeReplacementStream();
    void removeReplacementObserver(const QUuid& observer);
    QCoro::Task<void> drive(QString function, std::optional<ConvexArguments> args,
                            AsyncStream<SharedJson>::Continuation output,
                            std::shared_ptr<detail::ReplacementSignalChannel> replacements,
                            CancellationToken token);
    TaskHandle startGeneration(const QString& function, const std::optional<ConvexArguments>& args,
                               const AsyncStream<SharedJson>::Continuation& output);
    QCoro::Task<void> runGeneration(QString function, std::optional<ConvexArguments> args,
                                    AsyncStream<SharedJson>::Continuation output, CancellationToken token);

    mutable std::mutex m_mutex;
    State m_state;
    const ConnectionFactory m_makeConnection;
    const SavedSessionProbe m_hasSavedSession;
    // Replaced connections are dropped from here, later and in order, on the thread the
    // holder lives on: the realtime client is an object of that thread and must not be
    // destroyed on another one.
    std::unique_ptr<QObject> m_releaseQueue;
};

} // namespace vesk
