#include "VeskAPI/auth/RefreshCoordinator.h"

namespace vesk {

size_t qHash(const RefreshCoordinator::Key& key, size_t seed) noexcept {
    return qHashMulti(seed, key.environmentID, key.userID.has_value(), key.userID.value_or(QString()),
                      key.refreshToken);
}

RefreshCoordinator& RefreshCoordinator::shared() {
    static RefreshCoordinator instance;
    return instance;
}

QCoro::Task<AuthSession> RefreshCoordinator::run(Key key, AuthDiagnostics::Properties properties,
                                                 Operation operation) {
    const bool joining = m_flights.contains(key);
    properties.insert(QStringLiteral("joined_in_flight"), joining);
    if (joining) {
        properties.insert(QStringLiteral("same_refresh"), true);
    }
    addAuthBreadcrumb(QStringLiteral("auth.refresh"),
                      joining ? QStringLiteral("Joining in-flight refresh.")
                              : QStringLiteral("Starting process-wide refresh."),
                      SentryLevel::info, properties);
    // The entry leaves the map by itself when its flight ends, and only if it is still the
    // entry of that flight.
    auto entry = m_flights.join(key, std::move(operation));
    auto waiting = entry.task.value();
    AuthSession session = co_await std::move(waiting);
    co_return session;
}

} // namespace vesk
