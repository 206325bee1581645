/*
 * Stands in for a request client: it records each call, then answers it from a script kept per
 * path. Query, mutation and action share one coroutine, which waits for a gate or a turn of the
 * event loop and only then picks its answer. Streams are filled from their own script when they
 * are opened. The script, the gates and the records sit in one shared State, which running
 * coroutines keep alive even if the client is destroyed first.
 */
#include "tests/support/FakeConvexRequestClient.h"

#include "platform/foundation/async/Resume.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <stdexcept>

namespace vesk::test {

namespace {

// Always suspends, and resumes on the next turn of the event loop.
struct Later {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        // Posted rather than resumed here, so the caller gets its task back before the answer
        // arrives, and cannot come to depend on an immediate one.
        detail::postResume(detail::resumeContext(), handle);
    }
    void await_resume() const noexcept {}
};

// One scripted outcome, with either value or error set. answerCall looks at error first and reads
// value only when there is none, so an Answer with neither must not be stored.
struct Answer {
    std::optional<QJsonValue> value;
    std::exception_ptr error;
};

// With leaveOpen set, end is not used; otherwise a null end finishes the stream normally.
struct StreamScript {
    QList<QJsonValue> values;
    std::exception_ptr end;
    bool leaveOpen = false;
};

} // namespace

struct FakeConvexRequestClient::State {
    QList<Call> calls;
    QHash<QString, std::deque<Answer>> queued;
    QHash<QString, Answer> standing;
    QHash<QString, bool> holding;
    // Gates of waiting calls, oldest first. The gate stored here is a copy of the one its call
    // awaits, and resuming the copy frees the call.
    QHash<QString, std::deque<OneShot<void>>> held;
    QHash<QString, StreamScript> streams;
    QHash<QString, QList<AsyncStream<SharedJson>::Continuation>> feeds;
    bool authenticated = true;
    CachedLoginResult loginResult = CachedLoginResult::success(std::make_shared<int>(1));
    int logins = 0;
    int logouts = 0;

    // A queued answer is used up, while a standing one is copied and stays. A drained queue
    // remains in the map, hence the check for empty. ADD_FAILURE only marks the test as failed and
    // lets it run on, so an error is returned as well to end the call.
    Answer takeAnswer(const QString& path) {
        auto queue = queued.find(path);
        if (queue != queued.end() && !queue->empty()) {
            Answer answer = std::move(queue->front());
            queue->pop_front();
            return answer;
        }
        if (auto it = standing.constFind(path); it != standing.constEnd()) {
            return *it;
        }
        ADD_FAILURE() << "no scripted answer for " << path.toStdString();
        return Answer{std::nullopt, std::make_exception_ptr(std::runtime_error("no scripted answer"))};
    }
};

namespace {

using State = FakeConvexRequestClient::State;

// The parameters are taken by value because the coroutine outlives the call that started it. The
// hold is checked before the first wait, so stopHolding does not free a call that already has a
// gate; that takes a release.
QCoro::Task<SharedJson> answerCall(std::shared_ptr<State> state, QString path, CancellationToken token) {
    std::optional<OneShot<void>> gate;
    if (state->holding.value(path)) {
        gate.emplace();
        state->held[path].push_back(*gate);
    }
    if (gate) {
        co_await gate->wait(token);
    } else {
        co_await Later{};
    }
    // Checked before an answer is taken, so a cancelled call does not use up a queued reply meant
    // for the next one.
    token.throwIfCancelled();
    Answer answer = state->takeAnswer(path);
    if (answer.error) {
        std::rethrow_exception(answer.error);
    }
    co_return *std::move(answer.value);
}

} // namespace

FakeConvexRequestClient::FakeConvexRequestClient() : m_state(std::make_shared<State>()) {}

void FakeConvexRequestClient::setReply(const QString& path, QJsonValue value) {
    m_state->standing.insert(path, Answer{std::move(value), nullptr});
}
void FakeConvexRequestClient::setError(const QString& path, std::exception_ptr error) {
    m_state->standing.insert(path, Answer{std::nullopt, std::move(error)});
}
void FakeConvexRequestClient::enqueueReply(const QString& path, QJsonValue value) {
    m_state->queued[path].push_back(Answer{std::move(value), nullptr});
}
void FakeConvexRequestClient::enqueueError(const QString& path, std::exception_ptr error) {
    m_state->queued[path].push_back(Answer{std::nullopt, std::move(error)});
}

void FakeConvexRequestClient::hold(const QString& path) {
    m_state->holding.insert(path, true);
}
void FakeConvexRequestClient::stopHolding(const QString& path) {
    m_state->holding.remove(path);
}
bool FakeConvexRequestClient::releaseNext(const QString& path) {
    auto it = m_state->held.find(path);
    while (it != m_state->held.end() && !it->empty()) {
        OneShot<void> gate = it->front();
        it->pop_front();
        // A call that gave up waiting (cancelled) refuses; try the next one.
        if (gate.resume()) {
            return true;
        }
    }
    return false;
}
void FakeConvexRequestClient::releaseAll() {
    // Cleared first, so that a call made while the gates resume is not held and adds no gate to
    // the map being walked.
    m_state->holding.clear();
    for (auto& gates : m_state->held) {
        for (const auto& gate : std::exchange(gates, {})) {
            gate.resume();
        }
    }
}
int FakeConvexRequestClient::heldCount(const QString& path) const {
    const auto it = m_state->held.constFind(path);
    if (it == m_state->held.constEnd()) {
        return 0;
    }
    int count = 0;
    for (const auto& gate : *it) {
        // The gate of a cancelled call stays in the queue until a release pops it, so the queue's
        // size would count too many. With three gates, one of them cancelled, the result is 2.
        count += gate.isResumed() ? 0 : 1;
    }
    return count;
}

void FakeConvexRequestClient::scriptStream(const QString& path, QList<QJsonValue> values,
                                           std::exception_ptr end, bool leaveOpen) {
    m_state->streams.insert(path, StreamScript{std::move(values), std::move(end), leaveOpen});
}
QList<AsyncStream<SharedJson>::Continuation> FakeConvexRequestClient::streamFeeds(const QString& path) const {
    return m_state->feeds.value(path);
}

void FakeConvexRequestClient::setAuthenticated(bool authenticated) {
    m_state->authenticated = authenticated;
}
void FakeConvexRequestClient::setLoginResult(CachedLoginResult result) {
    m_state->loginResult = std::move(result);
}
int FakeConvexRequestClient::loginCount() const {
    return m_state->logins;
}
int FakeConvexRequestClient::logoutCount() const {
    return m_state->logouts;
}

QList<FakeConvexRequestClient::Call> FakeConvexRequestClient::calls() const {
    return m_state->calls;
}
QList<FakeConvexRequestClient::Call> FakeConvexRequestClient::calls(const QString& path) const {
    QList<Call> out;
    for (const Call& call : m_state->calls) {
        if (call.path == path) {
            out.append(call);
        }
    }
    return out;
}
int FakeConvexRequestClient::callCount(const QString& path) const {
    return static_cast<int>(calls(path).size());
}

QCoro::Task<bool> FakeConvexRequestClient::isAuthenticated() {
    co_return m_state->authenticated;
}

QCoro::Task<CachedLoginResult> FakeConvexRequestClient::loginFromCache() {
    // Keeps the state alive across the wait, after which this object may be gone. The attempt is
    // counted before the wait and the result is read after it, so a result set in between is the
    // one used.
    const auto state = m_state;
    ++state->logins;
    co_await Later{};
    // A failed login leaves the authenticated flag as it was.
    if (state->loginResult.succeeded()) {
        state->authenticated = true;
    }
    co_return CachedLoginResult(state->loginResult);
}

QCoro::Task<void> FakeConvexRequestClient::logout() {
    ++m_state->logouts;
    m_state->authenticated = false;
    co_return;
}

QCoro::Task<SharedJson> FakeConvexRequestClient::query(QString function, std::optional<ConvexArguments> args,
                                                       CancellationToken token) {
    // Recorded at once, before any wait, so a test sees held calls too. The record copies
    // function, so it has to come before the move below.
    m_state->calls.append(Call{ConvexRequestKind::query, function, std::move(args)});
    return answerCall(m_state, std::move(function), std::move(token));
}

QCoro::Task<SharedJson> FakeConvexRequestClient::mutation(QString function,
                                                          std::optional<ConvexArguments> args) {
    m_state->calls.append(Call{ConvexRequestKind::mutation, function, std::move(args)});
    return answerCall(m_state, std::move(function), {});
}

QCoro::Task<SharedJson> FakeConvexRequestClient::action(QString function,
                                                        std::optional<ConvexArguments> args) {
    m_state->calls.append(Call{ConvexRequestKind::action, function, std::move(args)});
    return answerCall(m_state, std::move(function), {});
}

AsyncStream<SharedJson> FakeConvexRequestClient::stream(QString function,
                                                        std::optional<ConvexArguments> args) {
    m_state->calls.append(Call{ConvexRequestKind::stream, function, std::move(args)});
    auto [feed, stream] = AsyncStream<SharedJson>::make();
    // A path without a script gives an empty one: the stream yields nothing and finishes without
    // an error.
    const StreamScript script = m_state->streams.value(function);
    for (const QJsonValue& value : script.values) {
        feed.yield(value);
    }
    if (script.leaveOpen) {
        // The stored feed is what lets the test yield to the stream, or finish it, later on.
        m_state->feeds[function].append(feed);
    } else {
        feed.finish(script.end);
    }
    // The move is needed: a structured binding is not moved implicitly on return.
    return std::move(stream);
}

} // namespace vesk::test
