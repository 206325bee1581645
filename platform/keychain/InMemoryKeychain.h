#pragma once
#include "platform/keychain/KeychainBackend.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <mutex>

namespace vesk::keychain {

// A keychain in memory, with fault injection, for tests.
class InMemoryKeychain final : public KeychainBackend {
public:
    enum class Operation { write, read, remove };

    int write(const ItemKey& key, const QByteArray& data) override;
    ReadResult read(const ItemKey& key) override;
    int remove(const ItemKey& key) override;

    // Access groups the process is entitled to; others answer missingEntitlement.
    // With no group listed, every group is refused.
    void allowAccessGroup(const QString& group);
    // The next `count` calls of the operation answer `status` and change nothing.
    void failNext(Operation operation, int status, int count = 1);
    // Every call of the operation answers `status` until cleared with success.
    void failAlways(Operation operation, int status);
    // Makes a read of the key answer success with no bytes.
    void setNonDataResult(const ItemKey& key);

    std::optional<QByteArray> stored(const ItemKey& key) const;
    int itemCount() const;
    int callCount(Operation operation) const;

private:
    std::optional<int> injectedFault(Operation operation);

    mutable std::mutex m_mutex;
    QHash<QString, QByteArray> m_items;
    QSet<QString> m_nonData;
    QSet<QString> m_allowedGroups;
    QHash<int, QList<int>> m_nextFaults;
    QHash<int, int> m_alwaysFaults;
    QHash<int, int> m_calls;
};

} // namespace vesk::keychain
