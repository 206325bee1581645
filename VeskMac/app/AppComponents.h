#pragma once
// What the application model is made of, asked for in the order of construction. The
// composition root builds the real parts; tests build recording ones. Only names here: an
// implementation includes the headers of the parts it makes.

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace vesk {

class AppDragMonitor;
class AppDropPipeline;
class AppPreferences;
class AppSettingsState;
class AppShelf;
class AppWindows;
class ListsModel;
class MacPushService;
class OnboardingRecords;
class Preferences;
class SessionModel;
class SystemWebAuthenticationSession;
class UpdateDriving;
enum class DistributionChannel;
struct AppServices;
struct AppVersion;
struct AuthUser;
struct MacDependencies;

class AppComponents {
public:
    virtual ~AppComponents();
    virtual std::unique_ptr<AppPreferences> makePreferences() = 0;
    virtual std::unique_ptr<ListsModel> makeLists() = 0;
    virtual std::unique_ptr<AppShelf> makeShelf() = 0;
    virtual std::unique_ptr<AppDragMonitor> makeDragMonitor() = 0;
    virtual std::unique_ptr<OnboardingRecords> makeOnboardingRecords() = 0;
    virtual std::unique_ptr<AppSettingsState> makeSettingsState() = 0;
    virtual std::unique_ptr<MacPushService> makePush() = 0;
    // The review prompt: reason, the user record, the presenting window.
    virtual std::function<void(const QString&, const std::optional<AuthUser>&, QWidget*)>
    makeReviewPrompt() = 0;
    virtual std::shared_ptr<MacDependencies> makeDependencies() = 0;
    virtual AppVersion readVersion() = 0;
    // None when the build does not update itself.
    virtual std::unique_ptr<UpdateDriving> makeUpdateDriver(const AppVersion& running) = 0;
    virtual std::unique_ptr<SessionModel> makeSession(const MacDependencies& dependencies) = 0;
    // The pipeline over the session (its sign-in gate), the lists, the shelf and the saver
    // source (the coordinator and saver of the environment held when a save starts).
    virtual std::unique_ptr<AppDropPipeline>
    makePipeline(SessionModel& session, ListsModel& lists, AppShelf& shelf,
                 std::function<std::shared_ptr<MacDependencies>()> saverSource) = 0;

    virtual Preferences standardPreferences() = 0;
    virtual AppServices services() = 0;
    virtual AppWindows& windows() = 0;
    // Browser sign-in attempts, one object per attempt.
    virtual std::shared_ptr<SystemWebAuthenticationSession> makeWebAuthenticationSession() = 0;
    virtual DistributionChannel distributionChannel() = 0;
};

} // namespace vesk
