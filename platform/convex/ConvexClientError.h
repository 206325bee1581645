#pragma once
// The one error kind of the realtime backend client. Each case carries one text:
// - convexError: the backend function threw an application error; the text is its data as
//   compact Convex JSON (so "null" when the function threw null data);
// - serverError: the backend (or the connection) failed the call; the text is the message;
// - internalError: the client itself could not do what was asked.

#include "platform/foundation/Error.h"

namespace vesk {

class ConvexClientError final : public Error {
public:
    enum class Kind { internalError, convexError, serverError };

    ConvexClientError(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}

    static ConvexClientError internal(QString message) { return {Kind::internalError, std::move(message)}; }
    static ConvexClientError application(QString dataJson) {
        return {Kind::convexError, std::move(dataJson)};
    }
    static ConvexClientError server(QString message) { return {Kind::serverError, std::move(message)}; }

    Kind kind() const { return m_kind; }
    // The message, or the data's JSON text for convexError.
    const QString& text() const { return m_text; }

    QString typeName() const override { return QStringLiteral("ClientError"); }
    // "ServerError(msg: "…")", "ConvexError(data: "…")", "InternalError(msg: "…")".
    QString description() const override;
    qint64 code() const override { return static_cast<qint64>(m_kind); }

    // The fixed texts of a call that a reconnect or a change of sign-in cut off.
    static QString connectionLostDuringAction() {
        return QStringLiteral("Connection lost while action was in flight");
    }
    static QString authenticationChanged() {
        return QStringLiteral("Authentication changed before the request completed");
    }

private:
    Kind m_kind;
    QString m_text;
};

} // namespace vesk
