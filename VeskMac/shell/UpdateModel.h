#pragma once
// The update state the tray menu, the library window and the settings window show: whether
// an update is ready, whether the program is restarting to install it, or whether updating
// is unavailable or up to date. It records update events, reports failures, remembers a
// pending update across the restart and waits for running saves before it installs.
// Observers are told only of real changes. Main thread only.

#include "VeskAPI/telemetry/AnalyticsEvents.h"
#include "VeskMac/shell/AppVersion.h"
#include "VeskMac/shell/UpdateDriver.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/async/Cancellation.h"

#include <QObject>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class UpdateStatus {
public:
    enum class Kind { ready, restarting, unavailable, current };

    static UpdateStatus ready(AppVersion version) { return {Kind::ready, std::move(version)}; }
    static UpdateStatus restarting(AppVersion version) { return {Kind::restarting, std::move(version)}; }
    static UpdateStatus unavailable() { return {Kind::unavailable, std::nullopt}; }
    static UpdateStatus current() { return {Kind::current, std::nullopt}; }

    Kind kind() const { return m_kind; }
    const std::optional<AppVersion>& version() const { return m_version; }

    friend bool operator==(const UpdateStatus&, const UpdateStatus&) = default;

private:
    UpdateStatus(Kind kind, std::optional<AppVersion> version)
        : m_kind(kind), m_version(std::move(version)) {}
    Kind m_kind;
    std::optional<AppVersion> m_version;
};

enum class ReportLevel { warning, error };

// What the model needs of the program's error reporter.
struct UpdateFailureReporting {
    // Whether the reporter leaves this error alone (its ignored identities, expected errors).
    std::function<bool(const std::exception_ptr&)> isIgnoredOrExpected = [](const std::exception_ptr&) {
        return false;
    };
    std::function<void(const std::exception_ptr&, const QString& area, ReportLevel level,
                       const QVariantMap& context)>
        report;
};

class UpdateModel final : public QObject {
    Q_OBJECT
public:
    static const QString& pendingFromVersionKey();
    static const QString& pendingFromBuildKey();
    static const QString& pendingToVersionKey();
    static const QString& pendingToBuildKey();

    // track: where the model's analytics events go.
    UpdateModel(AppVersion runningVersion, std::unique_ptr<UpdateDriving> driver, Preferences defaults,
                std::function<void(MacAppAnalyticsEvent, const QVariantMap&)> track,
                QObject* parent = nullptr);

    const UpdateStatus& status() const { return m_status; }
    const std::optional<AppVersion>& installedFrom() const { return m_installedFrom; }
    const AppVersion& runningVersion() const { return m_runningVersion; }
    UpdateDriving* driver() const { return m_driver.get(); }
    // An install runs (at once, or as the program quits); it runs on the updater's worker.
    bool isInstalling() const { return m_installing; }

    std::function<QCoro::Task<bool>()> isSaving = []() -> QCoro::Task<bool> { co_return false; };
    std::function<void(const UpdateStatus&)> onStatusChange = [](const UpdateStatus&) {};
    UpdateFailureReporting reporter;
    // The wait between polls of isSaving, given the restart's token. The default runs its full
    // length also once that token is cancelled: a wait that ended at once would turn the
    // loop into a busy spin.
    std::function<QCoro::Task<void>(std::chrono::milliseconds, CancellationToken)> wait;

    void start();
    // Waits while saves run (polling every 0.3 s), then installs. Does nothing unless an
    // update is ready. A cancellation does not stop it; the install still waits for saves.
    QCoro::Task<void> restartToInstall(CancellationToken token = {});
    // The program is quitting: a ready update (or one waiting for saves to restart) is put in
    // place for the next launch. The task ends once it is; it never throws.
    QCoro::Task<void> installOnQuit();

    // The failure handler; stage "start" or "update_cycle".
    void handleFailure(const std::exception_ptr& error, const QString& stage);
    void handleReady(const AppVersion& version, UpdateInstallAction install);

Q_SIGNALS:
    void statusChanged();
    void installedFromChanged();
    void isInstallingChanged();

private:
    void checkInstalledUpdate();
    void setStatus(UpdateStatus status);
    void setInstalledFrom(std::optional<AppVersion> version);
    void setInstalling(bool installing);

    UpdateStatus m_status = UpdateStatus::unavailable();
    std::optional<AppVersion> m_installedFrom;
    AppVersion m_runningVersion;
    std::unique_ptr<UpdateDriving> m_driver;
    Preferences m_defaults;
    std::function<void(MacAppAnalyticsEvent, const QVariantMap&)> m_track;
    UpdateInstallAction m_installNow;
    // Set while the install at once runs, and to its failure when it fails.
    bool m_installing = false;
    std::exception_ptr m_installFailure;
};

} // namespace vesk
