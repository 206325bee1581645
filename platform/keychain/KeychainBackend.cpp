#include "platform/keychain/KeychainBackend.h"

#include "platform/keychain/SecretServiceKeychain.h"

#include <mutex>

namespace vesk::keychain {

KeychainBackend::~KeychainBackend() = default;

namespace {
std::mutex backendMutex;
std::shared_ptr<KeychainBackend>& current() {
    static std::shared_ptr<KeychainBackend> instance = std::make_shared<SecretServiceKeychain>();
    return instance;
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
