#pragma once
// The messages of the sync protocol in both directions, with strict readers: a message that
// breaks a rule throws ConvexProtocolError, which the client answers with a reset.
// The client writes ClientMessage and reads ServerMessage; the fake deployment the reverse.

#include "platform/convex/ConvexValue.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

namespace vesk {

class ConvexProtocolError final : public Error {
public:
    explicit ConvexProtocolError(QString message) : m_message(std::move(message)) {}
    QString typeName() const override { return QStringLiteral("ConvexProtocolError"); }
    QString description() const override;
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

struct StateVersion {
    quint32 querySet = 0;
    quint32 identity = 0;
    quint64 ts = 0;
    bool operator==(const StateVersion&) const = default;
};

// "<module>:<function>": split at the last ':', no colon means "default", one trailing
// ".js" is dropped from the module.
QString canonicalUdfPath(const QString& path);

namespace convex {

// ---- client to server

struct Connect {
    QString sessionId;
    quint32 connectionCount = 0;
    std::optional<QString> lastCloseReason; // absent is sent as null
    double clientTs = 0;
    std::optional<quint64> maxObservedTimestamp;
};

struct QueryAdd {
    quint32 queryId = 0;
    QString udfPath;
    ConvexValue args; // the one args object
    // Sent (as null or text) only when re-adding after a reconnect.
    std::optional<std::optional<QString>> journal;
};
struct QueryRemove {
    quint32 queryId = 0;
};
using QuerySetModification = std::variant<QueryAdd, QueryRemove>;

struct ModifyQuerySet {
    quint32 baseVersion = 0;
    quint32 newVersion = 0;
    std::vector<QuerySetModification> modifications;
};

struct Mutation {
    quint32 requestId = 0;
    QString udfPath;
    ConvexValue args;
};
struct Action {
    quint32 requestId = 0;
    QString udfPath;
    ConvexValue args;
};

struct Authenticate {
    enum class TokenType { User, Admin, None_ };
    quint32 baseVersion = 0;
    TokenType tokenType = TokenType::None_;
    QString value; // the token for User and Admin; never logged
};

struct Event {
    QString eventType;
    QJsonValue event;
};

using ClientMessage = std::variant<Connect, ModifyQuerySet, Mutation, Action, Authenticate, Event>;

// ---- server to client

struct QueryUpdated {
    quint32 queryId = 0;
    ConvexValue value;
    QStringList logLines;
    std::optional<QString> journal;
};
struct QueryFailed {
    quint32 queryId = 0;
    QString errorMessage;
    QStringList logLines;
    std::optional<QString> journal;
    std::optional<ConvexValue> errorData; // absent unless the function threw application data
};
struct QueryRemoved {
    quint32 queryId = 0;
};
using StateModification = std::variant<QueryUpdated, QueryFailed, QueryRemoved>;

struct Transition {
    StateVersion startVersion;
    StateVersion endVersion;
    std::vector<StateModification> modifications;
    std::optional<double> clientClockSkew;
    std::optional<double> serverTs;
};

struct TransitionChunk {
    QString chunk;
    quint32 partNumber = 0;
    quint32 totalParts = 0;
    QString transitionId;
};

struct MutationResponse {
    quint32 requestId = 0;
    bool success = false;
    ConvexValue result; // the value, or the error message text on failure
    std::optional<quint64> ts;
    QStringList logLines;
    std::optional<ConvexValue> errorData;
};

struct ActionResponse {
    quint32 requestId = 0;
    bool success = false;
    ConvexValue result;
    QStringList logLines;
    std::optional<ConvexValue> errorData;
};

struct AuthError {
    QString error;
    std::optional<quint32> baseVersion;
    std::optional<bool> authUpdateAttempted;
};

struct FatalError {
    QString error;
};

struct Ping {};

using ServerMessage =
    std::variant<Transition, TransitionChunk, MutationResponse, ActionResponse, AuthError, FatalError, Ping>;

QJsonObject toJson(const ClientMessage& message);
QJsonObject toJson(const ServerMessage& message);
QByteArray toText(const QJsonObject& object);

// Strict readers; both throw ConvexProtocolError (value errors included).
ClientMessage parseClientMessage(const QJsonObject& object);
ServerMessage parseServerMessage(const QJsonObject& object);
// Parses a text frame into an object; throws ConvexProtocolError for bad JSON or a non-object.
QJsonObject parseFrame(const QByteArray& text);
// A server's text frame read in one pass by the strict JSON reader, as
// parseServerMessage(parseFrame(text)) reads it; the values of the message stay nodes of the
// parsed text where they can (see ConvexValue). Throws ConvexProtocolError.
ServerMessage parseServerFrame(QByteArray text);

} // namespace convex
} // namespace vesk
