#pragma once
// The backend's public error payload, and where to find one: in an error's text (possibly
// wrapped in other words or escaped as a JSON string), in bytes, or on any error value.

#include "VeskAPI/errors/PublicErrorPresentation.h"
#include "VeskAPI/errors/VeskCreateFailureReason.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace vesk {

class Error;
class JsonObjectReader;

struct PublicNetworkErrorPayload {
    qint64 statusCode = 0;
    // For logs; never shown to the user.
    QString internalMessage;
    // The backend's English sentence exactly as received.
    QString legacyUserDisplayMessage;
    std::optional<QString> rawBlockedReason;
    PublicErrorPresentationState presentation = PublicErrorPresentationState::invalidServerResponse();

    QString userDisplayMessage() const { return presentation.localizedMessage(); }
    // signInRequired for exactly "sign_in_required".
    std::optional<VeskCreateFailureReason> blockedReason() const;

    // Throws DecodingError ("Invalid HTTP status code" for a status that is not a whole
    // number from 100 to 599).
    static PublicNetworkErrorPayload decode(const JsonObjectReader& object);

    bool operator==(const PublicNetworkErrorPayload&) const = default;
};

namespace PublicNetworkErrorParser {
// The payload in a text: the whole text, else the span from the first "{" to the last "}",
// else that span unescaped once as a JSON string, searched again. Never fails.
std::optional<PublicNetworkErrorPayload> decode(const QString& text);
// The payload that the bytes hold as JSON; no trimming and no search. Never fails.
std::optional<PublicNetworkErrorPayload> decode(const QByteArray& bytes);
} // namespace PublicNetworkErrorParser

// The payload carried by an error: the text of a realtime client error, else the error's
// localized description.
std::optional<PublicNetworkErrorPayload> publicNetworkErrorPayload(const Error& error);
std::optional<PublicNetworkErrorPayload> publicNetworkErrorPayload(const std::exception_ptr& error);

} // namespace vesk
