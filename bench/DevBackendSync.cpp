#include "bench/DevBackendSync.h"

namespace vesk::bench {

QUrl syncUrl(const devbackend::DevBackend& backend) {
    QString url = backend.url();
    url.replace(QStringLiteral("http://"), QStringLiteral("ws://"));
    return QUrl(url + QStringLiteral("/api/sync"));
}

void sendConnectAndAuthenticate(QWebSocket& socket, const QString& token) {
    // Written out rather than built, so that a connection costs the client no JSON work.
    socket.sendTextMessage(QStringLiteral(
        R"({"type":"Connect","sessionId":"bench","connectionCount":0,"lastCloseReason":"InitialConnect","clientTs":0})"));
    socket.sendTextMessage(
        QStringLiteral(R"({"type":"Authenticate","baseVersion":0,"tokenType":"User","value":"%1"})")
            .arg(token));
}

} // namespace vesk::bench
