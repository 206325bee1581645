/*
 * Puts calls and streams through a connection that can be swapped while they are in use.
 * replaceClient raises the generation and closes readiness, installs what the factory builds,
 * signals the open streams, signs in when a saved session exists, and then reopens readiness.
 * Queries, mutations, actions and isAuthenticated go through readyConnection and so wait out a
 * swap, while loginFromCache and logout take the installed connection at once. A stream has a
 * driver task that listens on its signal channel and starts a new subscription task for a signal,
 * with successive subscriptions feeding one output.
 */
#include "VeskAPI/core/ConvexClientHolder.h"

#include "VeskAPI/core/LiveConvexRequestClient.h"
#include "VeskAPI/errors/ErrorText.h"
#include "VeskConstants/RemmetLog.h"
#include "platform/sentry/SentryClient.h"

#include <QList>
#include <QMetaObject>

#include <utility>

namespace vesk {

// These strings go into the log and the breadcrumb and are what fromRawValue accepts. The switch
// has no default, so a new reason needs its own case: falling through reaches Q_UNREACHABLE, which
// is undefined behaviour in a release build.
QString rawValue(ConvexClientReplacementReason reason) {
    switch (reason) {
    case ConvexClientReplacementReason::networkChange:
        return QStringLiteral("network_change");
    case ConvexClientReplacementReason::retry:
        return QStringLiteral("retry");
    }
    Q_UNREACHABLE();
    return {};
}

template <>
std::optional<ConvexClientReplacementReason> fromRawValue<ConvexClientReplacementReason>(const QString& raw) {
    // Parses by comparing with rawValue's own output, so the two directions cannot drift apart.
    // The match is exact: "retry" gives retry, while "Retry" or an empty string gives nullopt. A
    // new reason must be added to this list too, or it will not parse.
    for (auto reason : {ConvexClientReplacementReason::networkChange, ConvexClientReplacementReason::retry}) {
        if (rawValue(reason) == raw) {
            return reason;
        }
    }
    return std::nullopt;
}

ConvexClientConnection ConvexClientConnection::make(std::shared_ptr<RealtimeClient> client,
                                                    Url deploymentURL) {
    // This must come before the next statement, which moves client into the publisher; the request
    // client takes its share first.
    auto requestClient = std::make_shared<LiveConvexRequestClient>(client);
    ConnectionStatePublisher states = [client = std::move(client)] { return client->connectionStates(); };
    return ConvexClientConnection{std::move(requestClient), std::move(states), std::move(deploymentURL)};
}

namespace detail {

// The input and output of one holder stream's replacement signals. It keeps at most one
// pending signal: signals sent while the driver is busy merge into it, so a burst of
// replacements costs the stream at most one further restart.
class ReplacementSignalChannel {
public:
    void send() {
        std::optional<OneShot<bool>> waiter;
        {
            // The check for a waiter and the setting of m_pending share one lock with next(), so a
            // signal cannot slip between next() finding nothing pending and storing its waiter.
            std::lock_guard lock(m_mutex);
            if (m_terminated) {
                return;
            }
            if (!m_waiter) {
                // A flag, not a count: three sends while nobody waits leave one pending signal,
                // and next() then returns true once.
                m_pending = true;
                return;
            }
            waiter = std::exchange(m_waiter, std::nullopt);
        }
        // Resumed after the lock is released, because the woken code may call next() again and
        // m_mutex is not recursive.
        waiter->resume(true);
    }

    // True for a signal; false once the channel has ended (a cancelled token ends it).
    QCoro::Task<bool> next(CancellationToken token) {
        // There is room for one waiter only, so a channel must have a single consumer that
        // finishes one next() before calling another; drive() does exactly that.
        OneShot<bool> shot;
        {
            std::lock_guard lock(m_mutex);
            if (m_terminated) {
                co_return false;
            }
            if (m_pending) {
                m_pending = false;
                co_return true;
            }
            m_waiter = shot;
        }
        bool signalled = false;
        try {
            signalled = co_await shot.wait(token);
        } catch (const CancellationError&) {
            signalled = false;
        }
        // A cancelled wait ends the channel for good, so the termination handler runs and later
        // sends are dropped.
        if (!signalled) {
            terminate();
        }
        co_return signalled;
    }

    // The handler is only stored here, not run, even if the channel has already ended. It
    // therefore has to be set before the channel is handed to anyone who could terminate it, as
    // makeReplacementStream does.
    void onTermination(std::function<void()> handler) {
        std::lock_guard lock(m_mutex);
        m_onTermination = std::move(handler);
    }

    // Once; runs the termination handler outside the lock.
    void terminate() {
        std::function<void()> handler;
        {
            std::lock_guard lock(m_mutex);
            if (m_terminated) {
                return;
            }
            m_terminated = true;
            m_pending = false;
            m_waiter.reset();
            // Taking the handler out also frees what it captured once this call returns.
            handler = std::exchange(m_onTermination, nullptr);
        }
        if (handler) {
            handler();
        }
    }

private:
    std::mutex m_mutex;
    bool m_pending = false;
    bool m_terminated = false;
    std::optional<OneShot<bool>> m_waiter;
    std::function<void()> m_onTermination;
};

} // namespace detail

namespace {

constexpr auto releaseQueueLabel = "com.vesk.VeskAPI.ConvexClientHolder.release";

QString localizedText(const std::exception_ptr& error) {
    return visitError(error, [](const Error& e) { return e.localizedDescription(); });
}

} // namespace

std::shared_ptr<ConvexClientHolder> ConvexClientHolder::create(ConnectionFactory makeConnection,
                                                               SavedSessionProbe hasSavedSession) {
    // Generation 0 is built before the holder exists, so an exception from the factory leaves
    // nothing behind. State starts with isReady true, which lets calls through without waiting.
    ConvexClientConnection initial = makeConnection(0);
    auto holder = std::make_shared<ConvexClientHolder>(PrivateTag{}, std::move(makeConnection),
                                                       std::move(hasSavedSession), initial);
    // Needs the shared pointer: the state handler holds the holder weakly.
    holder->observeConnectionState(initial, 0);
    return holder;
}

// Public only because make_shared needs to reach it; the private tag keeps construction inside
// create(), which also starts the state observation that a constructor could not.
ConvexClientHolder::ConvexClientHolder(PrivateTag, ConnectionFactory makeConnection,
                                       SavedSessionProbe hasSavedSession, ConvexClientConnection initial)
    : m_state(std::move(initial)), m_makeConnection(std::move(makeConnection)),
      m_hasSavedSession(std::move(hasSavedSession)), m_releaseQueue(std::make_unique<QObject>()) {
    m_releaseQueue->setObjectName(QString::fromLatin1(releaseQueueLabel));
}

// The current connection goes directly, not through the release queue; releases still
// queued run now, as the queue object goes.
ConvexClientHolder::~ConvexClientHolder() = default;

// One lock makes the four fields a consistent set. While a replacement is still building its
// connection, the generation is already the new one but the URL is still that of the connection
// being replaced.
ConvexClientHolderSnapshot ConvexClientHolder::snapshot() const {
    std::lock_guard lock(m_mutex);
    return ConvexClientHolderSnapshot{m_state.generation, m_state.hasConnected, m_state.lastReplacementReason,
                                      m_state.connection.deploymentURL};
}

int ConvexClientHolder::readinessWaiterCount() const {
    std::lock_guard lock(m_mutex);
    return int(m_state.readinessWaiters.size());
}

int ConvexClientHolder::replacementObserverCount() const {
    std::lock_guard lock(m_mutex);
    return int(m_state.replacementObservers.size());
}

// Returns a copy, so the caller can keep using the connection across a suspension even if a
// replacement swaps it out meanwhile.
ConvexClientConnection ConvexClientHolder::currentConnection() const {
    std::lock_guard lock(m_mutex);
    return m_state.connection;
}

void ConvexClientHolder::observeConnectionState(const ConvexClientConnection& connection, qint64 generation) {
    // Subscribed before the lock is taken: a state delivered at once is handled like any other.
    std::weak_ptr<ConvexClientHolder> weak = weak_from_this();
    // The task captures the holder weakly because the holder owns the task; a strong capture would
    // keep both alive for as long as the states keep coming.
    TaskHandle observation = TaskHandle::start([weak, generation, publisher = connection.webSocketStates](
                                                   CancellationToken token) -> QCoro::Task<void> {
        AsyncStream<ConnectionState> states = publisher();
        for (;;) {
            const std::optional<ConnectionState> state = co_await states.next(token);
            if (!state) {
                co_return;
            }
            // Other states are ignored, so hasConnected means "has been connected in this
            // generation" and stays true after a later drop.
            if (*state == ConnectionState::connected) {
                if (auto holder = weak.lock()) {
                    holder->markConnected(generation);
                }
            }
        }
    });
    TaskHandle dropped;
    {
        std::lock_guard lock(m_mutex);
        // A newer replacement may have started since the caller installed this connection. Storing
        // the handle then could overwrite the newer generation's observation, so it is dropped
        // instead.
        if (m_state.generation == generation) {
            dropped = std::exchange(m_state.webSocketObservation, std::move(observation));
        } else {
            dropped = std::move(observation);
        }
    }
    // dropped ends its subscription here, outside the lock.
}

void ConvexClientHolder::markConnected(qint64 generation) {
    std::lock_guard lock(m_mutex);
    // An observation of generation 1 may still deliver connected after generation 2 has begun; the
    // comparison keeps that from marking generation 2.
    if (m_state.generation == generation) {
        m_state.hasConnected = true;
    }
}

// Queued even if the caller is already on the queue object's thread, so the connection's
// destructors never run inside replaceClient.
void ConvexClientHolder::releaseConnection(ConvexClientConnection connection) {
    // The job only holds its copy; the copy goes when the job has run.
    QMetaObject::invokeMethod(
        m_releaseQueue.get(), [held = std::move(connection)] { Q_UNUSED(held); }, Qt::QueuedConnection);
}

QCoro::Task<void> ConvexClientHolder::replaceClient(ConvexClientReplacementReason reason) {
    const auto self = shared_from_this();
    qint64 generation = 0;
    {
        std::lock_guard lock(m_mutex);
        // Raising the generation and closing readiness under one lock makes new calls wait from
        // here on, and marks any replacement still under way as outdated.
        generation = ++m_state.generation;
        m_state.isReady = false;
        m_state.hasConnected = false;
        m_state.lastReplacementReason = reason;
    }

    // The old connection stays installed while the factory runs, so loginFromCache and logout
    // still reach it. Another replacement may start during this call.
    ConvexClientConnection next = m_makeConnection(generation);

    std::optional<ConvexClientConnection> previous;
    QList<ObserverInput> observers;
    TaskHandle oldObservation;
    {
        std::lock_guard lock(m_mutex);
        // If generation 1 is still building when generation 2 starts, generation 1 finds 2 here,
        // leaves previous empty and discards its own connection. Only the latest replacement
        // installs one.
        if (m_state.generation == generation) {
            previous = std::exchange(m_state.connection, next);
            oldObservation = std::move(m_state.webSocketObservation);
            // Copied so that the signals can be sent outside the lock. A stream registered after
            // this point needs no signal: readiness is closed, so its first subscription waits for
            // the new connection.
            observers = m_state.replacementObservers.values();
        }
    }
    oldObservation.reset();

    if (!previous) {
        // A later replacement has started: it decides readiness; this one leaves quietly.
        releaseConnection(std::move(next));
        co_return;
    }
    releaseConnection(*std::move(previous));
    observeConnectionState(next, generation);
    // Signalled before the sign-in, so streams drop their old subscriptions right away; the new
    // ones then wait in readyConnection until sign-in is over.
    for (const auto& observer : observers) {
        observer->send();
    }

    const QString reasonText = rawValue(reason);
    RemmetLog::info(QStringLiteral("Replaced the Convex client generation=%1 reason=%2.")
                        .arg(QString::number(generation), reasonText),
                    RemmetLogCategory::ConvexConnection);
    SentryClient::shared().addBreadcrumb(
        QStringLiteral("convex.connection"), QStringLiteral("client_replaced"), SentryLevel::info,
        {{QStringLiteral("generation"), generation}, {QStringLiteral("reason"), reasonText}});

    bool hasSession = false;
    try {
        hasSession = co_await m_hasSavedSession();
    } catch (...) {
        // The probe has no failure of its own; treat anything it throws as no session.
        hasSession = false;
    }
    if (hasSession) {
        std::exception_ptr failure;
        try {
            // Uses next directly. Going through readyConnection would wait for the readiness that
            // this very replacement has yet to grant, and the installed connection may by now
            // belong to a newer generation.
            const CachedLoginResult result = co_await next.requestClient->loginFromCache();
            failure = result.error;
        } catch (...) {
            failure = std::current_exception();
        }
        // A returned error and a thrown one end up in the same variable. Either is only logged,
        // and readiness opens regardless, so a failed sign-in cannot leave callers waiting.
        if (failure) {
            RemmetLog::error(
                QStringLiteral("Signing in the replacement Convex client failed generation=%1 error=%2")
                    .arg(QString::number(generation), localizedText(failure)),
                RemmetLogCategory::ConvexConnection);
        }
    }

    QList<OneShot<void>> waiters;
    {
        std::lock_guard lock(m_mutex);
        // Sign-in may have outlasted the start of another replacement. The waiters then stay
        // registered, and that later replacement resumes them.
        if (m_state.generation == generation) {
            m_state.isReady = true;
            waiters = m_state.readinessWaiters.values();
            m_state.readinessWaiters.clear();
        }
    }
    // The map was emptied under the lock, so cancelReadinessWaiter no longer finds these waiters
    // and each is resumed from one place only.
    for (const auto& waiter : waiters) {
        waiter.resume();
    }
}

QCoro::Task<ConvexClientConnection> ConvexClientHolder::readyConnection(CancellationToken token) {
    const auto self = shared_from_this();
    // Being resumed does not prove readiness. If generation 2 starts after generation 1 resumed
    // this waiter but before the check below, isReady is false again and the loop waits once more
    // under a new id.
    for (;;) {
        std::optional<ConvexClientConnection> ready;
        {
            std::lock_guard lock(m_mutex);
            if (m_state.isReady) {
                ready = m_state.connection;
            }
        }
        if (ready) {
            co_return *std::move(ready);
        }
        if (token.isCancelled()) {
            // No error of our own: the call proceeds on the current connection, ready or not.
            ConvexClientConnection current = currentConnection();
            co_return current;
        }
        co_await waitForReadiness(QUuid::createUuid(), token);
    }
}

QCoro::Task<void> ConvexClientHolder::waitForReadiness(QUuid waiter, CancellationToken token) {
    OneShot<void> handle;
    bool resumeNow = false;
    {
        std::lock_guard lock(m_mutex);
        // Readiness is checked under the lock that also covers the insertion. Otherwise a
        // replacement could empty the waiters between the two, and this one would sleep until the
        // next replacement.
        if (m_state.isReady || token.isCancelled()) {
            resumeNow = true;
        } else {
            m_state.readinessWaiters.insert(waiter, handle);
        }
    }
    if (resumeNow) {
        // The handle was never registered, so nobody else would resume it; resuming first lets the
        // wait below finish.
        handle.resume();
    }
    // The caller holds the holder for as long as this registration lives.
    const CancellationRegistration registration =
        token.onCancel([this, waiter] { cancelReadinessWaiter(waiter); });
    co_await handle;
}

// Removal from the map decides who resumes: whoever takes the entry out under the lock does it, so
// a cancellation racing with a replacement resumes the waiter once.
void ConvexClientHolder::cancelReadinessWaiter(const QUuid& waiter) {
    std::optional<OneShot<void>> removed;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_state.readinessWaiters.find(waiter);
        if (it != m_state.readinessWaiters.end()) {
            removed = it.value();
            m_state.readinessWaiters.erase(it);
        }
    }
    // One taken out by a replacement is that replacement's to resume.
    if (removed) {
        removed->resume();
    }
}

QCoro::Task<bool> ConvexClientHolder::isAuthenticated() {
    // Keeps the holder alive across the suspensions, since readyConnection works on its members.
    const auto self = shared_from_this();
    const ConvexClientConnection connection = co_await readyConnection({});
    const bool answer = co_await connection.requestClient->isAuthenticated();
    co_return answer;
}

QCoro::Task<CachedLoginResult> ConvexClientHolder::loginFromCache() {
    // Takes the connection without waiting for readiness; the local copy holds the request client
    // until the sign-in has finished, even if it is replaced meanwhile.
    const ConvexClientConnection connection = currentConnection();
    CachedLoginResult result = co_await connection.requestClient->loginFromCache();
    co_return result;
}

QCoro::Task<void> ConvexClientHolder::logout() {
    const ConvexClientConnection connection = currentConnection();
    co_await connection.requestClient->logout();
}

QCoro::Task<SharedJson> ConvexClientHolder::query(QString function, std::optional<ConvexArguments> args,
                                                  CancellationToken token) {
    const auto self = shared_from_this();
    // The token covers both the wait and the query itself, so after a cancelled wait the request
    // client still receives the cancelled token.
    const ConvexClientConnection connection = co_await readyConnection(token);
    SharedJson value = co_await connection.requestClient->query(function, args, token);
    co_return value;
}

QCoro::Task<SharedJson> ConvexClientHolder::mutation(QString function, std::optional<ConvexArguments> args) {
    const auto self = shared_from_this();
    // No token is offered to the caller, so this wait ends only when a replacement opens
    // readiness.
    const ConvexClientConnection connection = co_await readyConnection({});
    SharedJson value = co_await connection.requestClient->mutation(function, args);
    co_return value;
}

QCoro::Task<SharedJson> ConvexClientHolder::action(QString function, std::optional<ConvexArguments> args) {
    const auto self = shared_from_this();
    const ConvexClientConnection connection = co_await readyConnection({});
    SharedJson value = co_await connection.requestClient->action(function, args);
    co_return value;
}

std::shared_ptr<detail::ReplacementSignalChannel> ConvexClientHolder::makeReplacementStream() {
    auto channel = std::make_shared<detail::ReplacementSignalChannel>();
    const QUuid id = QUuid::createUuid();
    {
        std::lock_guard lock(m_mutex);
        m_state.replacementObservers.insert(id, channel);
    }
    std::weak_ptr<ConvexClientHolder> weak = weak_from_this();
    // Weak, because the holder's map owns the channel and the channel owns this handler; a strong
    // pointer would close a cycle.
    channel->onTermination([weak, id] {
        if (auto holder = weak.lock()) {
            holder->removeReplacementObserver(id);
        }
    });
    return channel;
}

void ConvexClientHolder::removeReplacementObserver(const QUuid& observer) {
    // Declared outside the lock scope so that the map's reference is dropped after unlocking. An
    // unknown id yields null and changes nothing.
    ObserverInput removed;
    {
        std::lock_guard lock(m_mutex);
        removed = m_state.replacementObservers.take(observer);
    }
}

AsyncStream<SharedJson> ConvexClientHolder::stream(QString function, std::optional<ConvexArguments> args) {
    auto ends = makeStream<SharedJson>();
    const AsyncStream<SharedJson>::Continuation output = ends.first;
    // Registered before the driver starts, so a replacement in between is kept as a pending signal
    // instead of being missed.
    auto replacements = makeReplacementStream();
    auto driver = std::make_shared<TaskHandle>(TaskHandle::start(
        [self = shared_from_this(), function, args, output, replacements](CancellationToken token) {
            return self->drive(function, args, output, replacements, token);
        }));
    // The driver holds the output; this callback holds the driver. The cycle ends with the
    // output, whichever way it ends, since the callback runs once and is then dropped.
    output.onTermination([driver] { driver->cancel(); });
    // The explicit move is needed because a member of a local pair is not moved implicitly on
    // return.
    return std::move(ends.second);
}

QCoro::Task<void> ConvexClientHolder::drive(QString function, std::optional<ConvexArguments> args,
                                            AsyncStream<SharedJson>::Continuation output,
                                            std::shared_ptr<detail::ReplacementSignalChannel> replacements,
                                            CancellationToken token) {
    const auto self = shared_from_this();
    // The first subscription starts without a signal. When it ends by itself it finishes the
    // output, whose callback cancels this driver; next() then returns false and the loop ends.
    TaskHandle generation = startGeneration(function, args, output);
    for (;;) {
        const bool signalled = co_await replacements->next(token);
        if (!signalled) {
            break;
        }
        // The old run is cancelled before the new one starts, since both write to the same output;
        // runGeneration checks its token before writing, so the old run cannot finish the stream
        // under the new one.
        generation.cancel();
        generation = startGeneration(function, args, output);
    }
    generation.cancel();
    replacements->terminate();
}

TaskHandle ConvexClientHolder::startGeneration(const QString& function,
                                               const std::optional<ConvexArguments>& args,
                                               const AsyncStream<SharedJson>::Continuation& output) {
    return TaskHandle::start([self = shared_from_this(), function, args, output](CancellationToken token) {
        return self->runGeneration(function, args, output, token);
    });
}

QCoro::Task<void> ConvexClientHolder::runGeneration(QString function, std::optional<ConvexArguments> args,
                                                    AsyncStream<SharedJson>::Continuation output,
                                                    CancellationToken token) {
    const auto self = shared_from_this();
    const ConvexClientConnection connection = co_await readyConnection(token);
    // A cancelled wait still returns a connection, so without this check an outdated run would
    // open a subscription.
    if (token.isCancelled()) {
        co_return;
    }
    AsyncStream<SharedJson> subscription = connection.requestClient->stream(function, args);
    for (;;) {
        std::optional<SharedJson> value;
        std::exception_ptr error;
        try {
            value = co_await subscription.next(token);
        } catch (...) {
            error = std::current_exception();
        }
        // Checked before the error and the end are looked at: a wait cut short by a replacement
        // may surface as either, and passing it on would end the consumer's stream.
        if (token.isCancelled()) {
            co_return;
        }
        if (error) {
            output.finish(error);
            co_return;
        }
        if (!value) {
            output.finish();
            co_return;
        }
        output.yield(*std::move(value));
    }
}

} // namespace vesk
