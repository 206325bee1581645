#pragma once
#include "platform/keychain/KeychainBackend.h"

namespace vesk::keychain {

// Items in the desktop's Secret Service through QtKeychain. The access group becomes a prefix
// of the service name ("<group>/<service>"); the Secret Service has no entitlements, so
// missingEntitlement never comes from here. QtKeychain's insecure fallback is always off: with no
// Secret Service a write fails and nothing is stored elsewhere. A call waits at most two minutes
// for the Secret Service; once the application object is being destroyed, every call in flight
// and every later one answers notAvailable at once, so quitting never waits on the keychain.
class SecretServiceKeychain final : public KeychainBackend {
public:
    int write(const ItemKey& key, const QByteArray& data) override;
    ReadResult read(const ItemKey& key) override;
    int remove(const ItemKey& key) override;

    // The one table from QtKeychain's errors to the keychain status codes.
    static int statusForJobError(int qkeychainError);
    static QString serviceName(const ItemKey& key);
};

} // namespace vesk::keychain
