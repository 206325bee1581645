#include "VeskMac/library/SignInPageRecovery.h"

#include "VeskConstants/RemmetLog.h"
#include "platform/foundation/async/Detached.h"

#include <QPointer>
#include <QTimer>

namespace vesk {

SignInPageRecovery::SignInPageRecovery(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {
    if (!m_services.schedule) {
        m_services.schedule = [this](std::chrono::milliseconds delay, std::function<void()> work) {
            QTimer::singleShot(delay, this, std::move(work));
        };
    }
}

QCoro::Task<void> SignInPageRecovery::handleSignInPageShown() {
    return recover(m_alive);
}

// Reads `this` only while alive holds: the owner may drop this object at a suspension.
QCoro::Task<void> SignInPageRecovery::recover(std::weak_ptr<bool> alive) {
    const Services services = m_services;
    const Instant now = services.now();
    if (m_lastReload && now - *m_lastReload > static_cast<double>(episodeWindow.count()))
        m_reloads = 0;

    const bool secondTry = m_reloads >= 1;
    if (m_reloads >= 2) {
        m_lastOutcome = Outcome::gaveUp;
        RemmetLog::error(
            QStringLiteral("The library page keeps showing its sign-in page; not reloading again"),
            RemmetLogCategory::MacLibrary);
        co_return;
    }
    // The second time in an episode the token itself may be what the page refuses.
    const std::optional<QString> token = co_await services.accessToken(secondTry);
    if (alive.expired())
        co_return;
    if (token) {
        ++m_reloads;
        m_lastReload = services.now();
        m_lastOutcome = secondTry ? Outcome::refreshedAndReloaded : Outcome::reloaded;
        services.reloadHome();
        co_return;
    }
    const bool stored = co_await services.hasStoredSession();
    if (alive.expired())
        co_return;
    if (!stored) {
        m_lastOutcome = Outcome::signedOut;
        co_await services.signOut();
        co_return;
    }
    // The session is kept (the store keeps it for a retry after a failed refresh).
    m_lastOutcome = Outcome::keptForRetry;
    if (m_retryScheduled)
        co_return;
    m_retryScheduled = true;
    QPointer<SignInPageRecovery> self(this);
    services.schedule(retryDelay, [self] {
        if (!self)
            return;
        self->m_retryScheduled = false;
        detached(QStringLiteral("SignInPageRecovery.retry"), self->handleSignInPageShown());
    });
}

} // namespace vesk
