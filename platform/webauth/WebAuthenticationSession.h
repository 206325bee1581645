#pragma once
// One sign-in through the user's browser: opens the page, then waits for the page's answer,
// a URL of the program's callback scheme that reaches us through the single-instance
// channel (the browser starts a second launch of the program, which forwards it).
//
//   WebAuthenticationSession session(launcher, &channel);
//   const QString callback = co_await session.start(pageUrl, "vesk-mac-auth");
//
// Only a running attempt takes a callback, and only one whose scheme is exactly the one it
// waits for and whose first "state" item equals the page URL's (when the page has one);
// everything else that arrives is ignored, a wrong state with a warning that says nothing of
// the callback. cancel() and the time-out end the
// attempt. One attempt at a time per object; the object can be reused afterwards.
//
// Where no browser takes the page, the attempt fails at once, unless told to wait anyway:
// the user can then open the page in any browser by hand, and its callback reaches the
// program the same way. waiting() tells which of the two the attempt is doing.
// Neither the page URL nor the callback is ever logged (both carry one-time secrets).

#include "platform/foundation/Error.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace vesk {

class BrowserLauncher;
class SingleInstanceChannel;

class WebAuthenticationSessionError final : public Error {
public:
    // canceledLogin keeps the code the platform's sessions give a user's cancellation.
    enum Code : int { canceledLogin = 1, startFailed = 2, timedOut = 3, alreadyRunning = 4 };

    explicit WebAuthenticationSessionError(Code code) : m_code(code) {}
    Code errorCode() const { return m_code; }

    QString typeName() const override { return QStringLiteral("WebAuthenticationSessionError"); }
    QString description() const override;
    QString domain() const override { return QStringLiteral("VeskWebauth.WebAuthenticationSessionError"); }
    qint64 code() const override { return m_code; }

private:
    Code m_code;
};

class WebAuthenticationSession final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::minutes defaultTimeout{10};

    // channel may be null (callbacks then come only through handleCallback).
    WebAuthenticationSession(std::shared_ptr<BrowserLauncher> launcher, SingleInstanceChannel* channel,
                             std::chrono::milliseconds timeout = defaultTimeout, QObject* parent = nullptr);
    ~WebAuthenticationSession() override;

    // The callback URL as received. Throws WebAuthenticationSessionError: startFailed when
    // the browser could not be opened (and the attempt does not wait without one), canceledLogin after
    // cancel() (or when this object goes away), timedOut, alreadyRunning while another attempt of this object
    // waits.
    QCoro::Task<QString> start(QUrl url, QString callbackScheme);

    // Keep waiting for the callback when no browser could be opened (off by default).
    void setWaitsWithoutBrowser(bool waits) { m_waitsWithoutBrowser = waits; }

    // A URL from outside; true when it ended the waiting attempt.
    bool handleCallback(const QString& url);
    void cancel();
    bool isRunning() const;

Q_SIGNALS:
    // The attempt started waiting for its callback; browserOpened: a browser took the page.
    void waiting(bool browserOpened);

private:
    struct Attempt;

    void finish(std::shared_ptr<Attempt> attempt, std::exception_ptr error);

    std::shared_ptr<BrowserLauncher> m_launcher;
    QPointer<SingleInstanceChannel> m_channel;
    std::chrono::milliseconds m_timeout;
    bool m_waitsWithoutBrowser = false;
    std::shared_ptr<Attempt> m_attempt;
};

} // namespace vesk
