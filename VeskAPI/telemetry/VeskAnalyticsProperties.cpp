/*
 * Builds the property maps of analytics events and reduces errors to a code, a status and a
 * failure map. The event builders write their required keys directly and pass optional ones
 * through insertIfPresent, so a missing value never shows up as an empty entry. On the failure
 * side, the exception_ptr overloads use visitError to reach the overloads taking an Error, where
 * the real rules are. analyticsFailureProperties combines the code and status lookups, which test
 * the same error independently and in different orders. Nothing is kept between calls, so they can
 * be made in any order.
 */
#include "VeskAPI/telemetry/VeskAnalyticsProperties.h"

#include "VeskAPI/errors/AuthHTTPClientError.h"
#include "VeskAPI/errors/BackgroundUploadError.h"
#include "VeskAPI/errors/ConvexConnectionInterruption.h"
#include "VeskAPI/errors/ErrorText.h"
#include "VeskAPI/errors/ProcessingError.h"
#include "VeskAPI/errors/PublicNetworkErrorPayload.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "VeskAPI/models/RemmetItem.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Text.h"

#include <QLatin1StringView>

namespace vesk {

namespace Key = AnalyticsPropertyKey;

namespace {

// The overloads keep the stored type: a flag goes in as a bool and a count as a 64-bit integer,
// not as text. Enumerations have no overload, so their callers check the optional and convert the
// value to its text themselves.
void insertIfPresent(QVariantMap& map, const QString& key, const std::optional<QString>& value) {
    if (value) {
        map.insert(key, *value);
    }
}

void insertIfPresent(QVariantMap& map, const QString& key, std::optional<bool> value) {
    if (value) {
        map.insert(key, *value);
    }
}

void insertIfPresent(QVariantMap& map, const QString& key, std::optional<qint64> value) {
    if (value) {
        map.insert(key, *value);
    }
}

} // namespace

namespace VeskAnalyticsProperties {

QVariantMap veskReference(const QString& veskID, const std::optional<QString>& contentKind,
                          const std::optional<QString>& source, std::optional<bool> isPublicShare,
                          std::optional<VeskSeedKind> seedKind) {
    QVariantMap p;
    p.insert(Key::veskID, veskID);
    insertIfPresent(p, Key::contentKind, contentKind);
    insertIfPresent(p, Key::source, source);
    insertIfPresent(p, Key::isPublicShare, isPublicShare);
    if (seedKind) {
        p.insert(Key::seedKind, rawValue(*seedKind));
    }
    return p;
}

QVariantMap veskCreate(std::optional<RemmetSourceType> sourceType, VeskCreateFlow flow,
                       std::optional<VeskCreateChannel> channel, const std::optional<QString>& source,
                       const std::optional<QString>& inputType, const std::optional<QString>& sourceHost,
                       const std::optional<QString>& veskID, const std::optional<QUuid>& uploadID,
                       std::optional<qint64> attempts) {
    QVariantMap p;
    p.insert(Key::sourceType, sourceType ? rawValue(*sourceType) : QStringLiteral("unknown"));
    // An explicit channel wins even when the source type implies another one. The nesting also
    // makes sure that sourceType is read only where it is known to hold a value.
    const VeskCreateChannel resolved =
        channel ? *channel : (sourceType ? veskCreateChannel(*sourceType) : VeskCreateChannel::app);
    p.insert(Key::channel, rawValue(resolved));
    p.insert(Key::flow, rawValue(flow));
    insertIfPresent(p, Key::source, source);
    insertIfPresent(p, Key::inputType, inputType);
    // The parameter hides the sourceHost functions of this namespace, so the text goes in as
    // given, without parsing or lower-casing. Callers must pass a host, for instance the result of
    // sourceHost, and not a whole link.
    insertIfPresent(p, Key::sourceHost, sourceHost);
    insertIfPresent(p, Key::veskID, veskID);
    if (uploadID) {
        // QUuid writes lower-case hex digits within braces; the event carries the bare upper-case
        // form, so an id must be converted the same way wherever it is to be matched with this
        // value.
        p.insert(QStringLiteral("upload_id"), uploadID->toString(QUuid::WithoutBraces).toUpper());
    }
    insertIfPresent(p, QStringLiteral("attempts"), attempts);
    return p;
}

// hasResults is taken as given and not derived from resultCount, so the caller has to keep the two
// in agreement.
QVariantMap search(qint64 queryLength, qint64 resultCount, bool hasResults) {
    QVariantMap p;
    p.insert(Key::queryLength, queryLength);
    p.insert(Key::resultCount, resultCount);
    p.insert(Key::hasResults, hasResults);
    return p;
}

QVariantMap veskChat(const QString& veskID, const std::optional<QString>& threadID,
                     std::optional<qint64> messageLength, std::optional<bool> threadCreated) {
    QVariantMap p;
    p.insert(Key::veskID, veskID);
    insertIfPresent(p, Key::threadID, threadID);
    insertIfPresent(p, Key::messageLength, messageLength);
    insertIfPresent(p, Key::threadCreated, threadCreated);
    return p;
}

QVariantMap pushOpen(const std::optional<QString>& veskID, bool hasDeepLink,
                     const std::optional<QString>& pushType) {
    QVariantMap p;
    p.insert(Key::hasDeepLink, hasDeepLink);
    insertIfPresent(p, Key::veskID, veskID);
    // Only the push type gets this check for empty text; an empty veskID is still written.
    if (pushType && !pushType->isEmpty()) {
        p.insert(Key::pushType, *pushType);
    }
    return p;
}

QVariantMap nearbyResults(qint64 resultCount, qint64 usedRadiusMeters) {
    QVariantMap p;
    p.insert(Key::resultCount, resultCount);
    p.insert(Key::usedRadiusMeters, usedRadiusMeters);
    return p;
}

// Takes values the caller already has, where analyticsFailureProperties works them out from an
// error. With no arguments the map is empty.
QVariantMap failure(const std::optional<QString>& errorCode, const std::optional<QString>& failureStage,
                    std::optional<qint64> statusCode, std::optional<bool> requiresSignIn,
                    std::optional<bool> willRetry) {
    QVariantMap p;
    insertIfPresent(p, Key::errorCode, errorCode);
    insertIfPresent(p, Key::failureStage, failureStage);
    insertIfPresent(p, Key::statusCode, statusCode);
    insertIfPresent(p, Key::requiresSignIn, requiresSignIn);
    insertIfPresent(p, Key::willRetry, willRetry);
    return p;
}

// Surface and reason are the only keys that are always present; a call with just these two gives a
// map of two entries.
QVariantMap veskCreateFailure(VeskCreateFailureReason reason, const VeskCreateFailureSurface& surface,
                              std::optional<VeskCreateFailurePrimaryAction> primaryAction,
                              std::optional<RemmetSourceType> sourceType,
                              std::optional<VeskCreateChannel> channel, const std::optional<QString>& source,
                              const std::optional<QString>& inputType,
                              const std::optional<QString>& sourceHost, std::optional<bool> savedToPhotos) {
    QVariantMap p;
    p.insert(Key::surface, surface.analyticsValue());
    p.insert(Key::reason, rawValue(reason));
    if (sourceType) {
        p.insert(Key::sourceType, rawValue(*sourceType));
    }
    if (channel) {
        p.insert(Key::channel, rawValue(*channel));
    }
    insertIfPresent(p, Key::source, source);
    insertIfPresent(p, Key::inputType, inputType);
    insertIfPresent(p, Key::sourceHost, sourceHost);
    if (primaryAction) {
        p.insert(Key::primaryAction, analyticsValue(*primaryAction));
    }
    insertIfPresent(p, Key::savedToPhotos, savedToPhotos);
    return p;
}

std::optional<QString> sourceHost(const std::optional<Url>& url) {
    if (!url) {
        return std::nullopt;
    }
    const std::optional<QString> host = url->host();
    if (!host) {
        return std::nullopt;
    }
    // A host of only (percent-encoded) blanks gives empty text, not none.
    return text::lowercased(text::trimmed(*host));
}

// Parses the text and leaves the rest to the Url overload; text that does not parse arrives there
// as an empty optional and comes back as none. A bare std::nullopt fits both overloads equally
// well and does not compile, so callers need a typed optional.
std::optional<QString> sourceHost(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    return sourceHost(Url::parse(*text));
}

// Differs from veskReference in taking the id and content kind from the item, so both keys are
// always written, and in adding the source type and host when the item has them.
QVariantMap shareReference(const RemmetItem& item, const std::optional<QString>& source,
                           std::optional<bool> isPublicShare) {
    QVariantMap p;
    p.insert(Key::veskID, item.id);
    p.insert(Key::contentKind, item.contentKind);
    insertIfPresent(p, Key::source, source);
    insertIfPresent(p, Key::isPublicShare, isPublicShare);
    if (item.sourceType) {
        p.insert(Key::sourceType, rawValue(*item.sourceType));
    }
    // No parameter hides the name here, so this calls the function: the item's link is cut down to
    // its host before it enters the map.
    insertIfPresent(p, Key::sourceHost, sourceHost(item.sourceUrl));
    return p;
}

} // namespace VeskAnalyticsProperties

namespace {

// The switch has no default, so compilers can warn when a new case lacks a code. These texts are
// what events are grouped by, so changing one splits the figures of that failure.
QString processingCode(ProcessingError::Case kind) {
    using C = ProcessingError::Case;
    switch (kind) {
    case C::missingImageData:
        return QStringLiteral("missing_image_data");
    case C::invalidImageData:
        return QStringLiteral("invalid_image_data");
    case C::imageEncodingFailed:
        return QStringLiteral("image_encoding_failed");
    case C::photoSaveDenied:
        return QStringLiteral("photo_save_denied");
    case C::photoSaveFailed:
        return QStringLiteral("photo_save_failed");
    case C::authenticationRequired:
        return QStringLiteral("authentication_required");
    case C::uploadFailed:
        return QStringLiteral("upload_failed");
    }
    // Reaching this point is undefined behaviour, so every enumerator needs a return above; the
    // empty return only satisfies compilers that expect one.
    Q_UNREACHABLE();
    return {};
}

QString authHTTPClientCode(AuthHTTPClientError::Case kind) {
    using C = AuthHTTPClientError::Case;
    switch (kind) {
    case C::authenticationRequired:
        return QStringLiteral("authentication_required");
    case C::unauthorizedAfterRefresh:
        return QStringLiteral("unauthorized_after_refresh");
    case C::invalidResponse:
        return QStringLiteral("invalid_response");
    case C::disallowedDestination:
        // Our own guard refused the request; its own code keeps it apart from a bad answer.
        return QStringLiteral("disallowed_destination");
    }
    Q_UNREACHABLE();
    return {};
}

QString remmetClientCode(const RemmetClientError& error) {
    using C = RemmetClientError::Case;
    switch (error.errorCase()) {
    case C::rejectedUpload:
        return QStringLiteral("rejected_upload");
    case C::httpError:
        // The status becomes part of the code, so 404 gives "http_404" and each status counts as a
        // failure of its own.
        return QStringLiteral("http_") + text::integerText(error.statusCode());
    case C::invalidShareURL:
        return QStringLiteral("invalid_share_url");
    case C::missingSession:
        return QStringLiteral("missing_session");
    case C::invalidServerResponse:
        return QStringLiteral("invalid_server_response");
    case C::unauthorized:
        return QStringLiteral("unauthorized");
    }
    Q_UNREACHABLE();
    return {};
}

// Takes a plain integer because errors of other classes can carry this domain too, so numbers
// without a name must be expected. They keep their value in the code: -999 gives "url_error_-999".
QString urlErrorCode(qint64 code) {
    switch (code) {
    case UrlError::NotConnectedToInternet:
        return QStringLiteral("not_connected_to_internet");
    case UrlError::TimedOut:
        return QStringLiteral("timed_out");
    case UrlError::NetworkConnectionLost:
        return QStringLiteral("network_connection_lost");
    case UrlError::CannotFindHost:
        return QStringLiteral("cannot_find_host");
    case UrlError::CannotConnectToHost:
        return QStringLiteral("cannot_connect_to_host");
    case UrlError::DNSLookupFailed:
        return QStringLiteral("dns_lookup_failed");
    default:
        return QStringLiteral("url_error_") + text::integerText(code);
    }
}

} // namespace

// The first rule that fits decides, so the order matters. An error with a backend payload ends
// here, with the blocked reason if there is one and the internal message otherwise, even if its
// class would match a rule further down.
std::optional<QString> analyticsErrorCode(const Error& error) {
    if (const auto payload = publicNetworkErrorPayload(error)) {
        if (const auto blocked = payload->blockedReason()) {
            return rawValue(*blocked);
        }
        return payload->internalMessage;
    }
    // dynamic_cast also accepts subclasses, so a class derived from one of the types tested here
    // takes its base's code unless its own rule comes earlier.
    if (const auto* processing = dynamic_cast<const ProcessingError*>(&error)) {
        return processingCode(processing->kind());
    }
    if (const auto* http = dynamic_cast<const AuthHTTPClientError*>(&error)) {
        return authHTTPClientCode(http->kind());
    }
    // Every error of this class gets the same code without a look at its details, and it shares
    // that code with RemmetClientError's missingSession case.
    if (dynamic_cast<const BackgroundUploadError*>(&error)) {
        return QStringLiteral("missing_session");
    }
    if (const auto* client = dynamic_cast<const RemmetClientError*>(&error)) {
        return remmetClientCode(*client);
    }
    // Comes before the domain test so that an error recognised as a connection interruption keeps
    // that name, even when it would also fit the URL-loading rule.
    if (const auto interruption = convexConnectionInterruption(error)) {
        return rawValue(*interruption);
    }
    // Any error bridged into the URL-loading domain counts, not only our own UrlError.
    if (error.domain() == QLatin1StringView("NSURLErrorDomain")) {
        return urlErrorCode(error.code());
    }
    return std::nullopt;
}

// Inside the lambda the argument is an Error, so the call resolves to the overload above and does
// not recurse.
std::optional<QString> analyticsErrorCode(const std::exception_ptr& error) {
    return visitError(error, [](const Error& e) { return analyticsErrorCode(e); });
}

std::optional<qint64> analyticsStatusCode(const Error& error) {
    // Here the class is tested before the payload, the reverse of analyticsErrorCode. The status
    // is read only for the httpError case; the other cases fall through to the payload check.
    if (const auto* client = dynamic_cast<const RemmetClientError*>(&error);
        client && client->errorCase() == RemmetClientError::Case::httpError) {
        return client->statusCode();
    }
    if (const auto payload = publicNetworkErrorPayload(error)) {
        return payload->statusCode;
    }
    return std::nullopt;
}

std::optional<qint64> analyticsStatusCode(const std::exception_ptr& error) {
    return visitError(error, [](const Error& e) { return analyticsStatusCode(e); });
}

QVariantMap analyticsFailureProperties(const Error& error, const std::optional<QString>& failureStage,
                                       const std::optional<QString>& fallbackCode) {
    QVariantMap p;
    // The fallback applies only when no rule knows the error and never replaces a code that was
    // found. A URL timeout that no earlier rule claims, with stage "upload" and fallback "other",
    // gives error_code "timed_out" and failure_stage "upload", and has no status_code unless a
    // payload supplies one.
    std::optional<QString> code = analyticsErrorCode(error);
    if (!code) {
        code = fallbackCode;
    }
    insertIfPresent(p, Key::errorCode, code);
    insertIfPresent(p, Key::failureStage, failureStage);
    insertIfPresent(p, Key::statusCode, analyticsStatusCode(error));
    return p;
}

// Adds no rules of its own: stage and fallback are handed on unchanged, so a wrapped error gives
// the same map as the Error itself.
QVariantMap analyticsFailureProperties(const std::exception_ptr& error,
                                       const std::optional<QString>& failureStage,
                                       const std::optional<QString>& fallbackCode) {
    return visitError(
        error, [&](const Error& e) { return analyticsFailureProperties(e, failureStage, fallbackCode); });
}

} // namespace vesk
