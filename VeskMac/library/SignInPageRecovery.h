#pragma once
// What happens when the hosted page shows its own sign-in page. With a usable token the page
// merely lost its own session and the library's home reloads, once per episode; when the page
// is back on its sign-in page soon after, the token is refreshed once and the home reloaded
// once more, then reloading stops (logged) and nobody is signed out. Without a token the user
// is signed out only when no session is stored any more: a token lookup that failed for a
// moment (offline) keeps the session, and the lookup is tried again later. Main thread only.

#include "platform/foundation/Instant.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class SignInPageRecovery final : public QObject {
    Q_OBJECT

public:
    struct Services {
        // The session store's access token (forced refresh or not); none: no usable token.
        std::function<QCoro::Task<std::optional<QString>>(bool forceRefresh)> accessToken;
        // Whether a session is still stored.
        std::function<QCoro::Task<bool>()> hasStoredSession;
        std::function<QCoro::Task<void>()> signOut;
        // Selects Recents and loads the library's home.
        std::function<void()> reloadHome;
        // Runs the callback after the delay (a timer by default).
        std::function<void(std::chrono::milliseconds, std::function<void()>)> schedule;
        std::function<Instant()> now = &Instant::now;
    };

    // The page showing its sign-in page again within this time belongs to the same episode.
    static constexpr std::chrono::seconds episodeWindow{30};
    // How long a token lookup that came back empty waits before it is tried again.
    static constexpr std::chrono::seconds retryDelay{15};

    explicit SignInPageRecovery(Services services, QObject* parent = nullptr);

    // The library content's sign-in page callback.
    QCoro::Task<void> handleSignInPageShown();

    enum class Outcome { reloaded, refreshedAndReloaded, gaveUp, signedOut, keptForRetry };
    const std::optional<Outcome>& lastOutcome() const { return m_lastOutcome; }

private:
    QCoro::Task<void> recover(std::weak_ptr<bool> alive);

    Services m_services;
    // Reloads of the current episode and when the last one happened.
    int m_reloads = 0;
    std::optional<Instant> m_lastReload;
    bool m_retryScheduled = false;
    std::optional<Outcome> m_lastOutcome;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vesk
