#pragma once
// The backend function catalogue, a value copied freely (copies share the request client,
// the session store, the bearer HTTP client and the binder). This header declares the whole
// class once; the request and subscription pipelines and the watched queries are defined in
// core/, the catalogue's other methods in catalogue/.
//
// performRequest: bind the stored session when the client is signed out, check
// cancellation (unless ignored), run the call, log one line per outcome, leave a breadcrumb
// for slow attempts, recover once from a 401 (forced refresh and retry) and sign the user
// out after a further 401.
//
// performStream: the same for a watched query, with one re-subscription for the stream's
// whole life. The stream comes back at once; a feeding task does the work, and stopping
// the consumer cancels it and the backend subscription.

#include "VeskAPI/auth/AuthHTTPClient.h"
#include "VeskAPI/auth/AuthUser.h"
#include "VeskAPI/core/ConvexCachedAuthBinder.h"
#include "VeskAPI/core/ConvexRequestClient.h"
#include "VeskAPI/core/ConvexRequestKind.h"
#include "VeskAPI/core/ConvexRequestSupport.h"
#include "VeskAPI/core/UserProfile.h"
#include "VeskAPI/lists/ImportJob.h"
#include "VeskAPI/lists/ListRecords.h"
#include "VeskAPI/models/RemmetDetailsV2.h"
#include "VeskAPI/uploads/R2UploadRetryPolicy.h"
#include "platform/foundation/async/Resume.h"
#include "platform/foundation/async/SharedTask.h"
#include "platform/foundation/http/HttpTransport.h"

#include <QJsonValue>
#include <QList>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class AuthSessionStoring;
class Clock;
class RealtimeClient;

namespace convexdetail {
// Always suspends and resumes on the next turn of the event loop, so the caller that
// started a task gets control back before the task does anything.
struct ResumeLater {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        detail::postResume(detail::resumeContext(), handle);
    }
    void await_resume() const noexcept {}
};
} // namespace convexdetail

class ConvexRemmetClient {
public:
    // Sends the object-storage upload: the request (method, URL, headers) and the bytes of its
    // body; any status comes back as a response, a transport failure throws UrlError.
    using R2PutTransport = std::function<QCoro::Task<HttpResponse>(HttpRequest request, QByteArray body)>;

    // Over a realtime client: the request client is a new LiveConvexRequestClient. Without an
    // HTTP client, a new one over the session store and the process-wide transport.
    ConvexRemmetClient(std::shared_ptr<RealtimeClient> client,
                       std::shared_ptr<AuthSessionStoring> sessionStore,
                       std::shared_ptr<AuthHTTPClient> authHTTPClient = nullptr);
    // Over any request client (a connection holder, a fake); always a new HTTP client.
    ConvexRemmetClient(std::shared_ptr<ConvexRequestClient> requestClient,
                       std::shared_ptr<AuthSessionStoring> sessionStore);

    const std::shared_ptr<ConvexRequestClient>& client() const { return m_client; }
    const std::shared_ptr<AuthSessionStoring>& sessionStore() const { return m_sessionStore; }
    // The bearer-token client of the plain HTTP routes; shared by copies.
    const std::shared_ptr<AuthHTTPClient>& authHTTPClient() const { return m_authHTTPClient; }
    const R2PutTransport& r2PutTransport() const { return m_r2PutTransport; }
    void setR2PutTransport(R2PutTransport transport) { m_r2PutTransport = std::move(transport); }
    // Attempts and waits of the object-storage upload; the default policy unless set.
    const R2UploadRetryPolicy& r2RetryPolicy() const { return m_r2RetryPolicy; }
    void setR2RetryPolicy(R2UploadRetryPolicy policy) { m_r2RetryPolicy = std::move(policy); }
    // One transport per process, apart from the shared one: nothing cached, no cookies, a
    // 120 s deadline for the whole upload.
    static R2PutTransport defaultR2PutTransport();
    const std::shared_ptr<ConvexCachedAuthBinder>& cachedAuthBinder() const { return m_cachedAuthBinder; }
    // Where attempt durations and "now" come from: the shared clock unless set.
    std::shared_ptr<Clock> clock() const;
    void setClock(std::shared_ptr<Clock> clock) { m_clock = std::move(clock); }

    // kind is query, mutation or action. decode is a record decoder (JsonObjectReader) or a
    // value decoder (JsonValueReader) for the answer. token is the calling task's
    // cancellation; with ignoresCancellation the call runs to its end regardless.
    template <class F>
    QCoro::Task<json::DecodedType<F>>
    performRequest(ConvexRequestKind kind, QString function, std::optional<ConvexArguments> args, F decode,
                   bool ignoresCancellation = false, CancellationToken token = {}) const {
        return typedRequest(*this, kind, std::move(function), std::move(args), std::move(decode),
                            ignoresCancellation, std::move(token));
    }

    // The untyped pipeline: accept(answer) decodes the answer inside the attempt (what it
    // throws fails the attempt like any other failure).
    QCoro::Task<void> performRequestValue(ConvexRequestKind kind, QString function,
                                          std::optional<ConvexArguments> args,
                                          std::function<void(const QJsonValue&)> accept,
                                          bool ignoresCancellation, CancellationToken token) const;

    // Recovery after a 401: forced refresh and re-sign-in. Never throws.
    QCoro::Task<UnauthorizedRecovery> handleUnauthorized(ConvexRequestKind kind, QString function,
                                                         std::exception_ptr error) const;

    // A 401 after the one refresh: report, clear the session, log the client out.
    QCoro::Task<void> forceSignOut(ConvexRequestKind kind, QString function, QString reason,
                                   QString surface) const;

    // decode turns each result into Response; transform (cannot fail) makes the element.
    template <class Element, class F, class Transform>
    AsyncStream<Element> performStream(QString function, std::optional<ConvexArguments> args, F decode,
                                       Transform transform) const {
        auto [continuation, stream] = makeStream<Element>();
        const SharedTask<void> feeding = SharedTask<void>::start(
            [self = *this, function = std::move(function), args = std::move(args), continuation,
             decode = std::move(decode), transform = std::move(transform)](CancellationToken token) {
                return feedStream<Element>(self, function, args, continuation, decode, transform,
                                           std::move(token));
            });
        continuation.onTermination([feeding] { feeding.cancel(); });
        return std::move(stream);
    }

    // The watched queries. Records not yet modelled come as their JSON objects.
    AsyncStream<QList<VeskListSummary>> streamMyLists(qint64 pageSize, bool includeAutoLists) const;
    AsyncStream<QJsonValue> streamWrappedSummary(qint64 year) const;
    AsyncStream<ImportJob> streamImportJob(const QString& importJobId) const;
    AsyncStream<UserProfile> streamUserProfile() const;
    AsyncStream<AuthUser> streamCurrentUser() const;
    AsyncStream<QJsonValue> streamInstagramAppConnectTokenState(const QString& tokenId) const;
    AsyncStream<RemmetDetailsV2> streamRemmetDetailV2(const QString& id) const;
    AsyncStream<QList<QJsonValue>> streamVeskChatMessages(const QString& threadId) const;
    AsyncStream<std::optional<QJsonValue>> streamArticleBody(const QString& remmetId) const;
    AsyncStream<std::optional<QJsonValue>> streamArticleReadingState(const QString& remmetId) const;

private:
    struct StreamRecovery {
        bool resubscribe = false;
        std::exception_ptr endError;
    };

    template <class F>
    static QCoro::Task<json::DecodedType<F>> typedRequest(ConvexRemmetClient self, ConvexRequestKind kind,
                                                          QString function,
                                                          std::optional<ConvexArguments> args, F decode,
                                                          bool ignoresCancellation, CancellationToken token) {
        std::optional<json::DecodedType<F>> result;
        co_await self.performRequestValue(
            kind, std::move(function), std::move(args),
            [&result, &decode](const QJsonValue& answer) { result.emplace(decodeResponse(answer, decode)); },
            ignoresCancellation, std::move(token));
        co_return std::move(*result);
    }

    static QCoro::Task<void> runRequest(ConvexRemmetClient self, ConvexRequestKind kind, QString function,
                                        std::optional<ConvexArguments> args,
                                        std::function<void(const QJsonValue&)> accept,
                                        bool ignoresCancellation, CancellationToken token);
    static QCoro::Task<UnauthorizedRecovery> recover(ConvexRemmetClient self, ConvexRequestKind kind,
                                                     QString function, std::exception_ptr error);
    static QCoro::Task<void> signOut(ConvexRemmetClient self, ConvexRequestKind kind, QString function,
                                     QString reason, QString surface);
    // Binding before the first attempt or subscription.
    static QCoro::Task<void> bindIfNeeded(ConvexRemmetClient self);
    // What a failed subscription leads to: a re-subscription, or the error to end with.
    static QCoro::Task<StreamRecovery> recoverStream(ConvexRemmetClient self, QString function,
                                                     std::exception_ptr error, bool retryAllowed);

    template <class Element, class F, class Transform>
    static QCoro::Task<void> feedStream(ConvexRemmetClient self, QString function,
                                        std::optional<ConvexArguments> args,
                                        typename AsyncStream<Element>::Continuation continuation, F decode,
                                        Transform transform, CancellationToken token) {
        // Nothing happens on the caller's path: the task first lets the caller return.
        co_await convexdetail::ResumeLater{};
        co_await bindIfNeeded(self);
        if (token.isCancelled()) {
            continuation.finish();
            co_return;
        }
        bool retryAllowed = true;
        auto subscription = std::make_unique<AsyncStream<QJsonValue>>(self.m_client->stream(function, args));
        for (;;) {
            std::optional<QJsonValue> value;
            std::exception_ptr failure;
            try {
                // A cancelled token ends the wait as if the subscription had ended.
                value = co_await subscription->next(token);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure && value) {
                if (token.isCancelled()) {
                    subscription.reset();
                    continuation.finish();
                    co_return;
                }
                std::optional<Element> element;
                try {
                    element.emplace(transform(decodeResponse(*value, decode)));
                } catch (...) {
                    // An answer that does not decode fails the subscription.
                    failure = std::current_exception();
                }
                if (!failure) {
                    logConvexRequestSuccess(ConvexRequestKind::stream, function);
                    continuation.yield(*std::move(element));
                    continue;
                }
            }
            subscription.reset();
            if (!failure) {
                continuation.finish();
                co_return;
            }
            const StreamRecovery recovery = co_await recoverStream(self, function, failure, retryAllowed);
            if (!recovery.resubscribe) {
                continuation.finish(recovery.endError);
                co_return;
            }
            if (token.isCancelled()) {
                continuation.finish();
                co_return;
            }
            retryAllowed = false;
            subscription = std::make_unique<AsyncStream<QJsonValue>>(self.m_client->stream(function, args));
        }
    }

    std::shared_ptr<ConvexRequestClient> m_client;
    std::shared_ptr<AuthSessionStoring> m_sessionStore;
    std::shared_ptr<AuthHTTPClient> m_authHTTPClient;
    R2PutTransport m_r2PutTransport;
    R2UploadRetryPolicy m_r2RetryPolicy = R2UploadRetryPolicy::defaultPolicy();
    std::shared_ptr<ConvexCachedAuthBinder> m_cachedAuthBinder;
    std::shared_ptr<Clock> m_clock;
};

} // namespace vesk
