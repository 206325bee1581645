#pragma once
// The browser part of the web sign-in on this desktop: the platform's web-authentication
// session (system browser, callback through the single-instance channel), with its outcomes
// turned into the sign-in's errors:
//   could not start, timed out, any other failure -> WebSignInError(authSignInUnavailable)
//   cancelled                                     -> MacAuthError::cancelled
// One attempt at a time; the fields are cleared after each, so the object can be reused.
//
// With a status to report to, an attempt whose browser could not be opened waits on (the
// status offers the page's link instead), and the status follows each attempt's waiting.

#include "VeskMac/signin/WebSignIn.h"

#include "VeskMac/signin/BrowserSignInStatus.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace vesk {

class WebAuthenticationSession;

class SystemWebAuthenticationSession final : public WebAuthenticationSessionRunning {
public:
    // Builds a platform session per attempt from the factory.
    using SessionFactory = std::function<std::unique_ptr<WebAuthenticationSession>()>;

    explicit SystemWebAuthenticationSession(SessionFactory factory);
    ~SystemWebAuthenticationSession() override;

    QCoro::Task<QString> authenticate(Url url, QString callbackScheme, QWidget* anchor) override;
    // Ends the running attempt as cancelled (the sign-in window closed, the Cancel control).
    void cancel();
    // Where the attempts' waiting is shown (held weakly); none by default.
    void setStatus(BrowserSignInStatus* status) { m_fields->status = status; }

    bool isIdle() const { return !m_fields->session && !m_fields->anchor; }
    WebAuthenticationSession* runningSession() const { return m_fields->session.get(); }

private:
    // Shared with the running attempt, which may resume after this object is gone.
    struct Fields {
        std::shared_ptr<WebAuthenticationSession> session;
        QPointer<QWidget> anchor;
        QPointer<BrowserSignInStatus> status;
    };

    SessionFactory m_factory;
    std::shared_ptr<Fields> m_fields = std::make_shared<Fields>();
};

} // namespace vesk
