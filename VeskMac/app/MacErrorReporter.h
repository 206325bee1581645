#pragma once
// The program's one way to report a failure worth a diagnosis: one error line in the log
// category "MacErrors" and, unless the failure is an expected network condition, a capture to
// error reporting tagged with the area, the error domain and the error code. Cancellations by
// the user are neither logged nor captured. Holds no mutable state.

#include "VeskAPI/telemetry/SentryBootstrap.h"
#include "VeskMac/capture/CaptureErrorReporting.h"
#include "VeskMac/shell/UpdateModel.h"
#include "VeskMac/signin/SessionModel.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <memory>

namespace vesk {

struct ErrorIdentity {
    QString domain;
    qint64 code = 0;

    // A vesk::Error's bridged domain and code; anything else is ("VeskMac.UnknownError", 0).
    static ErrorIdentity of(const std::exception_ptr& error);
    static ErrorIdentity of(const std::exception& error);

    friend bool operator==(const ErrorIdentity&, const ErrorIdentity&) = default;
};
size_t qHash(const ErrorIdentity& identity, size_t seed = 0);

// An error that names the identity it is reported under, instead of its own.
class ErrorIdentityProviding {
public:
    virtual ~ErrorIdentityProviding();
    virtual ErrorIdentity errorIdentity() const = 0;
};

// An error that wraps another; isExpected() walks the chain.
class UnderlyingErrorProviding {
public:
    virtual ~UnderlyingErrorProviding();
    virtual std::exception_ptr underlyingError() const = 0;
};

class MacErrorReporter {
public:
    enum class Area { signIn, save, accountDeletion, updates };
    static QString rawValue(Area area);
    static std::optional<Area> areaFromRawValue(const QString& raw);

    using Log = std::function<void(const QString& line)>;
    // The error to send (what report() hands on), level, tags and extras.
    using Capture = std::function<void(const std::exception& error, SentryBootstrap::DiagnosticsLevel level,
                                       const QMap<QString, QString>& tags, const QVariantMap& extras)>;

    // RemmetLog.error in "MacErrors" and SentryBootstrap::capture.
    MacErrorReporter();
    MacErrorReporter(Log log, Capture capture);

    static const QSet<ErrorIdentity>& ignoredIdentities();
    static const QSet<qint64>& transientURLErrorCodes();

    static bool isIgnored(const std::exception_ptr& error);
    static bool isExpected(const std::exception_ptr& error);

    void report(const std::exception_ptr& error, Area area, SentryBootstrap::DiagnosticsLevel level,
                const QVariantMap& context) const;
    void report(const std::exception_ptr& error, const QString& area, SentryBootstrap::DiagnosticsLevel level,
                const QVariantMap& context) const;

    // "key=value" pairs sorted by key, joined by single spaces.
    static QString renderContext(const QVariantMap& context);

    // The same reporter in the shapes the capture path, the session model and the update
    // model take.
    std::shared_ptr<CaptureErrorReporting> forCapture() const;
    SessionDependencies::ErrorReport forSession() const;
    UpdateFailureReporting forUpdates() const;

private:
    Log m_log;
    Capture m_capture;
};

} // namespace vesk
