#pragma once
// The program's side of its updater: start it, hear when an update is ready or a cycle
// aborted, ask for a user-initiated check, install a ready update when the program quits.

#include "VeskMac/shell/AppVersion.h"
#include "VeskMac/shell/UpdateUserDriver.h"
#include "platform/updater/Updater.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

namespace vesk {

// Installs a ready update: a task that ends once the install went through or failed (the
// failure goes to the driver's failure handler). Made from a function answering that task, or
// from a plain function, done when it returns.
class UpdateInstallAction {
public:
    UpdateInstallAction() = default;
    UpdateInstallAction(std::nullptr_t) {}
    template <typename F>
    requires(std::is_invocable_v<F&> && !std::is_same_v<std::decay_t<F>, UpdateInstallAction>)
        UpdateInstallAction(F action) {
        if constexpr (std::is_same_v<std::invoke_result_t<F&>, QCoro::Task<void>>) {
            m_run = std::move(action);
        } else {
            m_run = [action = std::move(action)]() mutable {
                action();
                return finished();
            };
        }
    }

    explicit operator bool() const { return bool(m_run); }
    QCoro::Task<void> operator()() const { return m_run(); }

private:
    static QCoro::Task<void> finished();
    std::function<QCoro::Task<void>()> m_run;
};

class UpdateDriving {
public:
    using ReadyHandler = std::function<void(const AppVersion&, UpdateInstallAction install)>;
    using FailureHandler = std::function<void(std::exception_ptr)>;

    virtual ~UpdateDriving();
    // Throws when the updater cannot start.
    virtual void start(ReadyHandler onReady, FailureHandler onFailure) = 0;
    virtual void checkForUpdates() = 0;
    // Puts a ready update in place for the next launch; the program is quitting. The task ends
    // once it is in place (or failed); it never throws.
    virtual QCoro::Task<void> installOnQuit();
};

// Over the signed-feed updater. Without an installer in its configuration (the program does
// not run from a versioned install) it does not start: nothing could be put in place.
class FeedUpdateDriver final : public UpdateDriving {
public:
    // userDriver: what the user sees of a check they asked for and of a failed install at once;
    // nothing is shown without one.
    explicit FeedUpdateDriver(UpdaterConfiguration configuration,
                              std::unique_ptr<UpdateUserDriving> userDriver = nullptr);
    ~FeedUpdateDriver() override;

    void start(ReadyHandler onReady, FailureHandler onFailure) override;
    void checkForUpdates() override;
    QCoro::Task<void> installOnQuit() override;

    Updater* updater() const { return m_updater.get(); }
    // The marketing version the up-to-date message names beside the running build.
    void setRunningShortVersion(QString version) { m_runningShortVersion = std::move(version); }

    // A driver only when the build carries a public key for its feed ("VeskUpdateFeedPublicKey",
    // non-empty text); nothing otherwise. A key that is not one, a feed address
    // ("VeskUpdateFeedURL") that is not https, or a program that does not run from a versioned
    // install makes the driver's start throw. quit ends the program once a new version is in place.
    static std::unique_ptr<UpdateDriving> makeForBuild(const AppVersion& running, std::function<void()> quit);

private:
    void userCheckFinished(const UserCheckOutcome& outcome);
    QCoro::Task<void> installNow(AppVersion version, std::function<QCoro::Task<void>()> install);

    UpdaterConfiguration m_configuration;
    std::unique_ptr<UpdateUserDriving> m_userDriver;
    QString m_runningShortVersion;
    std::unique_ptr<Updater> m_updater;
    ReadyHandler m_onReady;
    FailureHandler m_onFailure;
    // Why the start failed, for a check the user asks for afterwards.
    std::exception_ptr m_startFailure;
    // An install at once is running: its failure is shown to the user who asked for it.
    bool m_installingNow = false;
    // Told to an install at once that ends after the driver went.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vesk
