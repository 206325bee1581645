#pragma once
// An unbounded stream of values from a producer to one consumer, the stand-in for
// AsyncStream / AsyncThrowingStream. makeStream<T>() gives both ends; they share one
// state, so each can live where it is needed.
//
//   auto [continuation, stream] = makeStream<int>();
//   continuation.onTermination([job](StreamTermination) { job.cancel(); });
//   for (;;) {
//       auto value = co_await stream.next(token);
//       if (!value) break;
//       ...
//   }
//
// (Await into a local, never inside an if/while condition: GCC 12 miscompiles a condition
// that awaits when its body awaits too. And QCoro 0.8 moves from any lvalue given to
// co_return, so return a copy of a member, never the member itself. GCC 12 may also destroy a
// temporary made inside a co_await expression, or a local of a block the coroutine returns
// from, twice: await named tasks and futures, and return after the block.)
//
// Termination happens once, for the first of: the producer finishes (with or without an
// error), the consumer cancels (cancel(), or a cancelled token in next()), or the
// consumer drops the stream. The onTermination callback then runs exactly once, on the
// thread that terminated the stream. Values buffered before a finish are still read;
// a finishing error is thrown once, after them. After a consumer-side termination the
// buffer is dropped and yield() answers false. When the last copy of the continuation is
// dropped without a finish, the stream finishes, so a consumer never waits forever.

#include "platform/foundation/async/Cancellation.h"
#include "platform/foundation/async/OneShot.h"

#include <QCoro/QCoroTask>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace vesk {

enum class StreamTermination { finished, cancelled };

namespace detail {

template <typename T> class StreamState {
public:
    // What a waiting consumer is handed: a value, or the end (with the error, if any).
    struct Delivery {
        std::optional<T> value;
        std::exception_ptr error;
    };

    bool yield(T value) {
        OneShot<Delivery> waiter;
        {
            std::lock_guard lock(m_mutex);
            if (m_finished || m_terminated) {
                return false;
            }
            if (!m_waiter) {
                m_buffer.push_back(std::move(value));
                return true;
            }
            waiter = std::move(*m_waiter);
            m_waiter.reset();
        }
        // Resumed outside the lock. A waiter that lost to its own cancellation refuses the
        // value (and leaves it untouched); it goes to the buffer unless the stream has ended.
        Delivery delivery{std::move(value), nullptr};
        if (waiter.resume(std::move(delivery))) {
            return true;
        }
        std::lock_guard lock(m_mutex);
        if (m_finished || m_terminated) {
            return false;
        }
        m_buffer.push_back(std::move(*delivery.value));
        return true;
    }

    void finish(std::exception_ptr error) {
        std::optional<OneShot<Delivery>> waiter;
        {
            std::lock_guard lock(m_mutex);
            if (m_finished || m_terminated) {
                return;
            }
            m_finished = true;
            m_error = std::move(error);
            if (m_waiter) {
                // A waiting consumer means the buffer is empty: hand it the end now.
                waiter = std::move(m_waiter);
                m_waiter.reset();
            }
        }
        if (waiter) {
            waiter->resume(Delivery{std::nullopt, takeError()});
        }
        terminate(StreamTermination::finished);
    }

    // The consumer stops (cancel, cancelled token, dropped stream).
    void cancel() {
        std::optional<OneShot<Delivery>> waiter;
        {
            std::lock_guard lock(m_mutex);
            m_buffer.clear();
            m_error = nullptr;
            waiter = std::move(m_waiter);
            m_waiter.reset();
            m_finished = true;
        }
        if (waiter) {
            waiter->resume(Delivery{});
        }
        terminate(StreamTermination::cancelled);
    }

    template <typename F> void setOnTermination(F callback) {
        std::optional<StreamTermination> already;
        {
            std::lock_guard lock(m_mutex);
            if (m_terminated) {
                already = m_reason;
            } else {
                m_onTermination = std::move(callback);
                return;
            }
        }
        // Set after the end: it still runs, once, now.
        callback(*already);
    }

    bool isTerminated() const {
        std::lock_guard lock(m_mutex);
        return m_terminated;
    }

    // Either what is ready now, or a one-shot to await.
    std::variant<Delivery, OneShot<Delivery>> poll() {
        std::lock_guard lock(m_mutex);
        if (!m_buffer.empty()) {
            Delivery delivery{std::move(m_buffer.front()), nullptr};
            m_buffer.pop_front();
            return delivery;
        }
        if (m_finished || m_terminated) {
            return Delivery{std::nullopt, std::exchange(m_error, nullptr)};
        }
        Q_ASSERT_X(!m_waiter, "vesk::AsyncStream", "next() awaited by two consumers at once");
        m_waiter.emplace();
        return *m_waiter;
    }

private:
    std::exception_ptr takeError() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_error, nullptr);
    }

    void terminate(StreamTermination reason) {
        std::function<void(StreamTermination)> callback;
        {
            std::lock_guard lock(m_mutex);
            if (m_terminated) {
                return;
            }
            m_terminated = true;
            m_reason = reason;
            callback = std::move(m_onTermination);
            m_onTermination = nullptr;
        }
        if (callback) {
            callback(reason);
        }
    }

    mutable std::mutex m_mutex;
    std::deque<T> m_buffer;
    bool m_finished = false;
    bool m_terminated = false;
    StreamTermination m_reason = StreamTermination::finished;
    std::exception_ptr m_error;
    std::optional<OneShot<Delivery>> m_waiter;
    std::function<void(StreamTermination)> m_onTermination;
};

// Finishes the stream when the last continuation copy is dropped.
template <typename T> struct StreamProducerLink {
    explicit StreamProducerLink(std::shared_ptr<StreamState<T>> s) : state(std::move(s)) {}
    StreamProducerLink(const StreamProducerLink&) = delete;
    StreamProducerLink& operator=(const StreamProducerLink&) = delete;
    ~StreamProducerLink() { state->finish(nullptr); }
    std::shared_ptr<StreamState<T>> state;
};

} // namespace detail

template <typename T> class AsyncStream {
    using State = detail::StreamState<T>;

public:
    // The producer's end. Copyable; usable from any thread.
    class Continuation {
    public:
        // An end that belongs to no stream: yield() answers false, the rest does nothing.
        Continuation() = default;

        // False when the stream has ended (finished, or the consumer stopped).
        bool yield(T value) const { return m_link && m_link->state->yield(std::move(value)); }
        void finish() const { finish(std::exception_ptr()); }
        void finish(std::exception_ptr error) const {
            if (m_link) {
                m_link->state->finish(std::move(error));
            }
        }
        template <typename E>
        requires std::is_base_of_v<std::exception, std::decay_t<E>>
        void finish(E&& error) const { finish(std::make_exception_ptr(std::forward<E>(error))); }

        // callback() or callback(StreamTermination); runs exactly once (at once when the
        // stream has already ended). Setting it again replaces a callback that has not run.
        template <typename F> void onTermination(F callback) const {
            if (!m_link) {
                return;
            }
            if constexpr (std::is_invocable_v<F&, StreamTermination>) {
                m_link->state->setOnTermination(std::function<void(StreamTermination)>(std::move(callback)));
            } else {
                m_link->state->setOnTermination(std::function<void(StreamTermination)>(
                    [callback = std::move(callback)](StreamTermination) mutable { callback(); }));
            }
        }

        bool isTerminated() const { return !m_link || m_link->state->isTerminated(); }

    private:
        friend class AsyncStream;
        explicit Continuation(std::shared_ptr<State> state)
            : m_link(std::make_shared<detail::StreamProducerLink<T>>(std::move(state))) {}
        std::shared_ptr<detail::StreamProducerLink<T>> m_link;
    };

    AsyncStream() = default;
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;
    AsyncStream(AsyncStream&& other) noexcept : m_state(std::exchange(other.m_state, nullptr)) {}
    AsyncStream& operator=(AsyncStream&& other) noexcept {
        if (this != &other) {
            drop();
            m_state = std::exchange(other.m_state, nullptr);
        }
        return *this;
    }
    // Dropping the stream is the consumer stopping.
    ~AsyncStream() { drop(); }

    // Both ends of a new stream.
    static std::pair<Continuation, AsyncStream> make() {
        auto state = std::make_shared<State>();
        return {Continuation(state), AsyncStream(state)};
    }

    // The next value; nullopt at the end. A finishing error is thrown once, after the
    // buffered values. A cancelled token stops the stream (termination "cancelled") and
    // answers nullopt, as a cancelled consumer's loop simply ends.
    QCoro::Task<std::optional<T>> next(CancellationToken token = {}) {
        return nextOf(m_state, std::move(token));
    }

    // The consumer stops: termination runs (if it has not), buffered values are dropped.
    void cancel() {
        if (m_state) {
            m_state->cancel();
        }
    }

    bool isTerminated() const { return !m_state || m_state->isTerminated(); }

private:
    explicit AsyncStream(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    void drop() {
        if (auto state = std::exchange(m_state, nullptr)) {
            state->cancel();
        }
    }

    // Static, with the state as a parameter: nothing here touches `this` after a suspension.
    static QCoro::Task<std::optional<T>> nextOf(std::shared_ptr<State> state, CancellationToken token) {
        Q_ASSERT_X(state, "vesk::AsyncStream", "next() on a moved-from stream");
        if (token.isCancelled()) {
            state->cancel();
            co_return std::nullopt;
        }
        auto ready = state->poll();
        typename State::Delivery delivery;
        if (auto* now = std::get_if<typename State::Delivery>(&ready)) {
            delivery = std::move(*now);
        } else {
            bool cancelled = false;
            try {
                delivery = co_await std::get<OneShot<typename State::Delivery>>(ready).wait(token);
            } catch (const CancellationError&) {
                cancelled = true;
            }
            if (cancelled) {
                state->cancel();
                co_return std::nullopt;
            }
        }
        if (delivery.error) {
            std::rethrow_exception(delivery.error);
        }
        co_return std::move(delivery.value);
    }

    std::shared_ptr<State> m_state;
};

template <typename T> std::pair<typename AsyncStream<T>::Continuation, AsyncStream<T>> makeStream() {
    return AsyncStream<T>::make();
}

} // namespace vesk
