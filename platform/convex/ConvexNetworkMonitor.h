#pragma once
// Whether the machine is online, as the realtime client needs it: a client waiting out a
// reconnect backoff connects at once when the network comes back. The system monitor reads
// QNetworkInformation; tests hand the client one they switch by hand.

#include <QNetworkInformation>
#include <QObject>

#include <memory>

namespace vesk {

class ConvexNetworkMonitor : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isOnline() const = 0;

Q_SIGNALS:
    // Only on a change of isOnline().
    void onlineChanged(bool online);
};

// Unknown counts as online: a machine whose state is not known must still try to connect.
bool isOnlineReachability(QNetworkInformation::Reachability reachability);

// QNetworkInformation's default backend; without one the machine always counts as online.
std::shared_ptr<ConvexNetworkMonitor> systemNetworkMonitor();

} // namespace vesk
