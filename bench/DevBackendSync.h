#pragma once
// A sync client of the local development backend as the benchmarks open one: the socket's
// address and the first messages the program sends on it.

#include "tools/devbackend/lib/DevBackend.h"

#include <QString>
#include <QUrl>
#include <QWebSocket>

namespace vesk::bench {

// The backend's sync socket: its HTTP address as ws, at /api/sync.
QUrl syncUrl(const devbackend::DevBackend& backend);

// Connect, then Authenticate with the user's token, on a socket that has connected.
void sendConnectAndAuthenticate(QWebSocket& socket, const QString& token);

} // namespace vesk::bench
