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
    bool attachStacktrace = true;
    // Only the user record set with setUser(); request headers, cookies and bodies are
    // never attached, whatever this says.
    bool sendDefaultPii = true;
    QString environment = QStringLiteral("production");
    double tracesSampleRate = 0.1;
    // Host suffixes whose failed requests (status >= 500 or no answer) become events.
    QStringList failedRequestTargets;
    std::chrono::milliseconds appHangTimeout{2000};
    // No such diagnostics on this platform; kept so the options read as configured.
    bool enableMetricKit = true;
    QStringList inAppIncludes;
    SentryBeforeSend beforeSend;
};

} // namespace vesk
