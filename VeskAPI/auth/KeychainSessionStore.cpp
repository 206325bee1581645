/*
 * Stores, reads, updates and deletes the signed-in session as JSON bytes in the keychain and tells
 * open streams about changes. Each storage operation first copies what it needs from the object,
 * takes the process lock, awaits the storage helpers, and logs and publishes after the lock is
 * released. The two conditional operations compare the stored session with the caller's
 * expectation under the same lock as the write or delete that follows. load() and both clears turn
 * storage errors into log lines, while save() and the conditional update let them reach the
 * caller.
 */
#include "VeskAPI/auth/KeychainSessionStore.h"

#include "VeskAPI/auth/AuthLogText.h"
#include "VeskAPI/auth/KeychainStore.h"
#include "VeskConstants/RemmetLog.h"

namespace vesk {

SessionPersisting::~SessionPersisting() = default;

namespace {

constexpr auto kCategory = RemmetLogCategory::AuthSessionStore;

// The keychain seam of the store: each call runs on the keychain queue.
namespace storage {

// Work items are named locals: GCC 12 destroys lambda temporaries inside a co_await twice.
QCoro::Task<std::optional<QByteArray>> read(QString service, QString account) {
    // The closure owns copies of both strings because it runs on another thread.
    auto work = [service, account] { return KeychainStore::read(service, account); };
    auto result = co_await KeychainStore::runOffMain(std::move(work));
    co_return result;
}

QCoro::Task<void> write(QByteArray data, QString service, QString account) {
    auto work = [data, service, account] { KeychainStore::save(data, service, account); };
    co_await KeychainStore::runOffMain(std::move(work));
}

// The failed status, or none when the item is gone.
QCoro::Task<std::optional<qint32>> remove(QString service, QString account) {
    // The return type is spelled out because the two returns, nullopt and a qint32, would not
    // deduce to one type.
    auto work = [service, account]() -> std::optional<qint32> {
        qint32 status = 0;
        if (KeychainStore::deleteReportingFailure(service, account, &status)) {
            return std::nullopt;
        }
        return status;
    };
    auto result = co_await KeychainStore::runOffMain(std::move(work));
    co_return result;
}

} // namespace storage

// Empty bytes are what a clear leaves when the item could not be deleted: no session.
std::optional<AuthSession> decodeStored(const std::optional<QByteArray>& bytes) {
    // The empty check must come before the JSON parser, which would otherwise be handed the
    // zero-length marker. Errors from parsing pass through to the caller.
    if (!bytes || bytes->isEmpty()) {
        return std::nullopt;
    }
    return AuthSession::fromJson(*bytes);
}

} // namespace

// An empty std::function counts as not given and is replaced by authlog::currentEnvironmentID. The
// argument is moved only in the branch that keeps it.
KeychainSessionStore::KeychainSessionStore(QString service, QString accountPrefix,
                                           EnvironmentID environmentID)
    : m_service(std::move(service)), m_accountPrefix(std::move(accountPrefix)),
      m_environmentID(environmentID ? std::move(environmentID)
                                    : EnvironmentID(&authlog::currentEnvironmentID)) {}

KeychainSessionStore::~KeychainSessionStore() {
    if (!m_updateContinuations) {
        return; // moved from
    }
    // Ends the streams still registered, so consumers waiting for another event are released
    // instead of waiting on a store that is gone.
    for (const auto& continuation : *m_updateContinuations) {
        continuation.finish();
    }
}

// The lock is tied neither to a service nor to an environment, so stores for different items wait
// for each other too. Code holding it here calls the storage helpers directly, not load() or
// clear(), which would ask for the lock again.
AsyncMutex& KeychainSessionStore::processLock() {
    static AsyncMutex lock;
    return lock;
}

// Delivers the event in registration order and rebuilds the list from the streams that accepted
// it. With three listeners of which the second refuses, the first and third remain.
void KeychainSessionStore::publish(Listeners& listeners, const SessionUpdateEvent& event) {
    Listeners open;
    open.reserve(listeners.size());
    for (const auto& continuation : listeners) {
        // A stream whose consumer has ended refuses the event and is forgotten.
        if (continuation.yield(event)) {
            open.append(continuation);
        }
    }
    listeners = std::move(open);
}

AsyncStream<SessionUpdateEvent> KeychainSessionStore::sessionUpdates() {
    auto [continuation, stream] = makeStream<SessionUpdateEvent>();
    m_updateContinuations->append(continuation);
    // The explicit move is needed because a structured binding is not moved implicitly on return.
    return std::move(stream);
}

// Writes first and announces afterwards: if the write throws, the error reaches the caller and
// neither the log line nor the saved event is produced.
QCoro::Task<void> KeychainSessionStore::save(AuthSession session) {
    // Asked once, before the first suspension, so the item name and the log line agree even if the
    // environment changes while the call waits.
    const QString env = m_environmentID();
    const QString service = m_service;
    const QString name = account(env);
    // Copying the shared pointer keeps the listener list alive if the store is destroyed during
    // the awaits below.
    const auto listeners = m_updateContinuations;
    {
        auto guard = co_await processLock().lock();
        co_await storage::write(session.toJson(), service, name);
    }
    // Token lengths are logged, never the tokens themselves, and the user id goes through
    // shortID().
    RemmetLog::info(QStringLiteral("Saved session; env=") + env + QStringLiteral(" expiresAt=") +
                        authlog::dateDescription(session.expiresAt) + QStringLiteral(" userId=") +
                        authlog::shortID(session.userId) + QStringLiteral(" accessTokenLength=") +
                        QString::number(session.accessToken.size()) + QStringLiteral(" refreshTokenLength=") +
                        QString::number(session.refreshToken.size()),
                    kCategory);
    // Comes last because the session is moved into the event here, after the log line has read it.
    publish(*listeners, SessionUpdateEvent::saved(std::move(session)));
}

QCoro::Task<std::optional<AuthSession>> KeychainSessionStore::load() {
    const QString env = m_environmentID();
    const QString service = m_service;
    const QString name = account(env);
    std::optional<QByteArray> bytes;
    // Holds a read error until the guard is gone, so logging does not lengthen the time under the
    // lock.
    std::exception_ptr failure;
    {
        auto guard = co_await processLock().lock();
        try {
            bytes = co_await storage::read(service, name);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        RemmetLog::error(QStringLiteral("Failed to load session: ") + localizedDescribe(failure), kCategory);
        co_return std::nullopt;
    }
    // Tested here rather than through decodeStored(), so that a missing session is logged as
    // information and a bad record as an error.
    if (!bytes || bytes->isEmpty()) {
        RemmetLog::info(QStringLiteral("No session in keychain (env=") + env + QStringLiteral(")."),
                        kCategory);
        co_return std::nullopt;
    }
    try {
        AuthSession session = AuthSession::fromJson(*bytes);
        RemmetLog::info(QStringLiteral("Loaded session from keychain (env=") + env + QStringLiteral(")."),
                        kCategory);
        co_return session;
    } catch (...) {
        // A record that cannot be decoded gives the caller none, but the item itself stays in the
        // keychain.
        RemmetLog::error(QStringLiteral("Failed to load session: ") +
                             localizedDescribe(std::current_exception()),
                         kCategory);
    }
    co_return std::nullopt;
}

QCoro::Task<void> KeychainSessionStore::clear() {
    const QString env = m_environmentID();
    const QString service = m_service;
    const QString name = account(env);
    const auto listeners = m_updateContinuations;
    // These carry the outcome out of the locked block. An empty firstFailure means the first
    // delete worked; a set retryFailure means the overwrite was attempted, and overwriteFailure
    // tells whether that failed as well.
    std::optional<qint32> firstFailure;
    std::optional<qint32> retryFailure;
    std::exception_ptr overwriteFailure;
    {
        auto guard = co_await processLock().lock();
        firstFailure = co_await storage::remove(service, name);
        if (firstFailure) {
            retryFailure = co_await storage::remove(service, name);
            if (retryFailure) {
                // Caught because clear() promises its callers not to throw, whereas
                // storage::write() passes on keychain errors.
                try {
                    co_await storage::write(QByteArray(), service, name);
                } catch (...) {
                    overwriteFailure = std::current_exception();
                }
            }
        }
    }
    if (firstFailure) {
        RemmetLog::error(
            QStringLiteral("Failed to clear session: ") +
                KeychainStore::KeychainError::unexpectedStatus(*firstFailure).localizedDescription(),
            kCategory);
    }
    if (retryFailure) {
        if (overwriteFailure) {
            RemmetLog::error(
                QStringLiteral("Failed to clear session after retry; overwriting it failed too: ") +
                    localizedDescribe(overwriteFailure),
                kCategory);
        } else {
            RemmetLog::error(
                QStringLiteral("Failed to clear session after retry; overwrote it with empty data."),
                kCategory);
        }
    }
    RemmetLog::info(QStringLiteral("Cleared session (env=") + env + QStringLiteral(")."), kCategory);
    publish(*listeners, SessionUpdateEvent::cleared());
}

// Reading, comparing and deleting happen under one lock, so a session saved by another call cannot
// slip in between and be deleted by mistake. If the caller passes refresh token A and a refresh
// has already stored B, nothing is touched and the answer is false.
QCoro::Task<bool> KeychainSessionStore::clearIfCurrentSessionMatches(QString userID, QString refreshToken) {
    const QString env = m_environmentID();
    const QString service = m_service;
    const QString name = account(env);
    const auto listeners = m_updateContinuations;
    bool cleared = false;
    std::exception_ptr failure;
    {
        auto guard = co_await processLock().lock();
        try {
            const auto stored = decodeStored(co_await storage::read(service, name));
            // Both values must match: the user id alone would also match a newer session of the
            // same user.
            if (stored && stored->userId == userID && stored->refreshToken == refreshToken) {
                // (GCC 12 miscompiles a co_await inside a condition whose body awaits too.)
                const auto firstRemoveFailed = co_await storage::remove(service, name);
                if (firstRemoveFailed) {
                    // Same rule as clear(): the condemned session must not survive.
                    const auto retryFailed = co_await storage::remove(service, name);
                    if (retryFailed) {
                        // If this throws, control jumps past the assignment below into the catch,
                        // so the call returns false and no cleared event is sent.
                        co_await storage::write(QByteArray(), service, name);
                    }
                }
                // Reached when the first delete, the retry or the overwrite succeeded.
                cleared = true;
            }
        } catch (...) {
            failure = std::current_exception();
            cleared = false;
        }
    }
    if (failure) {
        RemmetLog::error(QStringLiteral("Failed conditional session clear: ") + localizedDescribe(failure),
                         kCategory);
        co_return false;
    }
    if (cleared) {
        RemmetLog::info(QStringLiteral("Conditionally cleared matching session (env=") + env +
                            QStringLiteral(")."),
                        kCategory);
        publish(*listeners, SessionUpdateEvent::cleared());
    }
    co_return cleared;
}

// Applies a change to the stored session if it still belongs to the given user. Read, decode and
// write errors are not caught: they leave through the guard, which frees the lock, and reach the
// caller.
QCoro::Task<std::optional<AuthSession>> KeychainSessionStore::updateSessionIfCurrent(QString userID,
                                                                                     SessionUpdate update) {
    const QString env = m_environmentID();
    const QString service = m_service;
    const QString name = account(env);
    const auto listeners = m_updateContinuations;
    std::optional<AuthSession> result;
    bool didChange = false;
    {
        auto guard = co_await processLock().lock();
        const auto stored = decodeStored(co_await storage::read(service, name));
        if (stored && stored->userId == userID) {
            // The callback runs while the process lock is held and works on the session just read,
            // so changes made by earlier calls are kept. It should stay short, since other
            // keychain operations wait meanwhile.
            AuthSession updated = update(*stored);
            // An update that changes nothing skips the write and the event, but still returns the
            // stored session, so the caller can tell it from a user mismatch.
            if (updated == *stored) {
                result = *stored;
            } else {
                co_await storage::write(updated.toJson(), service, name);
                result = std::move(updated);
                didChange = true;
            }
        }
    }
    // Empty here means that no session was stored or that it belongs to another user.
    if (!result) {
        RemmetLog::info(QStringLiteral("Skipped session update; stored session is not for userId=") +
                            authlog::shortID(userID) + QStringLiteral(" (env=") + env + QStringLiteral(")."),
                        kCategory);
        co_return std::nullopt;
    }
    if (didChange) {
        RemmetLog::info(QStringLiteral("Updated stored session profile; env=") + env +
                            QStringLiteral(" userId=") + authlog::shortID(userID) + QStringLiteral("."),
                        kCategory);
        // The event gets a copy because the result is still to be returned.
        publish(*listeners, SessionUpdateEvent::saved(*result));
    }
    co_return result;
}

} // namespace vesk
