/*
 * Runs the sign-in window and the sign-in attempts started from it. The window's actions lead
 * either to the native Apple flow or to a browser flow for Google or Apple, and both end in the
 * session model's signIn, which is given the network step as an operation to run. Attempts are
 * detached coroutines that may outlast the window, so they hold the model weakly and check it
 * before use. The current browser attempt is also kept in a member, so that the status object or a
 * closing window can cancel it.
 */
#include "VeskMac/app/InteractiveSignIn.h"

#include "VeskAPI/auth/AuthAPI.h"
#include "VeskAPI/errors/UserDisplayMessage.h"
#include "VeskConstants/RemmetLog.h"
#include "VeskConstants/VeskConstants.h"
#include "VeskMac/app/AppComponents.h"
#include "VeskMac/app/AppModel.h"
#include "VeskMac/app/AppWindows.h"
#include "VeskMac/app/MacDependencies.h"
#include "VeskMac/signin/MacAuthError.h"
#include "VeskMac/signin/SignInActions.h"
#include "VeskMac/signin/SystemWebAuthenticationSession.h"
#include "platform/foundation/async/Detached.h"

namespace vesk {

InteractiveSignIn::InteractiveSignIn(AppModel& model) : m_model(model) {
    // Looks the session up when cancel is pressed, so it reaches the latest browser attempt and
    // does nothing when there is none.
    m_browserSignIn.onCancel = [this] {
        if (m_webAuthenticationSession) {
            m_webAuthenticationSession->cancel();
        }
    };
}

// The window's callback captures this, so it is swapped for a no-op in case the window closes
// during or after destruction.
InteractiveSignIn::~InteractiveSignIn() {
    if (m_signInWindow) {
        m_signInWindow->onClose = [] {};
    }
}

// A window that still exists is shown again instead of a second one being made.
void InteractiveSignIn::openSignInWindow() {
    m_isAwaitingInteractiveSignIn = true;
    if (!m_signInWindow) {
        m_signInWindow = m_model.components().windows().makeSignInWindow(makeSignInActions(),
                                                                         m_model.session(), m_browserSignIn);
        if (!m_signInWindow) {
            return;
        }
        m_signInWindow->onClose = [this] { signInWindowClosed(); };
    }
    m_signInWindow->show();
}

// The close comes first, so code it runs through signInWindowClosed still sees the awaiting flag
// set.
void InteractiveSignIn::finishInteractiveSignIn() {
    if (m_signInWindow) {
        m_signInWindow->close();
    }
    m_isAwaitingInteractiveSignIn = false;
}

SignInActions InteractiveSignIn::makeSignInActions() {
    SignInActions actions;
    actions.apple = [this](const AppleSignInCredential& credential) { signInWithApple(credential); };
    actions.google = [this] { signInWithGoogle(); };
    actions.appleOnTheWeb = [this] { signInOnTheWeb(WebSignInProvider::apple); };
    actions.appleFailed = [this](std::exception_ptr error) { appleSignInFailed(std::move(error)); };
    return actions;
}

void InteractiveSignIn::signInWithApple(const AppleSignInCredential& credential) {
    // The API object is taken now, not inside the coroutine, so the attempt keeps the one it
    // started with. The current dependencies must exist: value() throws on an empty optional.
    spawnDetached(
        QStringLiteral("apple sign-in"),
        [model = QPointer<AppModel>(&m_model), credential,
         authAPI = m_model.current().value().authAPI]() -> QCoro::Task<void> {
            if (!model) {
                co_return;
            }
            SessionModel* session = &model->session();
            SessionModel::SignInOperation operation = [authAPI, credential]() -> QCoro::Task<AuthResponse> {
                // Named before it is awaited, for the compiler reason given in signInOnTheWeb.
                auto signIn =
                    authAPI->signInWithApple(credential.identityToken, credential.authorizationCode,
                                             credential.nonce, credential.firstName, credential.lastName);
                co_return co_await signIn;
            };
            auto signingIn = session->signIn(SignInMethod::apple, SignInFlow::native, credential.firstName,
                                             credential.lastName, std::move(operation));
            co_await signingIn;
        });
}

void InteractiveSignIn::signInWithGoogle() {
    // Every channel signs in with Google through the browser on this desktop: a native Google
    // client would need a client secret inside the program.
    if (m_model.components().distributionChannel() != DistributionChannel::direct) {
        RemmetLog::info(QStringLiteral("Google sign-in goes through the browser on this desktop."),
                        QStringLiteral("MacSession"));
    }
    signInOnTheWeb(WebSignInProvider::google);
}

void InteractiveSignIn::signInOnTheWeb(WebSignInProvider provider) {
    // The browser flow needs the window's widget as its anchor, so without one no attempt begins.
    if (!m_signInWindow || !m_signInWindow->widget()) {
        return;
    }
    const MacDependencies& dependencies = m_model.current().value();
    auto attempt = m_model.components().makeWebAuthenticationSession();
    if (!attempt) {
        return;
    }
    WebSignIn webSignIn{AppModel::webOrigin(dependencies.environment),
                        AppModel::webEnvironmentKey(dependencies.environment),
                        VeskConstants::bundleBuildNumber(), attempt,
                        [](QString code, QString verifier) -> QCoro::Task<AuthResponse> {
                            co_return co_await AuthAPI::redeemMacSignIn(std::move(code), std::move(verifier));
                        }};
    attempt->setStatus(&m_browserSignIn);
    // A new attempt takes the place of an earlier one here; the coroutine holds its own reference,
    // so its session lives on until it ends.
    m_webAuthenticationSession = attempt;
    spawnDetached(QStringLiteral("browser sign-in"),
                  [model = QPointer<AppModel>(&m_model), provider, webSignIn = std::move(webSignIn),
                   anchor = QPointer<QWidget>(m_signInWindow->widget()), attempt]() -> QCoro::Task<void> {
                      if (!model) {
                          co_return;
                      }
                      SessionModel* session = &model->session();
                      const SignInMethod method =
                          provider == WebSignInProvider::google ? SignInMethod::google : SignInMethod::apple;
                      // Named, operation and task: GCC 12 destroys a temporary of a co_await
                      // expression twice.
                      SessionModel::SignInOperation operation = [webSignIn, provider,
                                                                 anchor]() -> QCoro::Task<AuthResponse> {
                          auto signIn = webSignIn.signIn(provider, anchor.data());
                          co_return co_await signIn;
                      };
                      auto signingIn = session->signIn(method, SignInFlow::web, std::nullopt, std::nullopt,
                                                       std::move(operation));
                      co_await signingIn;
                      // The model may have gone during the wait, so it is tested again. The member
                      // is cleared only if it still holds this attempt: when a second one has
                      // started meanwhile, the first must not take away the pointer needed to
                      // cancel it.
                      if (model && model->interactiveSignIn().m_webAuthenticationSession == attempt) {
                          model->interactiveSignIn().m_webAuthenticationSession.reset();
                      }
                  });
}

void InteractiveSignIn::appleSignInFailed(std::exception_ptr error) {
    // Backing out is the user's own choice and leaves no error message in the window.
    if (MacAuthError::isCancellation(error)) {
        return;
    }
    m_model.session().setSignInError(userDisplayMessage(error));
}

// Closing the window also gives up a browser attempt that is still running. An attempt without a
// running session is left alone.
void InteractiveSignIn::signInWindowClosed() {
    if (m_webAuthenticationSession && m_webAuthenticationSession->runningSession()) {
        m_webAuthenticationSession->cancel();
    }
    m_model.forget(m_signInWindow);
}

} // namespace vesk
