#pragma once
// One refresh call to the auth server per (environment, user, refresh token) for the whole
// process: every other caller that needs the same refresh joins the call in flight and shares
// its result. A flight runs on by itself; a caller that stops waiting stops neither it nor
// the others. Main thread only.

#include "VeskAPI/auth/AuthDiagnostics.h"
#include "VeskAPI/auth/AuthSession.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/async/SingleFlight.h"

#include <QCoro/QCoroTask>
#include <QHashFunctions>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// The refresh succeeded but the stored session changed or went away meanwhile, so the result
// was dropped unsaved.
class AuthSessionRefreshError final : public Error {
public:
    enum class Case { staleSession };

    static AuthSessionRefreshError staleSession() { return AuthSessionRefreshError(); }
    Case kind() const { return Case::staleSession; }

    QString typeName() const override { return QStringLiteral("AuthSessionRefreshError"); }
    QString description() const override { return QStringLiteral("staleSession"); }
};

class RefreshCoordinator {
public:
    struct Key {
        QString environmentID;
        // None for refreshes asked for by refresh token alone; distinct from every user id.
        std::optional<QString> userID;
        QString refreshToken;

        friend bool operator==(const Key&, const Key&) = default;
    };
    using Operation = std::function<QCoro::Task<AuthSession>()>;

    static RefreshCoordinator& shared();

    // Joins the flight of key, or starts operation as a new one; breadcrumbs with properties.
    QCoro::Task<AuthSession> run(Key key, AuthDiagnostics::Properties properties, Operation operation);

private:
    SingleFlight<Key, AuthSession> m_flights;
};

size_t qHash(const RefreshCoordinator::Key& key, size_t seed = 0) noexcept;

} // namespace vesk
