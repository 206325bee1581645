/*
 * Recovers a structured error payload from an error's text, which may be bare JSON, JSON with
 * other words around it, or JSON escaped inside a string. The overloads taking an error choose the
 * text, the parser narrows it down to an object, and the payload decoder validates the fields.
 * That decoder throws on bad input, and the helper that calls it turns the exception into an empty
 * optional, which the parser takes as a cue to try the next reading.
 */
#include "VeskAPI/errors/PublicNetworkErrorPayload.h"

#include "VeskAPI/errors/ErrorText.h"
#include "platform/convex/ConvexClientError.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Text.h"

#include <cmath>

namespace vesk {

namespace {

qint64 readStatusCode(const JsonValueReader& value) {
    const double number = value.toDouble();
    // Only whole numbers from 100 to 599 pass: 404.0 is accepted, 404.5 and 600 are not.
    if (!std::isfinite(number) || std::trunc(number) != number || number < 100 || number > 599) {
        value.dataCorrupted(QStringLiteral("Invalid HTTP status code"));
    }
    return static_cast<qint64>(number);
}

std::optional<PublicNetworkErrorPayload> decodeObject(const QByteArray& bytes) noexcept {
    try {
        const QJsonValue value = json::parse(bytes);
        // The reader is given the address of root, so root must live until decoding is done.
        const json::detail::PathNode root;
        const JsonValueReader reader(value, &root);
        return PublicNetworkErrorPayload::decode(reader.object());
    } catch (...) {
        return std::nullopt;
    }
}

// One level of JSON string escaping undone, or nothing when the text is no JSON string body.
std::optional<QString> unescapedOnce(const QString& span) noexcept {
    try {
        // Added quotes make the JSON parser do the unescaping: {\"a\":1} comes back as {"a":1}. A
        // span with bare quotes ends the string early, fails to parse and gives nothing.
        const QJsonValue value = json::parse((u'"' + span + u'"').toUtf8());
        if (!value.isString()) {
            return std::nullopt;
        }
        return value.toString();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

std::optional<VeskCreateFailureReason> PublicNetworkErrorPayload::blockedReason() const {
    if (rawBlockedReason && *rawBlockedReason == QLatin1StringView("sign_in_required")) {
        return VeskCreateFailureReason::signInRequired;
    }
    // An unrecognised reason does not fail the payload; its text stays readable in
    // rawBlockedReason.
    return std::nullopt;
}

PublicNetworkErrorPayload PublicNetworkErrorPayload::decode(const JsonObjectReader& object) {
    PublicNetworkErrorPayload payload;
    payload.statusCode = object.required("statusCode", &readStatusCode);
    payload.internalMessage = object.required<QString>("internalMessage");
    payload.legacyUserDisplayMessage = object.required<QString>("userDisplayMessage");
    payload.rawBlockedReason = object.optional<QString>("blockedReason");
    std::optional<PublicErrorPresentationState> state;
    if (object.contains("presentation") && !object.isNull("presentation")) {
        // This decode reports a malformed presentation as a state and does not throw, so the
        // payload survives and falls back to the legacy message below.
        state = object.required("presentation", &PublicErrorPresentationState::decode);
    }
    if (state && state->kind() == PublicErrorPresentationState::Case::resolved) {
        payload.presentation = *std::move(state);
    } else {
        // Trimming makes a message of only spaces count as empty, which selects
        // invalidServerResponse.
        const QString sentence = text::trimmed(payload.legacyUserDisplayMessage);
        payload.presentation = sentence.isEmpty() ? PublicErrorPresentationState::invalidServerResponse()
                                                  : PublicErrorPresentationState::serverEnglish(sentence);
    }
    return payload;
}

std::optional<PublicNetworkErrorPayload> PublicNetworkErrorParser::decode(const QString& input) {
    // A loop rather than recursion: every pass that goes on has undone at least one escape,
    // so the text gets strictly shorter and the search ends however deep the nesting.
    QString remaining = input;
    for (;;) {
        const QString candidate = text::trimmed(remaining);
        if (candidate.isEmpty()) {
            return std::nullopt;
        }
        if (auto payload = decodeObject(candidate.toUtf8())) {
            return payload;
        }
        const qsizetype first = candidate.indexOf(u'{');
        const qsizetype last = candidate.lastIndexOf(u'}');
        if (first < 0 || last < 0 || last < first) {
            return std::nullopt;
        }
        // Cuts away text on both sides: Error: {"a":1} at x leaves {"a":1}. Nested braces survive
        // because the last closing brace is used.
        const QString span = candidate.mid(first, last - first + 1);
        if (auto payload = decodeObject(span.toUtf8())) {
            return payload;
        }
        auto unescaped = unescapedOnce(span);
        // An unchanged span had no escape left to undo, and going on with it would loop forever.
        if (!unescaped || *unescaped == span) {
            return std::nullopt;
        }
        remaining = *std::move(unescaped);
    }
}

std::optional<PublicNetworkErrorPayload> PublicNetworkErrorParser::decode(const QByteArray& bytes) {
    // Bytes must be one complete object; the search and unescaping done for strings are not
    // applied.
    return decodeObject(bytes);
}

std::optional<PublicNetworkErrorPayload> publicNetworkErrorPayload(const Error& error) {
    if (const auto* client = dynamic_cast<const ConvexClientError*>(&error)) {
        return PublicNetworkErrorParser::decode(client->text());
    }
    return PublicNetworkErrorParser::decode(error.localizedDescription());
}

std::optional<PublicNetworkErrorPayload> publicNetworkErrorPayload(const std::exception_ptr& error) {
    return visitError(error, [](const Error& e) { return publicNetworkErrorPayload(e); });
}

} // namespace vesk
