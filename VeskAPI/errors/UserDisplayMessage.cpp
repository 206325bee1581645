/*
 * Reduces a failure to one localised sentence by trying sources in a fixed order and returning at
 * the first that gives one. A decoded backend payload wins, checks for known kinds of error come
 * next, and the error's own text is used when none of those has answered. The exception_ptr
 * overload unwraps its error and takes the same path.
 */
#include "VeskAPI/errors/UserDisplayMessage.h"
#include "VeskAPI/resources/VeskAPILocalization.h"

#include "VeskAPI/errors/ConvexConnectionInterruption.h"
#include "VeskAPI/errors/ErrorText.h"
#include "VeskAPI/errors/PublicNetworkErrorPayload.h"
#include "platform/convex/ConvexClientError.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Text.h"

#include <QCoreApplication>

namespace vesk {

namespace {

QString lookUp(const char* english) {
    return VeskAPILocalization::text(english);
}

// Codes without a sentence here give nullopt, so the caller goes on to the error's own text.
std::optional<QString> urlErrorMessage(const UrlError& error) {
    switch (error.urlCode()) {
    case UrlError::NotConnectedToInternet:
        return lookUp(QT_TRANSLATE_NOOP("VeskAPI", "You're offline. Check your connection and try again."));
    case UrlError::TimedOut:
        return lookUp(QT_TRANSLATE_NOOP("VeskAPI", "The request timed out. Please try again."));
    case UrlError::NetworkConnectionLost:
    case UrlError::CannotFindHost:
    case UrlError::CannotConnectToHost:
    case UrlError::DNSLookupFailed:
        return lookUp(QT_TRANSLATE_NOOP("VeskAPI", "Network error. Please try again."));
    default:
        return std::nullopt;
    }
}

} // namespace

QString userDisplayMessage(const Error& error) {
    if (const auto payload = publicNetworkErrorPayload(error)) {
        return payload->userDisplayMessage();
    }
    if (convexConnectionInterruption(error)) {
        return lookUp(QT_TRANSLATE_NOOP("VeskAPI", "Network error. Please try again."));
    }
    // Has to follow the payload check: a realtime client error can carry a payload, and testing
    // the type first would replace the backend's sentence with this fixed one.
    if (dynamic_cast<const ConvexClientError*>(&error)) {
        return lookUp(QT_TRANSLATE_NOOP("VeskAPI", "Invalid server response."));
    }
    if (const auto* urlError = dynamic_cast<const UrlError*>(&error)) {
        if (auto message = urlErrorMessage(*urlError)) {
            return *message;
        }
    }
    // An empty sentence of the error's own would show a blank message: it falls through.
    if (const auto own = error.errorDescription(); own && !own->isEmpty()) {
        return *own;
    }
    // Trimming makes a description of only spaces count as empty, so it ends in the generic
    // sentence.
    if (const QString description = text::trimmed(error.localizedDescription()); !description.isEmpty()) {
        return description;
    }
    return lookUp(QT_TRANSLATE_NOOP("VeskAPI", "Something went wrong. Please try again."));
}

QString userDisplayMessage(const std::exception_ptr& error) {
    return visitError(error, [](const Error& e) { return userDisplayMessage(e); });
}

} // namespace vesk
