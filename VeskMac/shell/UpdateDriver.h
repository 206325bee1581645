#pragma once
// The program's side of its updater: start it, hear when an update is ready or a cycle
// aborted, ask for a user-initiated check.

#include "VeskMac/shell/AppVersion.h"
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
};

// Over the signed-feed updater.
class FeedUpdateDriver final : public UpdateDriving {
public:
    explicit FeedUpdateDriver(UpdaterConfiguration configuration);
    ~FeedUpdateDriver() override;

    void start(ReadyHandler onReady, FailureHandler onFailure) override;
    void checkForUpdates() override;

    Updater* updater() const { return m_updater.get(); }

    // A driver only when the build carries a public key for its feed ("VeskUpdateFeedPublicKey",
    // non-empty text); nothing otherwise. A key that is not one, or a feed address
    // ("VeskUpdateFeedURL") that is not https, makes the driver's start throw.
    static std::unique_ptr<UpdateDriving> makeForBuild(const AppVersion& running);

private:
    UpdaterConfiguration m_configuration;
    std::unique_ptr<Updater> m_updater;
    ReadyHandler m_onReady;
    FailureHandler m_onFailure;
};

} // namespace vesk
