#include "platform/webauth/WebAuthenticationSession.h"

#include "platform/foundation/async/OneShot.h"
#include "platform/webauth/BrowserLauncher.h"
#include "platform/webauth/SingleInstanceChannel.h"

#include <QLoggingCategory>
#include <QTimer>
#include <QUrlQuery>

#include <optional>

namespace vesk {

namespace {

Q_LOGGING_CATEGORY(lcWebAuth, "vesk.webauth")

// The first "state" item's value, fully decoded; none without one.
std::optional<QString> stateOf(const QUrl& url) {
    const QUrlQuery query(url);
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (name == u"state") {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace

QString WebAuthenticationSessionError::description() const {
    switch (m_code) {
    case canceledLogin:
        return QStringLiteral("canceledLogin");
    case startFailed:
        return QStringLiteral("startFailed");
    case timedOut:
        return QStringLiteral("timedOut");
    case alreadyRunning:
        return QStringLiteral("alreadyRunning");
    }
    return QStringLiteral("unknown");
}

struct WebAuthenticationSession::Attempt {
    QString scheme;
    // The page's state: only a callback that echoes it is this attempt's answer.
    std::optional<QString> state;
    OneShot<QString> outcome;
    QTimer timer;
};

WebAuthenticationSession::WebAuthenticationSession(std::shared_ptr<BrowserLauncher> launcher,
                                                   SingleInstanceChannel* channel,
                                                   std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent), m_launcher(std::move(launcher)), m_channel(channel), m_timeout(timeout) {
    if (channel) {
        connect(channel, &SingleInstanceChannel::messageReceived, this,
                [this](const QString& message) { handleCallback(message); });
    }
}

WebAuthenticationSession::~WebAuthenticationSession() {
    cancel();
}

bool WebAuthenticationSession::isRunning() const {
    return m_attempt != nullptr;
}

QCoro::Task<QString> WebAuthenticationSession::start(QUrl url, QString callbackScheme) {
    if (m_attempt) {
        throw WebAuthenticationSessionError(WebAuthenticationSessionError::alreadyRunning);
    }
    auto attempt = std::make_shared<Attempt>();
    attempt->scheme = callbackScheme;
    attempt->state = stateOf(url);
    // Set before the browser opens: a fast answer may arrive while open() runs.
    m_attempt = attempt;
    const bool opened = !callbackScheme.isEmpty() && m_launcher && m_launcher->open(url);
    // Waiting without a browser only for a page the user could open by hand.
    if (!opened &&
        (callbackScheme.isEmpty() || !m_waitsWithoutBrowser || !BrowserLauncher::isOpenable(url))) {
        if (m_attempt == attempt) {
            m_attempt.reset();
        }
        throw WebAuthenticationSessionError(WebAuthenticationSessionError::startFailed);
    }
    if (m_attempt == attempt && !attempt->outcome.isResumed()) {
        attempt->timer.setSingleShot(true);
        QObject::connect(&attempt->timer, &QTimer::timeout, this, [this, weak = std::weak_ptr(attempt)] {
            if (auto running = weak.lock()) {
                finish(running, std::make_exception_ptr(
                                    WebAuthenticationSessionError(WebAuthenticationSessionError::timedOut)));
            }
        });
        attempt->timer.start(m_timeout);
        Q_EMIT waiting(opened);
    }
    // Only the attempt is touched after this point: the session object may be gone.
    const OneShot<QString> outcome = attempt->outcome;
    QString callback = co_await outcome;
    co_return callback;
}

bool WebAuthenticationSession::handleCallback(const QString& url) {
    if (!m_attempt) {
        return false;
    }
    // Exact, case-sensitive scheme, as written (QUrl would lower-case it).
    const QString prefix = m_attempt->scheme + u':';
    if (!url.startsWith(prefix)) {
        return false;
    }
    // Anyone may start the program with a callback URL: one that does not carry the page's
    // state is not the answer, and ending the attempt on it would lose the real one.
    if (m_attempt->state && stateOf(QUrl(url)) != m_attempt->state) {
        qCWarning(lcWebAuth) << "ignored a sign-in callback whose state is not the waiting attempt's";
        return false;
    }
    auto attempt = std::exchange(m_attempt, nullptr);
    attempt->timer.stop();
    attempt->outcome.resume(url);
    return true;
}

void WebAuthenticationSession::cancel() {
    if (m_attempt) {
        finish(m_attempt, std::make_exception_ptr(
                              WebAuthenticationSessionError(WebAuthenticationSessionError::canceledLogin)));
    }
}

void WebAuthenticationSession::finish(std::shared_ptr<Attempt> attempt, std::exception_ptr error) {
    if (m_attempt == attempt) {
        m_attempt.reset();
    }
    attempt->timer.stop();
    attempt->outcome.resumeThrowing(std::move(error));
}

} // namespace vesk
