#pragma once
// A realtime client for tests of the layers above it: scripted answers per function,
// scripted subscriptions, auth and connection states set by hand, a record of every call,
// and steps a test can hold and release to make races deterministic.
//
//   auto fake = std::make_shared<vesk::test::FakeRealtimeClient>();
//   fake->scriptMutation("mutations/x:x", QJsonValue(1.0));
//   fake->scriptSubscription("queries/a:a", {Event::value(v1), Event::error(e)});
//   auto gate = fake->holdNextLoginFromCache();   // the next cached login waits ...
//   gate->release();                              // ... until here
//
// Unscripted calls answer null (mutation/action), open a subscription that stays open
// (subscribe; the test can yield into it), and succeed (cached login). A successful login
// makes the auth state authenticated; logout makes it unauthenticated.

#include "platform/convex/ConvexClientError.h"
#include "platform/convex/RealtimeClient.h"
#include "platform/foundation/async/OneShot.h"

#include <QHash>
#include <QList>

#include <deque>
#include <memory>
#include <optional>

namespace vesk::test {

// A point where a fake call stops until the test releases it.
class HeldStep {
public:
    // The call has arrived and is waiting.
    bool reached() const { return m_reached; }
    void release() { m_gate.resume(); }
    bool isReleased() const { return m_gate.isResumed(); }

    QCoro::Task<void> pass();

private:
    bool m_reached = false;
    OneShot<void> m_gate;
};

class FakeRealtimeClient final : public RealtimeClient {
public:
    enum class CallKind { subscribe, mutation, action, login, loginFromCache, logout };

    struct Call {
        CallKind kind;
        QString path;
        std::optional<ConvexArguments> args;
    };

    // One scripted event of a subscription, delivered when the subscription opens.
    struct Event {
        std::optional<QJsonValue> value;
        std::exception_ptr error;
        bool end = false;

        static Event valueOf(QJsonValue v) { return {std::move(v), nullptr, false}; }
        template <typename E> static Event errorOf(E e) {
            return {std::nullopt, std::make_exception_ptr(std::move(e)), false};
        }
        static Event finished() { return {std::nullopt, nullptr, true}; }
    };

    // An open (or ended) subscription.
    struct Subscription {
        QString path;
        std::optional<ConvexArguments> args;
        AsyncStream<SharedJson>::Continuation continuation;
        bool cancelled = false; // the consumer stopped or dropped it

        bool yield(QJsonValue value) const { return continuation.yield(std::move(value)); }
        template <typename E> void fail(E error) const { continuation.finish(std::move(error)); }
        void finish() const { continuation.finish(); }
    };

    FakeRealtimeClient();
    ~FakeRealtimeClient() override;

    // Answers, used in order per path; the last one is not repeated (then null / open).
    void scriptMutation(const QString& path, QJsonValue value);
    void scriptAction(const QString& path, QJsonValue value);
    template <typename E> void scriptMutationError(const QString& path, E error) {
        m_answers[key(CallKind::mutation, path)].push_back(
            {QJsonValue(), std::make_exception_ptr(std::move(error))});
    }
    template <typename E> void scriptActionError(const QString& path, E error) {
        m_answers[key(CallKind::action, path)].push_back(
            {QJsonValue(), std::make_exception_ptr(std::move(error))});
    }
    // The events of the next subscription to path (one list per subscription, in order).
    void scriptSubscription(const QString& path, QList<Event> events);
    // The next cached logins' outcomes; without a script they succeed.
    void scriptLoginFromCacheSuccess(AuthLoginResult session = std::make_shared<int>(0));
    template <typename E> void scriptLoginFromCacheError(E error) {
        m_logins.push_back({nullptr, std::make_exception_ptr(std::move(error))});
    }

    // The next call of that kind waits at its start until the step is released.
    std::shared_ptr<HeldStep> holdNext(CallKind kind);
    std::shared_ptr<HeldStep> holdNextLoginFromCache() { return holdNext(CallKind::loginFromCache); }

    void setAuthState(AuthState state);
    void setConnectionState(ConnectionState state);

    const QList<Call>& calls() const { return m_calls; }
    int callCount(CallKind kind) const;
    int callCount(CallKind kind, const QString& path) const;
    const QList<std::shared_ptr<Subscription>>& subscriptions() const { return m_subscriptions; }
    int openAuthStateObservers() const;

    // RealtimeClient
    AsyncStream<SharedJson> subscribe(const QString& path,
                                      const std::optional<ConvexArguments>& args) override;
    QCoro::Task<SharedJson> mutation(const QString& path,
                                     const std::optional<ConvexArguments>& args) override;
    QCoro::Task<SharedJson> action(const QString& path, const std::optional<ConvexArguments>& args) override;
    QCoro::Task<AuthLoginResult> login() override;
    QCoro::Task<AuthLoginResult> loginFromCache() override;
    QCoro::Task<void> logout() override;
    AuthState authState() const override { return m_authState; }
    AsyncStream<AuthState> authStates() override;
    ConnectionState connectionState() const override { return m_connectionState; }
    AsyncStream<ConnectionState> connectionStates() override;

private:
    struct Answer {
        QJsonValue value;
        std::exception_ptr error;
    };
    struct LoginAnswer {
        AuthLoginResult session;
        std::exception_ptr error;
    };

    static QString key(CallKind kind, const QString& path) {
        return QString::number(int(kind)) + u'|' + path;
    }
    QCoro::Task<void> passHold(CallKind kind);
    QCoro::Task<SharedJson> answer(CallKind kind, QString path, std::optional<ConvexArguments> args);

    QHash<QString, std::deque<Answer>> m_answers;
    QHash<QString, std::deque<QList<Event>>> m_subscriptionScripts;
    std::deque<LoginAnswer> m_logins;
    QHash<int, std::deque<std::shared_ptr<HeldStep>>> m_holds;
    QList<Call> m_calls;
    QList<std::shared_ptr<Subscription>> m_subscriptions;
    AuthState m_authState;
    ConnectionState m_connectionState = ConnectionState::connecting;
    QList<AsyncStream<AuthState>::Continuation> m_authObservers;
    QList<AsyncStream<ConnectionState>::Continuation> m_connectionObservers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vesk::test
