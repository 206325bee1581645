#include "VeskMac/signin/SystemWebAuthenticationSession.h"

#include "VeskMac/signin/MacAuthError.h"
#include "platform/webauth/WebAuthenticationSession.h"

namespace vesk {

SystemWebAuthenticationSession::SystemWebAuthenticationSession(SessionFactory factory)
    : m_factory(std::move(factory)) {}

SystemWebAuthenticationSession::~SystemWebAuthenticationSession() {
    cancel();
}

void SystemWebAuthenticationSession::cancel() {
    if (m_fields->session) {
        m_fields->session->cancel();
    }
}

QCoro::Task<QString> SystemWebAuthenticationSession::authenticate(Url url, QString callbackScheme,
                                                                  QWidget* anchor) {
    const auto unavailable = [] {
        return WebSignInError::server(PublicErrorPlainCode::authSignInUnavailable);
    };
    const std::shared_ptr<Fields> fields = m_fields;
    if (fields->session || !m_factory) {
        throw unavailable();
    }
    std::shared_ptr<WebAuthenticationSession> session = m_factory();
    if (!session) {
        throw unavailable();
    }
    fields->session = session;
    fields->anchor = anchor;
    const QPointer<BrowserSignInStatus> status = fields->status;
    if (status) {
        session->setWaitsWithoutBrowser(true);
        QObject::connect(session.get(), &WebAuthenticationSession::waiting, status,
                         [status, link = url.toString()](bool browserOpened) {
                             if (status) {
                                 status->setWaiting(browserOpened
                                                        ? BrowserSignInStatus::Phase::waitingForBrowser
                                                        : BrowserSignInStatus::Phase::noBrowser,
                                                    link);
                             }
                         });
    }
    std::exception_ptr failure;
    QString callback;
    try {
        callback = co_await session->start(url.toQUrl(), callbackScheme);
    } catch (const WebAuthenticationSessionError& error) {
        failure = error.errorCode() == WebAuthenticationSessionError::canceledLogin
                      ? std::make_exception_ptr(MacAuthError::cancelled())
                      : std::make_exception_ptr(unavailable());
    } catch (...) {
        failure = std::make_exception_ptr(unavailable());
    }
    // Only the shared fields from here on: this object may be gone.
    if (fields->session == session) {
        fields->session.reset();
        fields->anchor.clear();
    }
    if (status) {
        status->setIdle();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return callback;
}

} // namespace vesk
