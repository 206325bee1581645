/*
 * Keeps items in a hash and can be told to fail. write(), read() and remove() take the same path
 * under one mutex: count the call and look for an injected fault, then check the access group, and
 * only then touch the items. The set-up and inspection methods share that mutex but pass neither
 * faults nor group checks, and are not counted.
 */
#include "platform/keychain/InMemoryKeychain.h"

namespace vesk::keychain {

namespace {
QString itemName(const ItemKey& key) {
    // The separator keeps group "a" with service "bc" apart from group "ab" with service "c".
    return key.accessGroup + u'\x1f' + key.service + u'\x1f' + key.account;
}
} // namespace

// The caller must hold m_mutex, which is not recursive. Calls are counted first, so callCount()
// includes the failed ones.
std::optional<int> InMemoryKeychain::injectedFault(Operation operation) {
    const int op = static_cast<int>(operation);
    m_calls[op] += 1;
    // A standing fault wins over queued ones, which stay queued until it is cleared.
    if (auto it = m_alwaysFaults.constFind(op); it != m_alwaysFaults.constEnd() && *it != Status::success) {
        return *it;
    }
    auto& queue = m_nextFaults[op];
    if (!queue.isEmpty()) {
        return queue.takeFirst();
    }
    return std::nullopt;
}

int InMemoryKeychain::write(const ItemKey& key, const QByteArray& data) {
    std::lock_guard lock(m_mutex);
    // Tests whether a fault is present, not its value: an injected success is returned too, with
    // nothing stored.
    if (auto fault = injectedFault(Operation::write)) {
        return *fault;
    }
    if (!key.accessGroup.isEmpty() && !m_allowedGroups.contains(key.accessGroup)) {
        return Status::missingEntitlement;
    }
    m_items.insert(itemName(key), data);
    m_nonData.remove(itemName(key));
    return Status::success;
}

ReadResult InMemoryKeychain::read(const ItemKey& key) {
    std::lock_guard lock(m_mutex);
    if (auto fault = injectedFault(Operation::read)) {
        return ReadResult{*fault, std::nullopt};
    }
    if (!key.accessGroup.isEmpty() && !m_allowedGroups.contains(key.accessGroup)) {
        return ReadResult{Status::missingEntitlement, std::nullopt};
    }
    const QString name = itemName(key);
    // Looked up before the items, so a marked key reads without bytes even when some are stored;
    // write() lifts the mark.
    if (m_nonData.contains(name)) {
        return ReadResult{Status::success, std::nullopt};
    }
    auto it = m_items.constFind(name);
    if (it == m_items.constEnd()) {
        return ReadResult{Status::itemNotFound, std::nullopt};
    }
    return ReadResult{Status::success, *it};
}

int InMemoryKeychain::remove(const ItemKey& key) {
    std::lock_guard lock(m_mutex);
    if (auto fault = injectedFault(Operation::remove)) {
        return *fault;
    }
    if (!key.accessGroup.isEmpty() && !m_allowedGroups.contains(key.accessGroup)) {
        return Status::missingEntitlement;
    }
    const QString name = itemName(key);
    const bool existed = m_items.remove(name) > 0 || m_nonData.remove(name);
    return existed ? Status::success : Status::itemNotFound;
}

void InMemoryKeychain::allowAccessGroup(const QString& group) {
    std::lock_guard lock(m_mutex);
    m_allowedGroups.insert(group);
}

void InMemoryKeychain::failNext(Operation operation, int status, int count) {
    std::lock_guard lock(m_mutex);
    // Adds to what is queued already: two of one status, then one of another, are answered in that
    // order.
    for (int i = 0; i < count; ++i) {
        m_nextFaults[static_cast<int>(operation)].append(status);
    }
}

void InMemoryKeychain::failAlways(Operation operation, int status) {
    std::lock_guard lock(m_mutex);
    m_alwaysFaults[static_cast<int>(operation)] = status;
}

void InMemoryKeychain::setNonDataResult(const ItemKey& key) {
    std::lock_guard lock(m_mutex);
    m_nonData.insert(itemName(key));
}

std::optional<QByteArray> InMemoryKeychain::stored(const ItemKey& key) const {
    std::lock_guard lock(m_mutex);
    auto it = m_items.constFind(itemName(key));
    if (it == m_items.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

int InMemoryKeychain::itemCount() const {
    std::lock_guard lock(m_mutex);
    // Keys that are only marked by setNonDataResult() do not count.
    return static_cast<int>(m_items.size());
}

int InMemoryKeychain::callCount(Operation operation) const {
    std::lock_guard lock(m_mutex);
    return m_calls.value(static_cast<int>(operation));
}

} // namespace vesk::keychain
