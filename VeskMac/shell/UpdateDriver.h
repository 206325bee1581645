#pragma once
// The program's side of its updater: start it, hear when an update is ready or a cycle
// aborted, ask for a user-initiated check, install a ready update when the program quits.

#include "VeskMac/shell/AppVersion.h"
#include "VeskMac/shell/UpdateUserDriver.h"
#include "platform/updater/Updater.h"

#include <exception>
#include <functional>
#include <memory>

namespace vesk {

class UpdateDriving {
public:
    using ReadyHandler = std::function<void(const AppVersion&, std::function<void()> install)>;
    using FailureHandler = std::function<void(std::exception_ptr)>;

    virtual ~UpdateDriving();
    // Throws when the updater cannot start.
    virtual void start(ReadyHandler onReady, FailureHandler onFailure) = 0;
    virtual void checkForUpdates() = 0;
    // Puts a ready update in place for the next launch; the program is quitting.
    virtual void installOnQuit() {}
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
    void installOnQuit() override;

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
};

} // namespace vesk
