#pragma once
// Cooperative cancellation, the stand-in for a task's cancellation state.
// A CancellationSource owns the flag; CancellationTokens observe it and can register
// callbacks that run once, on the cancelling thread, to wake whatever is awaited.

#include <functional>
#include <memory>
#include <stop_token>

namespace vesk {

class CancellationRegistration {
public:
    CancellationRegistration() = default;
    CancellationRegistration(CancellationRegistration&&) noexcept = default;
    CancellationRegistration& operator=(CancellationRegistration&&) noexcept = default;
    ~CancellationRegistration() = default;

    // Drops the callback; after this it never runs.
    void reset() { m_callback.reset(); }

private:
    friend class CancellationToken;
    using Callback = std::stop_callback<std::function<void()>>;
    std::unique_ptr<Callback> m_callback;
};

class CancellationToken {
public:
    // A token that is never cancelled.
    CancellationToken() = default;
    explicit CancellationToken(std::stop_token token) : m_token(std::move(token)) {}

    bool isCancelled() const { return m_token.stop_requested(); }
    bool canBeCancelled() const { return m_token.stop_possible(); }
    // Throws vesk::CancellationError when cancelled.
    void throwIfCancelled() const;

    // Runs fn once when cancellation is requested (at once, here, when it already was).
    // The callback is dropped with the returned registration.
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> fn) const;

    const std::stop_token& stopToken() const { return m_token; }

    // A token that never cancels, whatever the caller's state ("ignores cancellation").
    static CancellationToken none() { return {}; }

private:
    std::stop_token m_token;
};

class CancellationSource {
public:
    CancellationSource() = default;

    CancellationToken token() const { return CancellationToken(m_source.get_token()); }
    // Returns true the first time only.
    bool cancel() { return m_source.request_stop(); }
    bool isCancelled() const { return m_source.stop_requested(); }

private:
    std::stop_source m_source;
};

// A source that is also cancelled when `parent` is: for child work that can be
// cancelled on its own or with the task it belongs to.
class LinkedCancellationSource {
public:
    explicit LinkedCancellationSource(const CancellationToken& parent);
    LinkedCancellationSource(const LinkedCancellationSource&) = delete;
    LinkedCancellationSource& operator=(const LinkedCancellationSource&) = delete;

    CancellationToken token() const { return m_source.token(); }
    bool cancel() { return m_source.cancel(); }
    bool isCancelled() const { return m_source.isCancelled(); }

private:
    CancellationSource m_source;
    CancellationRegistration m_link;
};

} // namespace vesk
