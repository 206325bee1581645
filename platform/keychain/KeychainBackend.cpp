#include "platform/keychain/KeychainBackend.h"

#include "platform/keychain/SecretServiceKeychain.h"

#include <mutex>

namespace vesk::keychain {

KeychainBackend::~KeychainBackend() = default;

namespace {
std::mutex backendMutex;
// Never destroyed: a keychain call on another thread may come while static objects go away
// (the back end then answers "not available"), and must not find its back end destroyed.
std::shared_ptr<KeychainBackend>& current() {
    static auto* const instance =
        new std::shared_ptr<KeychainBackend>(std::make_shared<SecretServiceKeychain>());
    return *instance;
}
} // namespace

KeychainBackend& backend() {
    std::lock_guard lock(backendMutex);
    return *current();
}

std::shared_ptr<KeychainBackend> setBackend(std::shared_ptr<KeychainBackend> replacement) {
    std::lock_guard lock(backendMutex);
    auto previous = current();
    current() = std::move(replacement);
    return previous;
}

} // namespace vesk::keychain
