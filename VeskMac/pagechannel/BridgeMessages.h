#pragma once
// What the page bridge carries between the library page host and the program: a script message
// of the hosted page and the one answer to it. Both sides read these; what a message asks is
// decided by the program alone (VeskMac/library/WebAuthBridge.h).

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace vesk {

// One script message as the web layer hands it over: the sending frame and its security
// origin (port 0: the scheme's default), and the body as parsed from the page's JSON.
struct ScriptMessage {
    bool isMainFrame = false;
    QString scheme;
    QString host;
    int port = 0;
    QJsonValue body;
};

// A message's body from the JSON text the page's side hands over: exactly one JSON value
// (a scalar too), else undefined, which no handler takes.
QJsonValue scriptMessageBody(const QString& json);

// The one answer of a "veskAuth" message: the result, or an error message.
struct BridgeReply {
    std::optional<QJsonObject> result;
    std::optional<QString> errorMessage;

    static BridgeReply success(QJsonObject result) { return {std::move(result), std::nullopt}; }
    static BridgeReply error(QString message) { return {std::nullopt, std::move(message)}; }
    friend bool operator==(const BridgeReply&, const BridgeReply&) = default;
};

} // namespace vesk
