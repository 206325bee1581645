/*
 * Opens one settings window on demand and carries out what its view asks for. The view gets a set
 * of closures when the window is made, and its requests come back through them into the methods
 * here. Quick requests go straight to the application model, while those that wait for the
 * network, a sign-out or a cache removal run as coroutines. Such a coroutine holds the model
 * through a QPointer and tests it before touching the model after a wait. Results reach the view
 * through the shared settings model, as a status message or the state of the delete sheet.
 */
#include "VeskMac/app/SettingsFlow.h"

#include "VeskAPI/errors/UserDisplayMessage.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "VeskMac/app/AppComponents.h"
#include "VeskMac/app/AppModel.h"
#include "VeskMac/app/AppWindows.h"
#include "VeskMac/app/InteractiveSignIn.h"
#include "VeskMac/app/MacDependencies.h"
#include "VeskMac/app/OnboardingFlow.h"
#include "VeskMac/shell/MacPushService.h"
#include "platform/foundation/async/Detached.h"

#include <QCoreApplication>

#include <utility>

namespace vesk {

SettingsFlow::SettingsFlow(AppModel& model) : m_model(model) {}

// The window is a member, so it is destroyed after this body has run. Its close callback captures
// this flow, and a close raised during that destruction would reach a flow already being torn
// down. The callback is replaced by one that does nothing, not by an empty function, which would
// throw when called.
SettingsFlow::~SettingsFlow() {
    if (m_settingsWindow) {
        m_settingsWindow->onClose = [] {};
    }
}

// The tab and the status message live in the settings model, not in the window, so they are put
// right before the window is made or shown. An open window and a new one are therefore treated
// alike.
void SettingsFlow::showSettings(SettingsTab tab) {
    if (m_model.settingsModel().tab() != tab) {
        m_model.settingsModel().setTab(tab);
    }
    // A message left by an earlier action, such as a failed setting, would otherwise greet the
    // user again.
    if (m_model.settingsModel().statusMessage()) {
        m_model.settingsModel().setStatusMessage(std::nullopt);
    }
    // The origin, the developer tab and the permission row are worked out just when a window is
    // made. While that window is kept, later calls show it again without reading the account or
    // the flag anew.
    if (!m_settingsWindow) {
        const auto account = m_model.signedInAccount();
        SettingsWindowInputs inputs;
        inputs.state = &m_model.settingsModel();
        inputs.preferences = &m_model.preferences();
        inputs.session = &m_model.session();
        inputs.push = &m_model.push();
        inputs.updates = &m_model.updates();
        inputs.actions = makeSettingsActions();
        inputs.webAppOrigin = AppModel::webOrigin(m_model.current().value().environment).toString();
        inputs.showsDeveloperTab = account && account->isAdmin;
        inputs.showsNotificationPermissionRow =
            m_model.services().flag(MacPushService::registrationFlag()) == true;
        m_settingsWindow = m_model.components().windows().makeSettingsWindow(std::move(inputs));
        // With no window made the member stays null, so the next call tries again.
        if (!m_settingsWindow) {
            return;
        }
        // The sheet's flag would outlast the window, and the next window would open with the
        // delete sheet already up, so it is cleared on closing.
        m_settingsWindow->onClose = [this] {
            if (m_model.settingsModel().showsDeleteSheet()) {
                m_model.settingsModel().setShowsDeleteSheet(false);
            }
            m_model.forget(m_settingsWindow);
        };
    }
    m_settingsWindow->show();
}

// The closures capture this flow, so they must not be called after it is gone. Deleting the
// account hands its task back to the caller, who needs the resulting text; signing out, reloading
// and the fresh-install reset are detached, as their callers expect no result.
SettingsActionHandlers SettingsFlow::makeSettingsActions() {
    SettingsActionHandlers actions;
    actions.signIn = [this] { m_model.interactiveSignIn().openSignInWindow(); };
    actions.showWaysToSave = [this] { m_model.onboardingFlow().showWaysToSaveWindow(); };
    actions.contactSupport = [this] { m_model.contactSupport(); };
    actions.checkForUpdates = [this] { m_model.checkForUpdates(); };
    actions.restartToUpdate = [this] { m_model.restartToUpdate(); };
    actions.signOut = [this] {
        spawnDetached(QStringLiteral("sign-out"),
                      [model = QPointer<AppModel>(&m_model)]() -> QCoro::Task<void> {
                          if (model) {
                              co_await model->signOut();
                          }
                      });
    };
    actions.reloadVesks = [this] {
        spawnDetached(QStringLiteral("reload"),
                      [model = QPointer<AppModel>(&m_model)]() -> QCoro::Task<void> {
                          // The flow is reached through the model, not through a captured this:
                          // the QPointer can tell that the model has gone, while a bare flow
                          // pointer could not.
                          if (model) {
                              co_await model->settingsFlow().reloadVesks();
                          }
                      });
    };
    actions.deleteAccount = [this](QString text) { return deleteAccount(std::move(text)); };
    actions.setAutoEventReminders = [this](bool on) { setAutoEventReminders(on); };
    actions.setEngagementPush = [this](bool on) { setEngagementPush(on); };
    actions.setPreferSourceImage = [this](bool on) { setPreferSourceImage(on); };
    actions.showPhoneQRCode = [this] { showPhoneQRCode(); };
    actions.replayWelcome = [this] { replayWelcome(); };
    actions.resetOnboarding = [this] { resetOnboarding(); };
    actions.resetFreshInstall = [this] {
        spawnDetached(QStringLiteral("fresh-install reset"),
                      [model = QPointer<AppModel>(&m_model)]() -> QCoro::Task<void> {
                          if (model) {
                              co_await model->settingsFlow().resetFreshInstall();
                          }
                      });
    };
    return actions;
}

void SettingsFlow::showPhoneQRCode() {
    m_model.components().windows().showPhoneQRCodeWindow();
}

void SettingsFlow::closePhoneQRCodeWindow() {
    m_model.components().windows().closeWindow(QStringLiteral("phoneQRCode"));
}

// Account and settings actions.

QCoro::Task<std::optional<QString>> SettingsFlow::deleteAccount(QString confirmationText) {
    // The member is a plain reference and cannot show that the model was destroyed during a wait,
    // so the code after the first wait goes through this pointer.
    QPointer<AppModel> self(&m_model);
    m_model.track(QStringLiteral("auth account_delete_requested"));
    const ConvexRemmetClient client = m_model.current().value().remmetClient;
    // The exception is kept instead of handled in the catch block, so that the check for the model
    // comes first and the same failure can then be identified, reported and turned into text.
    std::exception_ptr failure;
    try {
        co_await client.deleteAccount(confirmationText);
    } catch (...) {
        failure = std::current_exception();
    }
    // Without the model there is no sheet left to show a text in, so even a failure returns none
    // here.
    if (!self) {
        co_return std::nullopt;
    }
    if (!failure) {
        if (self->settingsModel().showsDeleteSheet()) {
            self->settingsModel().setShowsDeleteSheet(false);
        }
        self->track(QStringLiteral("auth account_delete_request_accepted"));
        self->track(QStringLiteral("mac account deleted"));
        SessionModel* session = &self->session();
        co_await session->signOut();
        co_return std::nullopt;
    }
    const ErrorIdentity identity = ErrorIdentity::of(failure);
    QVariantMap properties{{QStringLiteral("error_domain"), identity.domain},
                           {QStringLiteral("error_domain_code"), identity.code}};
    // Rethrown just to recover its type. An HTTP error with status 403, for example, adds
    // status_code 403 beside the domain and code; any other failure is reported with those two
    // alone.
    try {
        std::rethrow_exception(failure);
    } catch (const RemmetClientError& error) {
        if (error.errorCase() == RemmetClientError::Case::httpError) {
            properties.insert(QStringLiteral("status_code"), error.statusCode());
        }
    } catch (...) {
    }
    self->services().reporter.report(failure, MacErrorReporter::Area::accountDeletion,
                                     SentryBootstrap::DiagnosticsLevel::error, properties);
    self->track(QStringLiteral("auth account_delete_failed"), properties);
    co_return userDisplayMessage(failure);
}

// The shared path of the account's settings. The client is copied when the switch is flipped, so
// the change goes to the client that was current then, even if the model has another by the time
// the task runs.
void SettingsFlow::runSettingsMutation(std::function<QCoro::Task<void>(ConvexRemmetClient)> mutation) {
    spawnDetached(QStringLiteral("settings mutation"),
                  [model = QPointer<AppModel>(&m_model), client = m_model.current().value().remmetClient,
                   mutation = std::move(mutation)]() -> QCoro::Task<void> {
                      std::exception_ptr failure;
                      try {
                          // The inner coroutine reads its captured value from the closure inside
                          // mutation, so that closure has to live until this wait ends.
                          co_await mutation(client);
                      } catch (...) {
                          failure = std::current_exception();
                      }
                      // The new value comes back through the user record; a failure is shown only.
                      if (failure && model) {
                          model->settingsModel().setStatusMessage(userDisplayMessage(failure));
                      }
                  });
}

void SettingsFlow::setAutoEventReminders(bool enabled) {
    // The client comes by value, which gives the coroutine its own copy across the wait.
    runSettingsMutation([enabled](ConvexRemmetClient client) -> QCoro::Task<void> {
        co_await client.updateAutoEventRemindersSetting(enabled);
    });
}

void SettingsFlow::setEngagementPush(bool enabled) {
    runSettingsMutation([enabled](ConvexRemmetClient client) -> QCoro::Task<void> {
        co_await client.updateEngagementPushSetting(enabled);
    });
}

void SettingsFlow::setPreferSourceImage(bool enabled) {
    runSettingsMutation([enabled](ConvexRemmetClient client) -> QCoro::Task<void> {
        co_await client.updateSourceImagePreference(enabled);
    });
}

QCoro::Task<void> SettingsFlow::reloadVesks() {
    QPointer<AppModel> self(&m_model);
    // The function is copied out of the services, so the running call does not depend on the model
    // staying alive.
    auto removeCaches = m_model.services().removeCachedWebsiteData;
    // The library's page loads again once, in the host that follows the caches' removal.
    co_await removeCaches();
    if (!self) {
        co_return;
    }
    self->settingsModel().setStatusMessage(
        QCoreApplication::translate("VeskMac", "Your Vesks are reloading."));
}

void SettingsFlow::replayWelcome() {
    const auto account = m_model.signedInAccount();
    if (!account) {
        return;
    }
    m_model.showLibrary(LibraryRoute::of(LibraryRoute::Kind::recents));
    m_model.onboardingFlow().showWelcomeSheet(account->userID);
}

void SettingsFlow::resetOnboarding() {
    const auto account = m_model.signedInAccount();
    if (!account) {
        return;
    }
    // Cleared before the task is spawned, so the routing cannot start while the old record is
    // still there.
    m_model.onboardingStore().reset(account->userID);
    spawnDetached(QStringLiteral("onboarding restart"),
                  [model = QPointer<AppModel>(&m_model), account = *account]() -> QCoro::Task<void> {
                      if (model) {
                          co_await model->onboardingFlow().routeSignedInUser(account);
                      }
                  });
}

// Unlike the onboarding reset, this goes on when nobody is signed in: just the onboarding step
// needs a user.
QCoro::Task<void> SettingsFlow::resetFreshInstall() {
    QPointer<AppModel> self(&m_model);
    // This has to come before the sign-out, while the account that gives the record's key is still
    // known.
    if (const auto account = m_model.signedInAccount()) {
        m_model.onboardingStore().reset(account->userID);
    }
    SessionModel* session = &m_model.session();
    co_await session->signOut();
    if (!self) {
        co_return;
    }
    self->services().removePreferencesDomain();
    auto removeAll = self->services().removeAllWebsiteData;
    // Nothing after this wait touches the model, so it is not tested again.
    co_await removeAll();
}

// A tab name that is not recognised opens the general tab instead of being dropped.
void SettingsFlow::handleShellMessage(const QString& tab) {
    showSettings(SettingsTabs::fromRawValue(tab).value_or(SettingsTab::general));
}

} // namespace vesk
