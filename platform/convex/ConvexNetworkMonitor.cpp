/*
 * Reduces the reachability reported by QNetworkInformation to one online flag. The flag is set
 * from the current reachability on construction, then follows each change and emits only when it
 * flips.
 */
#include "platform/convex/ConvexNetworkMonitor.h"

namespace vesk {

namespace {

class SystemNetworkMonitor final : public ConvexNetworkMonitor {
public:
    SystemNetworkMonitor() {
        // On either early return the flag stays true and no signal is ever emitted.
        if (!QNetworkInformation::loadDefaultBackend()) {
            return;
        }
        auto* info = QNetworkInformation::instance();
        if (!info) {
            return;
        }
        m_online = isOnlineReachability(info->reachability());
        connect(info, &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability reachability) {
                    const bool online = isOnlineReachability(reachability);
                    // The exchange stores the new state and yields the old one. Going from
                    // Disconnected to Local emits nothing, as both count as offline.
                    if (online != std::exchange(m_online, online)) {
                        Q_EMIT onlineChanged(online);
                    }
                });
    }

    bool isOnline() const override { return m_online; }

private:
    bool m_online = true;
};

} // namespace

bool isOnlineReachability(QNetworkInformation::Reachability reachability) {
    return reachability == QNetworkInformation::Reachability::Online ||
           reachability == QNetworkInformation::Reachability::Unknown;
}

std::shared_ptr<ConvexNetworkMonitor> systemNetworkMonitor() {
    return std::make_shared<SystemNetworkMonitor>();
}

} // namespace vesk
