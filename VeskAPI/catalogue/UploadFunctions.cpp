// Creating items (one upload call, the batch, the conveniences that throw a rejection) and
// storing image bytes in object storage: intent, PUT with retries, confirmation with
// retries, and deleting the media again when a later step fails.
//
// The PUT goes only where the intent may send it: an https URL (plain http to loopback only
// through a policy a test sets), a method that is an HTTP token, and header names that are
// tokens with values free of CR, LF and NUL. Anything else is an unusable intent.

#include "VeskAPI/auth/AuthAPI.h"
#include "VeskAPI/catalogue/CatalogueCalls.h"
#include "VeskAPI/catalogue/UploadRecords.h"
#include "VeskAPI/core/ConvexRemmetClient.h"
#include "VeskAPI/errors/ErrorText.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "VeskAPI/models/RemmetSourceType.h"
#include "VeskConstants/RemmetLog.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/async/SleepFor.h"

namespace vesk {

using catalogue::flag;
using catalogue::str;
using catalogue::then;

namespace {

constexpr auto mutation = ConvexRequestKind::mutation;
constexpr auto action = ConvexRequestKind::action;

// The three steps of storing a file, in the order they can run: ask for an intent, confirm after
// the PUT, delete when the PUT or a later step fails. The part after the colon names the function
// within its Convex module.
const QString intentPath = QStringLiteral("action/media/createR2UploadIntent:createR2UploadIntent");
const QString completePath = QStringLiteral("action/media/completeR2Upload:completeR2Upload");
const QString deletePath = QStringLiteral("action/media/deleteUnattachedR2Media:deleteUnattachedR2Media");

// ---- Outcome rule

UploadRemmetResult outcomeOf(const UploadRemmetMutationResult& reply) {
    // The status is compared exactly, case included. A started reply has to carry the item id, the
    // job id and the item together; with one of them absent it counts as a broken answer, so
    // callers never get a half-filled result.
    if (reply.status == u"started") {
        if (!reply.remmetId || !reply.jobId || !reply.item) {
            throw RemmetClientError::invalidServerResponse();
        }
        return UploadRemmetResult::started({*reply.remmetId, *reply.jobId, *reply.item});
    }
    if (reply.status == u"rejected") {
        // invalidServerResponse doubles as the mark for "nothing to show yet". A presentation of
        // another kind replaces it first, otherwise a usable userMessage does: no presentation and
        // the message "Too large" give serverEnglish("Too large"). If neither is there the mark
        // stays and the check below throws.
        PublicErrorPresentationState presentation = PublicErrorPresentationState::invalidServerResponse();
        if (reply.presentation &&
            reply.presentation->kind() != PublicErrorPresentationState::Case::invalidServerResponse) {
            presentation = *reply.presentation;
        } else if (const auto message = trimmedNonEmpty(reply.userMessage)) {
            presentation = PublicErrorPresentationState::serverEnglish(*message);
        }
        // A rejection needs both a reason and something to show. A good message without a reason
        // still ends as an invalid answer.
        if (!reply.reason ||
            presentation.kind() == PublicErrorPresentationState::Case::invalidServerResponse) {
            throw RemmetClientError::invalidServerResponse();
        }
        return UploadRemmetResult::rejected({*reply.reason, presentation});
    }
    // Reached by a status that is neither of the two, so a status added on the backend fails here
    // until it gets its own branch.
    throw RemmetClientError::invalidServerResponse();
}

// Turns a rejection, which is a plain value up to here, into an exception that carries the user's
// message. The uploads that promise an item pass their result through this.
RemmetItem itemOf(const UploadRemmetResult& result) {
    if (const auto* rejected = result.rejectedResult()) {
        throw RemmetClientError::rejectedUpload(rejected->userMessage());
    }
    // Dereferenced without a check because outcomeOf builds only started and rejected results, and
    // the rejected one has already thrown.
    return result.startedResult()->item;
}

// Same rule as itemOf, for callers that need the job id along with the item.
UploadRemmetStartedResult startedOf(const UploadRemmetResult& result) {
    if (const auto* rejected = result.rejectedResult()) {
        throw RemmetClientError::rejectedUpload(rejected->userMessage());
    }
    return *result.startedResult();
}

// ---- The intent's request

bool isTokenChar(QChar c) {
    // Has to come before the narrowing to char, which keeps only the low byte: U+0141 would turn
    // into 0x41 and pass as the letter A.
    if (c.unicode() > 0x7f) {
        return false;
    }
    const char ascii = char(c.unicode());
    return (ascii >= '0' && ascii <= '9') || (ascii >= 'a' && ascii <= 'z') ||
           (ascii >= 'A' && ascii <= 'Z') || std::strchr("!#$%&'*+-.^_`|~", ascii) != nullptr;
}

bool isHttpToken(const QString& text) {
    // The test for empty text is needed because all_of is true of an empty range.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

bool isSafeHeaderValue(const QString& value) {
    // CR or LF would end the header line and let the rest of the value be read as a further
    // header. An empty value passes.
    return std::none_of(value.begin(), value.end(),
                        [](QChar c) { return c == u'\r' || c == u'\n' || c == QChar(0); });
}

// The PUT the intent describes, or none when the intent is not usable.
std::optional<HttpRequest> uploadRequestOf(const R2UploadIntentResponse& intent,
                                           const ConvexRemmetClient::R2UploadURLPolicy& policy) {
    const auto url = Url::parse(intent.uploadUrl);
    if (!url) {
        return std::nullopt;
    }
    // A policy replaces the https check and is not added to it, so a policy that is set decides
    // alone which URLs may receive the bytes.
    const bool allowed = policy ? policy(*url) : ConvexRemmetClient::isHttpsUploadURL(*url);
    if (!allowed || !isHttpToken(intent.method)) {
        return std::nullopt;
    }
    // toLatin1 loses nothing here, since the token check has refused every character above 0x7f.
    HttpRequest request(intent.method.toLatin1(), url->toQUrl());
    // The request is sent to the QUrl, so that form is checked too, although the Url parsed.
    if (!request.url.isValid()) {
        return std::nullopt;
    }
    // The longest wait for more data, and the longest the whole transfer may take.
    request.stallTimeout = std::chrono::seconds(60);
    // The limits are part of the request, which is the same one for each attempt. Data that keeps
    // arriving within every 60 seconds is still cut off at 120.
    request.timeout = std::chrono::seconds(120);
    // The answer's body is read only for an error message; its status judges it whatever its
    // length, so a storage host streaming without end costs no memory.
    request.keptBodyBytes = 64 * 1024;
    // One unusable header voids the whole intent. Leaving just that header out would send a PUT
    // other than the one the intent describes.
    for (const R2UploadIntentHeader& header : intent.headers) {
        if (!isHttpToken(header.name) || !isSafeHeaderValue(header.value)) {
            return std::nullopt;
        }
        // A later header of the same name replaces an earlier one.
        request.setHeader(header.name.toLatin1(), header.value.toUtf8());
    }
    // Carries no body: putWithRetries hands the bytes to the transport next to the request.
    return request;
}

void logRetry(const char* step, int attempt, const std::exception_ptr& error) {
    // The attempt number is that of the try that has just failed, counted from 1. The error text
    // is appended after the arg calls, so a percent sign in it is not taken for a placeholder.
    const QString description = visitError(error, [](const Error& e) { return e.description(); });
    RemmetLog::info(QStringLiteral("R2 upload %1 attempt=%2 failed; retrying. error=")
                            .arg(QLatin1StringView(step))
                            .arg(attempt) +
                        errorTextForLog(description),
                    RemmetLogCategory::ConvexRemmetClient);
}

void throwIfCancelled(const CancellationToken& token) {
    // Cancellation is raised as an exception, so it leaves the retry loops like a failure and
    // reaches the cleanup in uploadMedia.
    if (token.isCancelled()) {
        throw CancellationError();
    }
}

// Sends the bytes until an attempt succeeds or the policy refuses another one, then throws the
// last error. The parameters are taken by value because the coroutine still uses them after it has
// been suspended, when a caller's temporaries may be gone.
QCoro::Task<void> putWithRetries(ConvexRemmetClient client, HttpRequest request, QByteArray data,
                                 CancellationToken token) {
    // Policy and transport are fetched once, so all attempts of one upload follow the same rules.
    const R2UploadRetryPolicy policy = client.r2RetryPolicy();
    const ConvexRemmetClient::R2PutTransport transport = client.r2PutTransport();
    // The loop has no limit of its own; shouldRetryPut ends it. If the policy refuses after
    // attempt 3, three PUTs were sent, with waits of delay(1) and delay(2) between them.
    for (int attempt = 1;; ++attempt) {
        throwIfCancelled(token);
        // The error is kept in a variable because C++ does not allow co_await inside a catch
        // handler, and the wait before the next attempt is awaited.
        std::exception_ptr failure;
        try {
            auto sending = transport(request, data);
            const HttpResponse response = co_await std::move(sending);
            // Numbers below 100 are not HTTP statuses, so there is no status to report. Thrown
            // inside the try, this goes through the retry policy like a transport error.
            if (response.statusCode < 100) {
                throw RemmetClientError::invalidServerResponse();
            }
            // A response that arrives with a failing status does not throw by itself. Turning it
            // into an httpError lets the policy judge statuses and transport errors in one place.
            if (!response.isSuccess()) {
                throw RemmetClientError::httpError(response.statusCode,
                                                   AuthAPI::serverErrorMessage(response.body));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            co_return;
        }
        // Asked with the number of the attempt just made, before any logging or waiting, so the
        // final failure is rethrown at once and logs no retry.
        if (!policy.shouldRetryPut(failure, attempt)) {
            std::rethrow_exception(failure);
        }
        logRetry("PUT", attempt, failure);
        // The wait takes the token as well. Should the token be cancelled meanwhile, the check at
        // the top of the loop stops the next PUT at the latest.
        co_await sleepFor(policy.delay(attempt), token);
    }
}

// Tells the backend that the bytes are stored. It has the shape of putWithRetries but its own
// retry rule and wait. When an answer gets lost, the same mediaId is confirmed again, so the
// backend may see one id more than once.
QCoro::Task<void> confirmWithRetries(ConvexRemmetClient client, QString mediaId, CancellationToken token) {
    const R2UploadRetryPolicy policy = client.r2RetryPolicy();
    for (int attempt = 1;; ++attempt) {
        throwIfCancelled(token);
        std::exception_ptr failure;
        try {
            // Any answer that decodes confirms; its "ok" is not looked at.
            auto call = client.performRequest(action, completePath,
                                              ConvexArguments{{QStringLiteral("mediaId"), str(mediaId)}},
                                              &CompleteR2UploadResponse::decode, false, token);
            (void)co_await std::move(call);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            co_return;
        }
        // A separate rule from the PUT's, so the two steps can differ in which errors and how many
        // attempts they allow.
        if (!policy.shouldRetryComplete(failure, attempt)) {
            std::rethrow_exception(failure);
        }
        logRetry("completion", attempt, failure);
        // The same baseDelay after each failure, whereas the PUT asks the policy for a delay by
        // attempt number.
        co_await sleepFor(policy.baseDelay, token);
    }
}

// Sent even from a cancelled task; its answer and failure are ignored.
QCoro::Task<void> discardMedia(ConvexRemmetClient client, QString mediaId) {
    // Swallowing everything matters to the callers: they hold the error that led here and rethrow
    // it afterwards, and an exception from the deletion would take its place. It also lets a loop
    // over several ids reach the last one.
    try {
        auto deleting = client.deleteUploadedMedia(std::move(mediaId));
        (void)co_await std::move(deleting);
    } catch (...) {
    }
}

// Stores one file and returns its media id, which exists only once the backend has answered the
// intent call. Until then a failure simply leaves the coroutine; once the PUT has begun, a failure
// first deletes the media.
QCoro::Task<UploadedRemmetMedia> uploadMedia(ConvexRemmetClient client, QByteArray data, QString contentType,
                                             std::optional<QString> sourceUrl,
                                             std::optional<QString> metadata, bool isSource, bool isPrimary,
                                             qint64 order, CancellationToken token,
                                             ConvexRemmetClient::R2UploadURLPolicy policy) {
    // Source URL and metadata go as null when absent.
    const ConvexArguments intentArguments{
        {QStringLiteral("contentType"), str(contentType)},
        {QStringLiteral("sizeBytes"), argumentNumber(qint64(data.size()))},
        {QStringLiteral("sourceUrl"), sourceUrl ? std::optional(str(*sourceUrl)) : std::nullopt},
        {QStringLiteral("metadata"), metadata ? std::optional(str(*metadata)) : std::nullopt},
        {QStringLiteral("isSource"), flag(isSource)},
        {QStringLiteral("isPrimary"), flag(isPrimary)},
        {QStringLiteral("order"), argumentNumber(order)},
    };
    // Asked once, without retries. The size announced is that of the very bytes the PUT sends.
    auto intentCall = client.performRequest(action, intentPath, intentArguments,
                                            &R2UploadIntentResponse::decode, false, token);
    const R2UploadIntentResponse intent = co_await std::move(intentCall);
    // The intent is checked in full before any byte leaves, with the policy the client was given.
    const std::optional<HttpRequest> request = uploadRequestOf(intent, policy);
    if (!request) {
        // As with a URL that does not parse: nothing is sent and nothing cleaned up.
        RemmetLog::error(QStringLiteral("R2 upload intent unusable; nothing sent."),
                         RemmetLogCategory::ConvexRemmetClient);
        throw RemmetClientError::invalidServerResponse();
    }
    std::exception_ptr failure;
    // PUT and confirmation share one try because both failures need the same cleanup. The
    // confirmation runs only when the PUT has returned normally.
    try {
        co_await putWithRetries(client, *request, data, token);
        co_await confirmWithRetries(client, intent.mediaId, token);
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancelled upload gets here too, since CancellationError is thrown inside the try. The
    // deletion is awaited outside the handler and before the rethrow, so the caller sees the error
    // only after the cleanup attempt has ended.
    if (failure) {
        co_await discardMedia(client, intent.mediaId);
        std::rethrow_exception(failure);
    }
    co_return UploadedRemmetMedia{intent.mediaId};
}

// Creates one item from media stored earlier. It takes charge of those ids: if no item comes of
// the call, all of them are deleted, and the caller cannot try again with the same ids.
QCoro::Task<RemmetItem> imageSetItem(ConvexRemmetClient client, QStringList mediaIds,
                                     RemmetSourceType sourceType,
                                     std::optional<UploadRemmetShareInfo> shareInfo,
                                     CancellationToken token) {
    std::exception_ptr failure;
    try {
        auto upload =
            client.uploadRemmet(UploadRemmetInput::imageSet(mediaIds, sourceType, shareInfo), token);
        const UploadRemmetResult result = co_await std::move(upload);
        // itemOf runs inside the try on purpose: a rejection throws here and so leads to the same
        // deletions as a failed call.
        co_return itemOf(result);
    } catch (...) {
        failure = std::current_exception();
    }
    // One after the other, in order, whatever each deletion does.
    for (const QString& mediaId : mediaIds) {
        co_await discardMedia(client, mediaId);
    }
    // The pointer is set whenever this line is reached, because the try block either returned the
    // item or threw.
    std::rethrow_exception(failure);
}

QCoro::Task<RemmetItem> imageItem(ConvexRemmetClient client, QByteArray data, QString contentType,
                                  RemmetSourceType sourceType, std::optional<QString> sourceUrl,
                                  std::optional<QString> metadata,
                                  std::optional<UploadRemmetShareInfo> shareInfo, CancellationToken token) {
    // Stays outside the try: if storing fails, uploadMedia has done its own cleanup and there is
    // no id to delete here. The three literals make the file the source, not the primary one, at
    // order 0. sourceUrl is copied because the item below needs it again, while metadata is used
    // only here and moved.
    auto storing = client.uploadFileToMedia(std::move(data), std::move(contentType), sourceUrl,
                                            std::move(metadata), true, false, 0, token);
    const UploadedRemmetMedia media = co_await std::move(storing);
    std::exception_ptr failure;
    try {
        // From here on the media exists without an item. A failure, a cancellation that surfaces
        // as an exception, or a rejection thrown by itemOf therefore deletes it below before the
        // error goes on.
        auto upload = client.uploadRemmet(
            UploadRemmetInput::image(media.mediaId, sourceType, sourceUrl, shareInfo), token);
        const UploadRemmetResult result = co_await std::move(upload);
        co_return itemOf(result);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await discardMedia(client, media.mediaId);
    std::rethrow_exception(failure);
}

} // namespace

bool ConvexRemmetClient::isHttpsUploadURL(const Url& url) {
    // The default rule when no policy is set. The scheme is compared without regard to case, so
    // "HTTPS" passes, and a URL that carries a user name or a password is refused even over https.
    const auto host = url.host();
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && host &&
           !host->isEmpty() && !url.user() && !url.password();
}

// ---- Creating items

QCoro::Task<UploadRemmetResult> ConvexRemmetClient::uploadRemmet(UploadRemmetInput input,
                                                                 CancellationToken token) const {
    // A rejection comes back as a value here, so callers can show its reason; only the methods
    // built on itemOf and startedOf turn it into an exception.
    return then(performRequest(mutation, QStringLiteral("mutations/uploadRemmet:uploadRemmet"),
                               ConvexArguments{{QStringLiteral("input"), QJsonValue(input.argumentMap())}},
                               &UploadRemmetMutationResult::decode, false, token),
                [](UploadRemmetMutationResult reply) { return outcomeOf(reply); });
}

QCoro::Task<QList<UploadRemmetResult>> ConvexRemmetClient::uploadRemmets(QList<UploadRemmetInput> inputs,
                                                                         CancellationToken token) const {
    // Nothing is cut short for an empty list: the call is still made, with an empty array.
    QJsonArray maps;
    for (const UploadRemmetInput& input : inputs) {
        maps.append(input.argumentMap());
    }
    return then(performRequest(mutation, QStringLiteral("mutations/uploadRemmets:uploadRemmets"),
                               ConvexArguments{{QStringLiteral("inputs"), QJsonValue(maps)}},
                               &UploadRemmetsMutationResponse::decode, false, token),
                [](UploadRemmetsMutationResponse response) {
                    // The first reply that fits no outcome fails the whole batch.
                    QList<UploadRemmetResult> results;
                    // Results keep the order of the replies. A rejected entry does not throw but
                    // stays in its place: started, rejected, started gives three results.
                    for (const auto& reply : response.results) {
                        results.append(outcomeOf(reply));
                    }
                    return results;
                });
}

QCoro::Task<RemmetItem> ConvexRemmetClient::uploadUrl(Url sourceUrl,
                                                      std::optional<RemmetSourceType> sourceType,
                                                      std::optional<UploadRemmetShareInfo> shareInfo,
                                                      CancellationToken token) const {
    // Without a source type the link counts as coming from the share sheet.
    return then(uploadRemmet(UploadRemmetInput::url(sourceType.value_or(RemmetSourceType::shareSheetUrl),
                                                    sourceUrl.toString(), std::move(shareInfo)),
                             token),
                &itemOf);
}

QCoro::Task<UploadRemmetStartedResult>
ConvexRemmetClient::uploadUrlStarted(Url sourceUrl, std::optional<RemmetSourceType> sourceType,
                                     std::optional<UploadRemmetShareInfo> shareInfo,
                                     CancellationToken token) const {
    // The same request as uploadUrl, down to the default source type; only the last step differs
    // and keeps the job id for the caller.
    return then(uploadRemmet(UploadRemmetInput::url(sourceType.value_or(RemmetSourceType::shareSheetUrl),
                                                    sourceUrl.toString(), std::move(shareInfo)),
                             token),
                &startedOf);
}

QCoro::Task<UploadRemmetStartedResult>
ConvexRemmetClient::uploadShareTextStarted(QString shareText, RemmetSourceType sourceType,
                                           std::optional<UploadRemmetShareInfo> shareInfo,
                                           CancellationToken token) const {
    // The source type has no default here, unlike with the two URL methods, so the caller has to
    // say where the text came from.
    return then(
        uploadRemmet(UploadRemmetInput::shareText(sourceType, std::move(shareText), std::move(shareInfo)),
                     token),
        &startedOf);
}

QCoro::Task<RemmetItem>
ConvexRemmetClient::uploadImageSetRemmet(QStringList mediaIds, RemmetSourceType sourceType,
                                         std::optional<UploadRemmetShareInfo> shareInfo,
                                         CancellationToken token) const {
    // The client is copied into the coroutine, which uses it again for the deletions after a
    // failure.
    return imageSetItem(*this, std::move(mediaIds), sourceType, std::move(shareInfo), std::move(token));
}

QCoro::Task<RemmetItem> ConvexRemmetClient::uploadImageRemmet(
    QByteArray data, std::optional<QString> /*filename*/, QString contentType, RemmetSourceType sourceType,
    std::optional<QString> sourceUrl, std::optional<QString> metadata,
    std::optional<UploadRemmetShareInfo> shareInfo, CancellationToken token) const {
    // The file name is accepted but not used: nothing of it reaches the intent or the item. The
    // bytes are moved along rather than copied by this call.
    return imageItem(*this, std::move(data), std::move(contentType), sourceType, std::move(sourceUrl),
                     std::move(metadata), std::move(shareInfo), std::move(token));
}

// ---- Media in object storage

QCoro::Task<UploadedRemmetMedia>
ConvexRemmetClient::uploadFileToMedia(QByteArray data, QString contentType, std::optional<QString> sourceUrl,
                                      std::optional<QString> metadata, bool isSource, bool isPrimary,
                                      qint64 order, CancellationToken token) const {
    // Hands over the URL policy stored in this client; when none is set, uploadRequestOf falls
    // back to isHttpsUploadURL. Nothing here ties the stored media to an item, so a caller that
    // fails to create one has to delete it.
    return uploadMedia(*this, std::move(data), std::move(contentType), std::move(sourceUrl),
                       std::move(metadata), isSource, isPrimary, order, std::move(token),
                       m_r2UploadURLPolicy);
}

QCoro::Task<bool> ConvexRemmetClient::deleteUploadedMedia(QString mediaId) const {
    // No token is passed, which lets the cleanup be sent after the upload's own token has been
    // cancelled. The backend's "ok" is returned to direct callers, while discardMedia drops it.
    return then(performRequest(action, deletePath, ConvexArguments{{QStringLiteral("mediaId"), str(mediaId)}},
                               &DeleteUnattachedR2MediaResponse::decode, true),
                [](DeleteUnattachedR2MediaResponse response) { return response.ok; });
}

} // namespace vesk
