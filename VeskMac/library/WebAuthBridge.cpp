#include "VeskMac/library/WebAuthBridge.h"

#include "VeskMac/library/LibraryWebOrigin.h"
#include "platform/foundation/async/Detached.h"

#include <algorithm>

namespace vesk {

namespace {

const QString forbidden = QStringLiteral("forbidden");
const QString signedOut = QStringLiteral("signed_out");

QJsonValue orNull(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// The lookup owns copies of everything it uses: the bridge may be gone when it resumes.
QCoro::Task<void> answer(WebAuthBridge::SessionProvider provider, WebAuthBridge::Now now,
                         WebAuthBridge::ReplyHandler reply) {
    std::optional<AuthSession> session;
    try {
        session = co_await provider();
    } catch (...) {
        // The provider never throws by contract; a session that cannot be had is none.
        session.reset();
    }
    if (!session) {
        reply(BridgeReply::error(signedOut));
        co_return;
    }
    reply(BridgeReply::success(accessTokenReply(*session, now())));
}

} // namespace

std::optional<Url> originURL(const QString& scheme, const QString& host, int port) {
    if (scheme.isEmpty() || host.isEmpty() || port < 0 || port > 65535)
        return std::nullopt;
    UrlComponents components;
    components.setScheme(scheme).setHost(host);
    if (port != 0)
        components.setPort(port);
    return components.url();
}

BridgeRequest BridgeRequest::from(const ScriptMessage& message) {
    BridgeRequest request{message.isMainFrame, message.scheme, message.host, message.port, std::nullopt};
    if (message.body.isObject()) {
        const QJsonValue type = message.body.toObject().value(QStringLiteral("type"));
        if (type.isString())
            request.messageType = type.toString();
    }
    return request;
}

std::optional<Url> BridgeRequest::originURL() const {
    return vesk::originURL(scheme, host, port);
}

bool BridgeRequest::isAllowed(const Url& origin) const {
    if (!isMainFrame || messageType != QStringLiteral("accessToken"))
        return false;
    const auto url = originURL();
    if (!url || !isSameOrigin(*url, origin))
        return false;
    // A bearer token never travels over plain http to anything but this machine.
    if (url->scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 && !url->isLoopback())
        return false;
    return true;
}

QJsonObject accessTokenReply(const AuthSession& session, Instant now) {
    const QJsonObject user{
        {QStringLiteral("id"), session.userId},
        {QStringLiteral("email"), session.userEmail.value_or(QString())},
        {QStringLiteral("isAdmin"), session.isAdmin},
        {QStringLiteral("firstName"), orNull(session.userFirstName)},
        {QStringLiteral("lastName"), orNull(session.userLastName)},
    };
    return QJsonObject{
        {QStringLiteral("accessToken"), session.accessToken},
        {QStringLiteral("expiresIn"), std::max(0.0, session.expiresAt - now)},
        {QStringLiteral("user"), user},
    };
}

WebAuthBridge::WebAuthBridge(Url origin, SessionProvider sessionProvider, Now now)
    : m_origin(std::move(origin)), m_sessionProvider(std::move(sessionProvider)), m_now(std::move(now)) {}

void WebAuthBridge::didReceive(const ScriptMessage& message, ReplyHandler reply) {
    if (!BridgeRequest::from(message).isAllowed(m_origin)) {
        reply(BridgeReply::error(forbidden));
        return;
    }
    detached(QStringLiteral("WebAuthBridge.answer"), answer(m_sessionProvider, m_now, std::move(reply)));
}

std::optional<ShellMessage> ShellMessage::fromBody(const QJsonValue& body) {
    if (!body.isObject())
        return std::nullopt;
    const QJsonObject object = body.toObject();
    const QJsonValue type = object.value(QStringLiteral("type"));
    if (!type.isString() || type.toString() != QLatin1String("showSettings"))
        return std::nullopt;
    const QJsonValue tab = object.value(QStringLiteral("tab"));
    return showSettings(tab.isString() ? tab.toString() : QStringLiteral("general"));
}

void ShellMessageHandler::didReceive(const ScriptMessage& message) {
    if (!message.isMainFrame)
        return;
    if (!isSameOrigin(originURL(message.scheme, message.host, message.port), std::optional<Url>(m_origin)))
        return;
    if (const auto shellMessage = ShellMessage::fromBody(message.body))
        onMessage(*shellMessage);
}

} // namespace vesk
