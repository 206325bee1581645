#include "VeskMac/library/WebAuthBridge.h"

#include "VeskMac/pagechannel/LibraryWebOrigin.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/async/Detached.h"

#include <algorithm>

namespace vesk {

namespace {

const QString forbidden = QStringLiteral("forbidden");
const QString signedOut = QStringLiteral("signed_out");
const QString generalTab = QStringLiteral("general");

// A body read by a record decoder; none when it is no object or the decoder refuses it. The
// page's mistakes are dropped without a word: a message may carry anything.
template <class F> std::optional<json::DecodedType<F>> readBody(const QJsonValue& body, F decode) {
    if (!body.isObject())
        return std::nullopt;
    try {
        return decode(JsonObjectReader(body.toObject()));
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// "type" when it is a string; other keys are the page's own.
std::optional<QString> messageTypeOf(const JsonObjectReader& body) {
    return body.optional<QString>("type");
}

// The page may send any value as the tab: only a string names one.
QString tabOf(const JsonValueReader& value) {
    return value.type() == QJsonValue::String ? value.toString() : generalTab;
}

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
    return BridgeRequest{message.isMainFrame, message.scheme, message.host, message.port,
                         readBody(message.body, &messageTypeOf).value_or(std::nullopt)};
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
    return readBody(body,
                    [](const JsonObjectReader& r) -> std::optional<ShellMessage> {
                        if (r.required<QString>("type") != QLatin1String("showSettings"))
                            return std::nullopt;
                        return showSettings(r.defaulted("tab", &tabOf, generalTab));
                    })
        .value_or(std::nullopt);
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
