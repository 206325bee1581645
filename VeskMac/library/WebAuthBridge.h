#pragma once
// What the hosted page may ask the shell: "veskAuth" for the signed-in user's access token
// (answered exactly once), and "veskShell" to open the settings. Both answer only the trusted
// origin's main frame. Nothing of a message or a reply is ever logged. Main thread only.

#include "VeskAPI/auth/AuthSession.h"
#include "VeskMac/pagechannel/BridgeMessages.h"
#include "platform/foundation/Instant.h"
#include "platform/foundation/Url.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// The facts of one "veskAuth" request that decide whether it is answered.
struct BridgeRequest {
    bool isMainFrame = false;
    QString scheme;
    QString host;
    int port = 0;
    std::optional<QString> messageType;

    static BridgeRequest from(const ScriptMessage& message);
    // The frame's origin as a URL (port left out when 0); none when none can be formed.
    std::optional<Url> originURL() const;
    bool isAllowed(const Url& origin) const;

    friend bool operator==(const BridgeRequest&, const BridgeRequest&) = default;
};

// The origin of a message's frame as a URL, port left out when 0.
std::optional<Url> originURL(const QString& scheme, const QString& host, int port);

// {"accessToken", "expiresIn" (seconds left, never below 0), "user": {"id", "email" ("" when
// none), "isAdmin", "firstName" and "lastName" (null when none)}}.
QJsonObject accessTokenReply(const AuthSession& session, Instant now);

class WebAuthBridge {
public:
    using SessionProvider = std::function<QCoro::Task<std::optional<AuthSession>>()>;
    using ReplyHandler = std::function<void(const BridgeReply&)>;
    using Now = std::function<Instant()>;

    WebAuthBridge(Url origin, SessionProvider sessionProvider, Now now = &Instant::now);

    const Url& origin() const { return m_origin; }

    // Answers through reply exactly once: "forbidden" at once for a request that is not
    // allowed, else after the session lookup the token object or "signed_out".
    void didReceive(const ScriptMessage& message, ReplyHandler reply);

private:
    Url m_origin;
    SessionProvider m_sessionProvider;
    Now m_now;
};

class ShellMessage {
public:
    static ShellMessage showSettings(QString tab) { return ShellMessage(std::move(tab)); }
    // An object whose "type" is "showSettings"; its "tab" when that is a string, else
    // "general". Anything else: none.
    static std::optional<ShellMessage> fromBody(const QJsonValue& body);

    const QString& tab() const { return m_tab; }
    friend bool operator==(const ShellMessage&, const ShellMessage&) = default;

private:
    explicit ShellMessage(QString tab) : m_tab(std::move(tab)) {}
    QString m_tab;
};

class ShellMessageHandler {
public:
    explicit ShellMessageHandler(Url origin) : m_origin(std::move(origin)) {}

    const Url& origin() const { return m_origin; }
    // Messages of a subframe or of another origin, and bodies that are no shell message, are
    // dropped without a word.
    void didReceive(const ScriptMessage& message);

    std::function<void(const ShellMessage&)> onMessage = [](const ShellMessage&) {};

private:
    Url m_origin;
};

} // namespace vesk
