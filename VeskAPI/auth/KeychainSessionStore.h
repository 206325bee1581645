#pragma once
// The session of the current environment, as JSON in one keychain item per environment
// (account = prefix + environment id, taken afresh for every operation). The keychain work of
// every store of the process runs under one FIFO lock, so a read-modify-write never
// interleaves with another write. Main thread only; the store must outlive its operations.
//
// Unlike a plain delete, clear() makes sure a removed session cannot come back: a failed
// delete is logged and retried once, and if the item still cannot be removed it is overwritten
// with empty bytes, which every read treats as no session.

#include "VeskAPI/auth/SessionPersisting.h"
#include "platform/foundation/async/AsyncMutex.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace vesk {

class KeychainSessionStore final : public SessionPersisting {
public:
    using EnvironmentID = std::function<QString()>;

    // environmentID defaults to the id of the current backend environment.
    KeychainSessionStore(QString service, QString accountPrefix, EnvironmentID environmentID = {});
    ~KeychainSessionStore() override;

    QCoro::Task<void> save(AuthSession session) override;
    QCoro::Task<std::optional<AuthSession>> load() override;
    QCoro::Task<void> clear() override;
    QCoro::Task<bool> clearIfCurrentSessionMatches(QString userID, QString refreshToken) override;
    QCoro::Task<std::optional<AuthSession>> updateSessionIfCurrent(QString userID,
                                                                   SessionUpdate update) override;
    AsyncStream<SessionUpdateEvent> sessionUpdates() override;

    const QString& service() const { return m_service; }
    const QString& accountPrefix() const { return m_accountPrefix; }

    // The one lock shared by every store of the process.
    static AsyncMutex& processLock();

private:
    using Listeners = QList<AsyncStream<SessionUpdateEvent>::Continuation>;

    QString account(const QString& environmentID) const { return m_accountPrefix + environmentID; }
    static void publish(Listeners& listeners, const SessionUpdateEvent& event);

    QString m_service;
    QString m_accountPrefix;
    EnvironmentID m_environmentID;
    // Shared with the calls in flight: what they read of the store after a suspension is
    // taken before the first one, since a call may outlive the store.
    std::shared_ptr<Listeners> m_updateContinuations = std::make_shared<Listeners>();
};

} // namespace vesk
