#pragma once
// The sign-in window and its ways in: natively with Apple, or through the browser with Apple or
// Google. The application model creates it and keeps it for its own life.

#include "VeskMac/signin/BrowserSignInStatus.h"
#include "VeskMac/signin/WebSignIn.h"

#include <exception>
#include <memory>

namespace vesk {

class AppModel;
class AppWindow;
class SystemWebAuthenticationSession;
struct AppleSignInCredential;
struct SignInActions;

class InteractiveSignIn final {
public:
    explicit InteractiveSignIn(AppModel& model);
    ~InteractiveSignIn();
    InteractiveSignIn(const InteractiveSignIn&) = delete;
    InteractiveSignIn& operator=(const InteractiveSignIn&) = delete;

    void openSignInWindow();
    // The session signed in: the window goes and nothing waits for the user any more.
    void finishInteractiveSignIn();

    SignInActions makeSignInActions();
    void signInWithApple(const AppleSignInCredential& credential);
    void signInWithGoogle();
    void signInOnTheWeb(WebSignInProvider provider);
    void appleSignInFailed(std::exception_ptr error);
    void signInWindowClosed();

    AppWindow* signInWindow() const { return m_signInWindow.get(); }
    bool isAwaitingInteractiveSignIn() const { return m_isAwaitingInteractiveSignIn; }
    const std::shared_ptr<SystemWebAuthenticationSession>& webAuthenticationSession() const {
        return m_webAuthenticationSession;
    }
    // What the browser sign-in in progress waits for; the sign-in window shows it.
    BrowserSignInStatus& browserSignIn() { return m_browserSignIn; }

private:
    AppModel& m_model;
    std::unique_ptr<AppWindow> m_signInWindow;
    std::shared_ptr<SystemWebAuthenticationSession> m_webAuthenticationSession;
    BrowserSignInStatus m_browserSignIn;
    bool m_isAwaitingInteractiveSignIn = false;
};

} // namespace vesk
