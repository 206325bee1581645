#include "tests/support/FakeRealtimeClient.h"

namespace vesk::test {

QCoro::Task<void> HeldStep::pass() {
    m_reached = true;
    co_await m_gate;
}

FakeRealtimeClient::FakeRealtimeClient() = default;

FakeRealtimeClient::~FakeRealtimeClient() {
    *m_alive = false;
    for (const auto& observer : m_authObservers) {
        observer.finish();
    }
    for (const auto& observer : m_connectionObservers) {
        observer.finish();
    }
}

void FakeRealtimeClient::scriptMutation(const QString& path, QJsonValue value) {
    m_answers[key(CallKind::mutation, path)].push_back({std::move(value), nullptr});
}

void FakeRealtimeClient::scriptAction(const QString& path, QJsonValue value) {
    m_answers[key(CallKind::action, path)].push_back({std::move(value), nullptr});
}

void FakeRealtimeClient::scriptSubscription(const QString& path, QList<Event> events) {
    m_subscriptionScripts[path].push_back(std::move(events));
}

void FakeRealtimeClient::scriptLoginFromCacheSuccess(AuthLoginResult session) {
    m_logins.push_back({std::move(session), nullptr});
}

std::shared_ptr<HeldStep> FakeRealtimeClient::holdNext(CallKind kind) {
    auto step = std::make_shared<HeldStep>();
    m_holds[int(kind)].push_back(step);
    return step;
}

void FakeRealtimeClient::setAuthState(AuthState state) {
    m_authState = std::move(state);
    m_authObservers.removeIf([](const auto& observer) { return observer.isTerminated(); });
    for (const auto& observer : m_authObservers) {
        observer.yield(m_authState);
    }
}

void FakeRealtimeClient::setConnectionState(ConnectionState state) {
    m_connectionState = state;
    m_connectionObservers.removeIf([](const auto& observer) { return observer.isTerminated(); });
    for (const auto& observer : m_connectionObservers) {
        observer.yield(state);
    }
}

int FakeRealtimeClient::callCount(CallKind kind) const {
    return int(std::count_if(m_calls.begin(), m_calls.end(), [&](const Call& c) { return c.kind == kind; }));
}

int FakeRealtimeClient::callCount(CallKind kind, const QString& path) const {
    return int(std::count_if(m_calls.begin(), m_calls.end(),
                             [&](const Call& c) { return c.kind == kind && c.path == path; }));
}

int FakeRealtimeClient::openAuthStateObservers() const {
    return int(std::count_if(m_authObservers.begin(), m_authObservers.end(),
                             [](const auto& observer) { return !observer.isTerminated(); }));
}

AsyncStream<SharedJson> FakeRealtimeClient::subscribe(const QString& path,
                                                      const std::optional<ConvexArguments>& args) {
    m_calls.append({CallKind::subscribe, path, args});
    auto [continuation, stream] = makeStream<SharedJson>();
    auto subscription = std::make_shared<Subscription>(Subscription{path, args, continuation, false});
    std::weak_ptr<Subscription> weak = subscription;
    continuation.onTermination([weak](StreamTermination reason) {
        if (auto s = weak.lock(); s && reason == StreamTermination::cancelled) {
            s->cancelled = true;
        }
    });
    m_subscriptions.append(subscription);
    auto script = m_subscriptionScripts.find(path);
    if (script != m_subscriptionScripts.end() && !script->empty()) {
        const QList<Event> events = script->front();
        script->pop_front();
        for (const Event& event : events) {
            if (event.value) {
                continuation.yield(*event.value);
            } else if (event.error) {
                continuation.finish(event.error);
                break;
            } else if (event.end) {
                continuation.finish();
                break;
            }
        }
    }
    return std::move(stream);
}

QCoro::Task<void> FakeRealtimeClient::passHold(CallKind kind) {
    auto holds = m_holds.find(int(kind));
    if (holds == m_holds.end() || holds->empty()) {
        co_return;
    }
    auto step = holds->front();
    holds->pop_front();
    co_await step->pass();
}

QCoro::Task<SharedJson> FakeRealtimeClient::answer(CallKind kind, QString path,
                                                   std::optional<ConvexArguments> args) {
    m_calls.append({kind, path, args});
    const auto alive = m_alive;
    co_await passHold(kind);
    if (!*alive) {
        throw ConvexClientError::internal(QStringLiteral("client destroyed"));
    }
    auto answers = m_answers.find(key(kind, path));
    if (answers == m_answers.end() || answers->empty()) {
        co_return QJsonValue(QJsonValue::Null);
    }
    Answer next = answers->front();
    answers->pop_front();
    if (next.error) {
        std::rethrow_exception(next.error);
    }
    co_return next.value;
}

QCoro::Task<SharedJson> FakeRealtimeClient::mutation(const QString& path,
                                                     const std::optional<ConvexArguments>& args) {
    return answer(CallKind::mutation, path, args);
}

QCoro::Task<SharedJson> FakeRealtimeClient::action(const QString& path,
                                                   const std::optional<ConvexArguments>& args) {
    return answer(CallKind::action, path, args);
}

QCoro::Task<AuthLoginResult> FakeRealtimeClient::login() {
    m_calls.append({CallKind::login, QString(), std::nullopt});
    auto session = std::make_shared<int>(0);
    setAuthState(AuthState::authenticated(session));
    co_return session;
}

QCoro::Task<AuthLoginResult> FakeRealtimeClient::loginFromCache() {
    m_calls.append({CallKind::loginFromCache, QString(), std::nullopt});
    const auto alive = m_alive;
    co_await passHold(CallKind::loginFromCache);
    if (!*alive) {
        throw ConvexClientError::internal(QStringLiteral("client destroyed"));
    }
    LoginAnswer next{std::make_shared<int>(0), nullptr};
    if (!m_logins.empty()) {
        next = m_logins.front();
        m_logins.pop_front();
    }
    if (next.error) {
        std::rethrow_exception(next.error);
    }
    setAuthState(AuthState::authenticated(next.session));
    co_return next.session;
}

QCoro::Task<void> FakeRealtimeClient::logout() {
    m_calls.append({CallKind::logout, QString(), std::nullopt});
    co_await passHold(CallKind::logout);
    setAuthState(AuthState::unauthenticated());
}

AsyncStream<AuthState> FakeRealtimeClient::authStates() {
    auto [continuation, stream] = makeStream<AuthState>();
    continuation.yield(m_authState);
    m_authObservers.append(continuation);
    return std::move(stream);
}

AsyncStream<ConnectionState> FakeRealtimeClient::connectionStates() {
    auto [continuation, stream] = makeStream<ConnectionState>();
    continuation.yield(m_connectionState);
    m_connectionObservers.append(continuation);
    return std::move(stream);
}

} // namespace vesk::test
