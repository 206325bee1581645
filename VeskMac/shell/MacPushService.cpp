/*
 * Joins the notification layer, the feature flag and the program's callbacks. start connects
 * clicks and the permission request, then queues a first status refresh. A click passes through
 * didReceive to route, which picks a destination, and onRoute gets it on a later turn of the event
 * loop. Device tokens take the same deferred path to registerToken.
 */
#include "VeskMac/shell/MacPushService.h"

#include "VeskConstants/RemmetDeepLink.h"
#include "VeskConstants/RemmetLog.h"
#include "platform/foundation/Url.h"

#include <QPointer>
#include <QTimer>

namespace vesk {

const QString& MacPushService::registrationFlag() {
    static const QString flag = QStringLiteral("mac_push_registration");
    return flag;
}

MacPushService::MacPushService(DesktopNotifications& notifications, OutsideApp& outside,
                               std::function<std::optional<bool>()> flagValue,
                               std::function<void(MacAppAnalyticsEvent, const QVariantMap&)> track,
                               QObject* parent)
    : QObject(parent), m_notifications(notifications), m_outside(outside), m_flagValue(std::move(flagValue)),
      m_track(std::move(track)) {}

bool MacPushService::flagIsOn() const {
    // Both a missing function and an empty optional count as off, since an empty optional does not
    // equal true.
    return m_flagValue && m_flagValue() == true;
}

void MacPushService::setStatus(NotificationAuthorization status) {
    if (m_status != status) {
        m_status = status;
        Q_EMIT statusChanged();
    }
}

void MacPushService::start(std::function<QCoro::Task<void>(QString)> registerTokenFunction) {
    registerToken = std::move(registerTokenFunction);
    // The unique connection keeps a second start from routing each click twice.
    connect(&m_notifications, &DesktopNotifications::activated, this, &MacPushService::didReceive,
            Qt::UniqueConnection);
    // The closure captures the notification layer and not this service, so it stays usable after
    // the service is destroyed, but the notification layer must outlive it.
    DesktopNotifications* notifications = &m_notifications;
    m_outside.setNotificationPermissionRequest(
        [notifications]() -> QCoro::Task<bool> { co_return co_await notifications->requestAuthorization(); });
    QTimer::singleShot(0, this, [this] { refreshStatus(); });
}

QCoro::Task<void> MacPushService::refreshStatus() {
    setStatus(m_notifications.authorization());
    // Tests the status just stored, so registration is tried again on every refresh while
    // permission and flag both hold.
    if (m_status == NotificationAuthorization::authorized && flagIsOn()) {
        try {
            m_notifications.registerForRemoteNotifications();
        } catch (const Error& error) {
            RemmetLog::error(QStringLiteral("Remote notification registration failed: %1")
                                 .arg(error.localizedDescription()),
                             QStringLiteral("MacErrors"));
        }
    }
    co_return;
}

QCoro::Task<bool> MacPushService::requestPermission() {
    if (!flagIsOn()) {
        co_return false;
    }
    // The service can be destroyed while the user is deciding; the guard tells whether members may
    // still be touched after the await.
    QPointer<MacPushService> self(this);
    bool granted = false;
    try {
        granted = co_await m_outside.requestNotificationPermission();
    } catch (...) {
        // A request that throws counts as a refusal, and is tracked as one below.
        granted = false;
    }
    if (!self) {
        co_return granted;
    }
    if (m_track)
        m_track(MacAppAnalyticsEvent::notificationPermissionAnswered, {{QStringLiteral("granted"), granted}});
    // Brings the status up to date before the caller resumes, and registers if permission now
    // allows it.
    co_await refreshStatus();
    co_return granted;
}

void MacPushService::revokePermission() {
    m_notifications.deny();
    // Reads the status back after the refusal, so statusChanged fires only if it really moved.
    setStatus(m_notifications.authorization());
}

QString MacPushService::tokenText(const QByteArray& deviceToken) {
    // The bytes 0x0A 0xFF give "0aff"; leading zeros are kept.
    return QString::fromLatin1(deviceToken.toHex());
}

void MacPushService::didRegister(const QByteArray& deviceToken) {
    if (!flagIsOn()) {
        return;
    }
    const QString text = tokenText(deviceToken);
    QPointer<MacPushService> self(this);
    // The function is looked up when the timer fires, so one that start installs in the meantime
    // is the one called.
    QTimer::singleShot(0, this, [self, text] {
        if (self) {
            self->registerToken(text);
        }
    });
}

void MacPushService::didReceive(const QVariantMap& userInfo) {
    const auto found = route(userInfo);
    if (!found) {
        return;
    }
    QPointer<MacPushService> self(this);
    QTimer::singleShot(0, this, [self, found] {
        if (self) {
            self->onRoute(*found);
        }
    });
}

std::optional<NotificationRoute> MacPushService::route(const QVariantMap& userInfo) {
    const QVariant deeplink = userInfo.value(QStringLiteral("deeplink"));
    if (deeplink.typeId() == QMetaType::QString) {
        if (const auto url = Url::parse(deeplink.toString())) {
            // A recognised target is tried before the scheme, so such a link opens inside the
            // program and never reaches the browser case.
            if (const auto target = RemmetDeepLink::target(*url)) {
                using C = DeepLinkTarget::Case;
                switch (target->kind()) {
                case C::remmet:
                    return NotificationRoute::library(LibraryRoute::vesk(target->text().value_or(QString())));
                case C::list:
                    return NotificationRoute::library(LibraryRoute::list(target->text().value_or(QString())));
                case C::settingsReminders:
                    return NotificationRoute::settings(SettingsTab::notifications);
                case C::searchVesks:
                    // A search link that carries text opens the recents page, and one without text
                    // opens the search page.
                    return NotificationRoute::library(LibraryRoute::of(
                        target->text() ? LibraryRoute::Kind::recents : LibraryRoute::Kind::search));
                default:
                    return NotificationRoute::library(LibraryRoute::of(LibraryRoute::Kind::recents));
                }
            }
            const QString scheme = url->scheme().toLower();
            // A link with another scheme and no target falls through to the id below.
            if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
                return NotificationRoute::browser(QUrl(deeplink.toString()));
            }
        }
    }
    const QVariant id = userInfo.value(QStringLiteral("remmetId"));
    // Reached when the deep link is missing, not text, unparsable or leads nowhere. The id is used
    // as it came, without percent-decoding, and an empty one gives no route.
    if (id.typeId() == QMetaType::QString && !id.toString().isEmpty()) {
        return NotificationRoute::library(LibraryRoute::vesk(id.toString()));
    }
    return std::nullopt;
}

} // namespace vesk
