#pragma once
// What the error-reporting client starts with.

#include "platform/sentry/SentryEvent.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace vesk {

// Returns the event to send (possibly changed), or none to drop it. May run for several
// events at once; must not call back into the client.
using SentryBeforeSend = std::function<std::optional<SentryEvent>(SentryEvent)>;

struct SentryOptions {
    // "https://<public key>@<host>/<project id>"; empty or unreadable turns sending off.
    QString dsn;
    std::optional<QString> releaseName;
    std::optional<QString> dist;
    bool debug = false;
    // Messages and errors carry the capturing thread's stack ("threads"); hangs always carry
    // the main thread's.
    bool attachStacktrace = true;
    // Only the user record set with setUser(); request headers, cookies and bodies are
    // never attached, whatever this says.
    bool sendDefaultPii = true;
    QString environment = QStringLiteral("production");
    double tracesSampleRate = 0.1;
    // Host suffixes whose failed requests (status >= 500 or no answer) become events.
    QStringList failedRequestTargets;
    std::chrono::milliseconds appHangTimeout{2000};
    // Told on the watchdog's thread the moment a hang passes the timeout, once the main
    // thread's stack is taken; must not block.
    std::function<void()> onAppHangDetected;
    // No such diagnostics on this platform; kept so the options read as configured.
    bool enableMetricKit = true;
    // Module-name prefixes of the frames that are the product's own ("VeskAPI" takes
    // libVeskAPI.so). The running program's own module always counts.
    QStringList inAppIncludes;
    SentryBeforeSend beforeSend;
};

} // namespace vesk
