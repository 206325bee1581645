#pragma once
// The application's door to error reporting. Starts the client once with the product's
// options and the before-send filter, keeps the scope in step with the backend environment
// and the user, and reports screens, tabs, hang context and startup phases. Every operation
// may be called from any thread; none throws.

#include "VeskAPI/telemetry/TelemetrySession.h"
#include "platform/sentry/SentryOptions.h"
#include "platform/sentry/SentryTypes.h"

#include <QMap>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

struct SentryActiveScreenStack {
    struct Entry {
        QUuid token;
        QString name;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    QList<Entry> entries;
};

// What the bootstrap remembers between calls: whether it started the client, the screens and
// context values last reported, and the activity probe. The program uses shared(); another
// state installed for a scope (a test's fresh one) takes its place while it lives.
class SentryBootstrapState {
public:
    SentryBootstrapState();
    ~SentryBootstrapState();
    SentryBootstrapState(const SentryBootstrapState&) = delete;
    SentryBootstrapState& operator=(const SentryBootstrapState&) = delete;

    // The program's own state, used while no other is installed.
    static SentryBootstrapState& shared();
    // The newest installed state still alive, else shared().
    static SentryBootstrapState& current();

    class Installation {
    public:
        explicit Installation(SentryBootstrapState& state);
        ~Installation();
        Installation(const Installation&) = delete;
        Installation& operator=(const Installation&) = delete;

    private:
        SentryBootstrapState* m_state;
    };

    // Defined and read by the bootstrap only.
    struct Values;
    Values& values() { return *m_values; }

private:
    std::unique_ptr<Values> m_values;
};

// Every operation works on SentryBootstrapState::current() and SentryClient::shared().
namespace SentryBootstrap {

enum class DiagnosticsLevel { debug, info, warning, error, fatal };
bool isErrorLike(DiagnosticsLevel level);
SentryLevel sentryLevel(DiagnosticsLevel level);

void startIfNeeded();
void setScopeTags(const QMap<QString, QString>& tags);
void capture(const std::exception& error);
void capture(const std::exception& error, DiagnosticsLevel level, const QMap<QString, QString>& tags = {},
             const QVariantMap& extras = {});
void addBreadcrumb(const QString& category, const QString& message, DiagnosticsLevel level,
                   const QVariantMap& data = {});
void applyUserContext(const QString& userId, const std::optional<QString>& email,
                      const std::optional<QString>& name, bool isAdmin);
void clearSessionContext();
QCoro::Task<void> restoreSessionContext(TelemetrySessionLoader loadSession);
void markActiveScreen(const QString& name, const QUuid& token);
void clearActiveScreen(const QUuid& token);
void markActiveTab(const QString& name);
void markHangContext(const QMap<QString, QString>& context, const std::optional<QString>& breadcrumbCategory);
void markStartupPhase(const QString& phase, const QVariantMap& data = {});
void reportAppsFlyerIdentitySyncFailure(const QString& userId, const QString& reason,
                                        const std::optional<QString>& detail);
void setAppHangTrackingActive(bool active);

QString recentsItemCountBucket(qint64 count);
QString recentsProcessingCountBucket(qint64 count);
QString detailContentCountBucket(qint64 count);

// Application activity: the desktop program reports whether it is active at start and when
// that changes; hang tracking is paused while inactive.
void setApplicationActiveProbe(std::function<bool()> isActive);
void applicationWillResignActive();
void applicationDidBecomeActive();

// The parts, for tests.
SentryOptions makeOptions();
std::optional<QString> makeReleaseName();
QString normalizedContextValue(const QString& raw);
SentryUser makeUser(const QString& userId, const std::optional<QString>& email,
                    const std::optional<QString>& name);
QVariantMap sessionContext(const std::optional<QString>& email, const std::optional<QString>& name,
                           bool isAdmin);
std::optional<SentryEvent> filterEvent(SentryEvent event);

} // namespace SentryBootstrap

} // namespace vesk
