#pragma once
// Generic-password items: bytes named by a service and an account, optionally in an access group.
// Operations are blocking and answer with the keychain's status codes; callers keep them off the
// main thread. The Secret Service back end runs its jobs on one keychain thread for the process.

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace vesk::keychain {

// The status codes callers interpret; every other failure maps to one of the rest.
namespace Status {
inline constexpr int success = 0;
inline constexpr int itemNotFound = -25300;
inline constexpr int missingEntitlement = -34018;
inline constexpr int notAvailable = -25291;      // no Secret Service reachable
inline constexpr int authFailed = -25293;        // access denied
inline constexpr int userCanceled = -128;        // the user refused access
inline constexpr int unimplemented = -4;         // not implemented on this platform
inline constexpr int internalComponent = -26276; // anything else, deletions that failed
} // namespace Status

struct ItemKey {
    QString service;
    QString account;
    // An access group scopes the item; empty means the process's own items.
    QString accessGroup;

    ItemKey withoutAccessGroup() const { return ItemKey{service, account, {}}; }
    bool operator==(const ItemKey&) const = default;
};

struct ReadResult {
    int status = Status::success;
    // Present when status is success and the item holds bytes.
    std::optional<QByteArray> data;
};

class KeychainBackend {
public:
    virtual ~KeychainBackend();

    // Writes the item, replacing any item with the same key in one step.
    virtual int write(const ItemKey& key, const QByteArray& data) = 0;
    virtual ReadResult read(const ItemKey& key) = 0;
    // Success or itemNotFound when there was nothing to delete.
    virtual int remove(const ItemKey& key) = 0;
};

// The process-wide back end: the Secret Service unless replaced (tests install an in-memory one).
KeychainBackend& backend();
// Replaces the process-wide back end; returns the previous one. Not thread-safe against
// concurrent keychain calls: install before any are made.
std::shared_ptr<KeychainBackend> setBackend(std::shared_ptr<KeychainBackend> replacement);

} // namespace vesk::keychain
