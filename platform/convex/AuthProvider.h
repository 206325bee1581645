#pragma once
// What the program supplies so the realtime client can sign in. The four operations, in order:
// interactive login, logout, login from cache, and reading the ID token out of a login result.
//
// The login result is opaque to the client: a shared pointer to whatever the program's
// provider returns (the program stores its session record there and casts it back with
// std::static_pointer_cast). The client hands it back unchanged in the authenticated state
// and as the result of login()/loginFromCache().
//
// The callback passed to login and loginFromCache is how the provider hands the client a
// fresh ID token later (after its own refresh); nullopt means the provider has signed out.
// The provider calls it on the main thread; the client may outlive or predecease it safely.

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

using AuthLoginResult = std::shared_ptr<void>;
using IdTokenCallback = std::function<void(std::optional<QString>)>;

class AuthProvider {
public:
    virtual ~AuthProvider() = default;

    // Interactive sign-in. Throws on failure or cancellation.
    virtual QCoro::Task<AuthLoginResult> login(IdTokenCallback onIdToken) = 0;
    virtual QCoro::Task<void> logout() = 0;
    // Sign-in from the stored session, refreshing it when the provider needs to. The client
    // also calls it when it needs a fresh token (a refused token, a scheduled refresh).
    virtual QCoro::Task<AuthLoginResult> loginFromCache(IdTokenCallback onIdToken) = 0;
    virtual QString extractIdToken(const AuthLoginResult& result) const = 0;
};

} // namespace vesk
