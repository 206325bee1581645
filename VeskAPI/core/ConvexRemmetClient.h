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
#include "VeskAPI/features/ArticleReader.h"
#include "VeskAPI/features/InstagramLinking.h"
#include "VeskAPI/features/UserProfile.h"
#include "VeskAPI/features/VeskChatMessage.h"
#include "VeskAPI/features/WrappedSummary.h"
#include "VeskAPI/lists/ImportJob.h"
#include "VeskAPI/lists/ListRecords.h"
#include "VeskAPI/models/RemmetDetailsV2.h"
#include "VeskAPI/uploads/R2UploadRetryPolicy.h"
#include "platform/foundation/Instant.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/async/Resume.h"
#include "platform/foundation/async/SharedTask.h"
#include "platform/foundation/http/HttpTransport.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QStringList>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class AuthSessionStoring;
// Records of the catalogue's methods, declared where they are defined.
template <class T> struct Page;
class ArticleBodyState;
struct AttributeOptionsResponse;
struct AttributionMilestones;
struct AutoListDraftDetail;
enum class AutoListDraftStatus;
struct AutoListDraftSummary;
struct HomeProgressionCompletionResponse;
struct HomeProgressionStatePayload;
struct InstagramAppConnectToken;
struct InstagramDmLinkRedeemResult;
struct InstagramDmLinkTokenPreview;
struct InstagramLink;
struct LifecycleMilestoneCompletionResponse;
struct NearbyRemmetsResponse;
struct OnboardingListSuggestion;
struct OnboardingListSuggestionEvidence;
struct PublicShareV2Response;
struct RemmetAttributeFilter;
struct SignupSharedSave;
enum class WrappedSummaryStatus;
struct AppsFlyerIdentitySyncResponse;
struct BrowseRemmetItemV2;
struct BulkDeleteRemmetsResult;
class EventReminderSchedule;
struct ListAdditionCounts;
struct ListMembershipEdit;
struct ListMembershipEditBatchResult;
enum class ListRemmetsAddedAtSort;
struct ListRemmetItem;
struct OnboardingScreenshotIntentPreferences;
struct PatchRemmetResponse;
struct RemmetCardV2;
struct RemmetEventDateInput;
struct RemmetImageSearchResult;
struct RemmetIndexDeltaPage;
struct RemmetItem;
struct RemmetPatchMediaInput;
struct RemmetRemindersResponse;
struct RemmetSearchHit;
enum class RemmetShareState;
enum class RemmetSourceType;
struct ScreenshotSuggestionClassificationRequest;
struct ScreenshotSuggestionClassificationResponse;
struct UnlinkVeskEntityResult;
struct UpcomingEventTimelineRow;
struct UploadedRemmetMedia;
class UploadRemmetInput;
class UploadRemmetResult;
struct UploadRemmetShareInfo;
struct UploadRemmetStartedResult;
struct VeskListDetail;
struct VeskListJoinResult;
struct VeskListShareLink;
enum class VeskListShareAccessLevel;
enum class VeskListType;
struct VeskNoteItem;
struct VeskSuggestedAddition;
struct VeskSuggestionCounts;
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
    // The foundation's upload transport (one per process, apart from the shared one: nothing
    // cached, no cookies), loaded with the first upload; the request's deadlines and body cut
    // stay as the upload set them.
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
                                          std::function<void(const SharedJson&)> accept,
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
        const SharedTask<void> feeding =
            SharedTask<void>::start([self = *this, function = std::move(function), args = std::move(args),
                                     continuation = continuation, decode = std::move(decode),
                                     transform = std::move(transform)](CancellationToken token) {
                return feedStream<Element>(self, function, args, continuation, decode, transform,
                                           std::move(token));
            });
        continuation.onTermination([feeding] { feeding.cancel(); });
        return std::move(stream);
    }

    // The watched queries. Records not yet modelled come as their JSON objects.
    AsyncStream<QList<VeskListSummary>> streamMyLists(qint64 pageSize, bool includeAutoLists) const;
    AsyncStream<WrappedSummaryResponse> streamWrappedSummary(qint64 year) const;
    AsyncStream<ImportJob> streamImportJob(const QString& importJobId) const;
    AsyncStream<UserProfile> streamUserProfile() const;
    AsyncStream<AuthUser> streamCurrentUser() const;
    AsyncStream<InstagramAppConnectTokenState>
    streamInstagramAppConnectTokenState(const QString& tokenId) const;
    AsyncStream<RemmetDetailsV2> streamRemmetDetailV2(const QString& id) const;
    AsyncStream<QList<VeskChatMessage>> streamVeskChatMessages(const QString& threadId) const;
    AsyncStream<std::optional<ArticleBodyState>> streamArticleBody(const QString& remmetId) const;
    AsyncStream<std::optional<ArticleReadingState>> streamArticleReadingState(const QString& remmetId) const;

    // ---- The catalogue's one-shot methods (defined in catalogue/). Each runs one pipeline
    // call with its function path, kind and argument map (every number a double) and decodes
    // the answer; token is the calling task's cancellation. The records live in catalogue/,
    // lists/ and models/; include them where the results are used.

    // Saved items: reading. Empty types and filters are left out like absent ones.
    QCoro::Task<Page<RemmetItem>> fetchRemmets(qint64 pageSize, std::optional<QString> cursor,
                                               std::optional<QStringList> types,
                                               std::optional<QList<RemmetAttributeFilter>> attributeFilters,
                                               std::optional<RemmetShareState> shareState,
                                               std::optional<Instant> updatedAfter,
                                               CancellationToken token = {}) const;
    QCoro::Task<Page<RemmetCardV2>> fetchRemmetTimeline(qint64 pageSize, std::optional<QString> cursor,
                                                        CancellationToken token = {}) const;
    QCoro::Task<Page<BrowseRemmetItemV2>> browseRemmetsV2(QString kind, qint64 pageSize,
                                                          std::optional<QString> cursor,
                                                          CancellationToken token = {}) const;
    QCoro::Task<RemmetDetailsV2> fetchRemmetDetailV2(QString id, CancellationToken token = {}) const;
    QCoro::Task<RemmetIndexDeltaPage> fetchRemmetIndexDelta(Instant updatedAfter, qint64 pageSize,
                                                            std::optional<QString> cursor,
                                                            CancellationToken token = {}) const;
    // No ids: an empty list at once, nothing sent.
    QCoro::Task<QList<RemmetCardV2>> fetchRemmetCardsV2(QStringList ids, CancellationToken token = {}) const;

    // Saved items: editing.
    QCoro::Task<void> deleteRemmet(QString id, CancellationToken token = {}) const;
    QCoro::Task<BulkDeleteRemmetsResult> bulkDeleteRemmets(QStringList ids,
                                                           CancellationToken token = {}) const;
    // A media entry without a media id fails with invalidServerResponse before anything is sent.
    QCoro::Task<PatchRemmetResponse> patchRemmet(QString id, QString title, RemmetShareState shareState,
                                                 QList<RemmetPatchMediaInput> media,
                                                 CancellationToken token = {}) const;
    QCoro::Task<UnlinkVeskEntityResult> unlinkVeskEntity(QString id, CancellationToken token = {}) const;
    QCoro::Task<std::optional<VeskNoteItem>> setVeskNote(QString remmetId, QString body,
                                                         CancellationToken token = {}) const;

    // Account.
    QCoro::Task<AuthUser> fetchMe(CancellationToken token = {}) const;
    QCoro::Task<void> deleteAccount(QString confirmationText, CancellationToken token = {}) const;
    QCoro::Task<UserProfile> fetchUserProfile(CancellationToken token = {}) const;
    // None when the user has no shared save.
    QCoro::Task<std::optional<SignupSharedSave>> fetchSignupSharedSave(CancellationToken token = {}) const;

    // Search, flags, feedback, share links, push token, settings.
    QCoro::Task<void> createRemmetFlag(QString remmetId, std::optional<QString> note,
                                       CancellationToken token = {}) const;
    QCoro::Task<void> submitAppFeedback(QString message, QString source, CancellationToken token = {}) const;
    QCoro::Task<QList<RemmetSearchHit>> searchRemmetsHybrid(QString query, qint64 limit,
                                                            CancellationToken token = {}) const;
    QCoro::Task<QList<RemmetImageSearchResult>> searchRemmetImages(QString query, qint64 limit,
                                                                   std::optional<QString> remmetId,
                                                                   CancellationToken token = {}) const;
    // The web site's link for the answer's token, else its URL in this build's form; else
    // invalidShareURL.
    QCoro::Task<Url> createShareLink(QString remmetId, CancellationToken token = {}) const;
    QCoro::Task<void> unshareRemmet(QString remmetId, CancellationToken token = {}) const;
    // Sent once more without "pushCatalogVersion" when an older backend refuses that field.
    QCoro::Task<void> registerDevicePushToken(QString token, QString environment, bool hasActionButton,
                                              std::optional<qint64> pushCatalogVersion,
                                              std::optional<QString> platform,
                                              CancellationToken cancellation = {}) const;
    QCoro::Task<void> updateAutoEventRemindersSetting(bool enabled, CancellationToken token = {}) const;
    QCoro::Task<void> updateEngagementPushSetting(bool enabled, CancellationToken token = {}) const;
    QCoro::Task<void> updateSourceImagePreference(bool enabled, CancellationToken token = {}) const;

    // New items. A rejection is a result here; the conveniences below throw it as
    // rejectedUpload. A reply that fits no outcome is invalidServerResponse.
    QCoro::Task<UploadRemmetResult> uploadRemmet(UploadRemmetInput input, CancellationToken token = {}) const;
    QCoro::Task<QList<UploadRemmetResult>> uploadRemmets(QList<UploadRemmetInput> inputs,
                                                         CancellationToken token = {}) const;
    // The share-sheet source when none is given.
    QCoro::Task<RemmetItem> uploadUrl(Url sourceUrl, std::optional<RemmetSourceType> sourceType,
                                      std::optional<UploadRemmetShareInfo> shareInfo,
                                      CancellationToken token = {}) const;
    QCoro::Task<UploadRemmetStartedResult> uploadUrlStarted(Url sourceUrl,
                                                            std::optional<RemmetSourceType> sourceType,
                                                            std::optional<UploadRemmetShareInfo> shareInfo,
                                                            CancellationToken token = {}) const;
    QCoro::Task<UploadRemmetStartedResult>
    uploadShareTextStarted(QString shareText, RemmetSourceType sourceType,
                           std::optional<UploadRemmetShareInfo> shareInfo,
                           CancellationToken token = {}) const;
    // On any failure the media are deleted one after the other, then the failure is thrown.
    QCoro::Task<RemmetItem> uploadImageSetRemmet(QStringList mediaIds, RemmetSourceType sourceType,
                                                 std::optional<UploadRemmetShareInfo> shareInfo,
                                                 CancellationToken token = {}) const;
    // filename is accepted and not sent.
    QCoro::Task<RemmetItem> uploadImageRemmet(QByteArray data, std::optional<QString> filename,
                                              QString contentType, RemmetSourceType sourceType,
                                              std::optional<QString> sourceUrl,
                                              std::optional<QString> metadata,
                                              std::optional<UploadRemmetShareInfo> shareInfo,
                                              CancellationToken token = {}) const;

    // Media in object storage: intent, PUT with retries, confirmation with retries; media that
    // an upload created are deleted again when it fails after the intent.
    QCoro::Task<UploadedRemmetMedia> uploadFileToMedia(QByteArray data, QString contentType,
                                                       std::optional<QString> sourceUrl,
                                                       std::optional<QString> metadata, bool isSource,
                                                       bool isPrimary, qint64 order,
                                                       CancellationToken token = {}) const;
    // Goes out even from a cancelled task.
    QCoro::Task<bool> deleteUploadedMedia(QString mediaId) const;
    // Which upload URLs the PUT may go to: https with a host, unless set (tests allow plain
    // http to their loopback server).
    using R2UploadURLPolicy = std::function<bool(const Url& url)>;
    void setR2UploadURLPolicy(R2UploadURLPolicy policy) { m_r2UploadURLPolicy = std::move(policy); }
    static bool isHttpsUploadURL(const Url& url);

    // Lists.
    QCoro::Task<Page<VeskListSummary>> fetchMyLists(qint64 pageSize, std::optional<QString> cursor,
                                                    bool includeAutoLists,
                                                    CancellationToken token = {}) const;
    // Every page, following cursors until a page is the last or carries no cursor.
    QCoro::Task<QList<VeskListSummary>> fetchAllMyLists(qint64 pageSize, bool includeAutoLists,
                                                        CancellationToken token = {}) const;
    QCoro::Task<Page<ListRemmetItem>> fetchListRemmets(QString listId, qint64 pageSize,
                                                       std::optional<QString> cursor,
                                                       std::optional<bool> isComplete,
                                                       ListRemmetsAddedAtSort addedAtSort,
                                                       CancellationToken token = {}) const;
    QCoro::Task<Page<ListRemmetItem>> fetchListRemmetsByShareToken(QString shareToken, qint64 pageSize,
                                                                   std::optional<QString> cursor,
                                                                   std::optional<bool> isComplete,
                                                                   ListRemmetsAddedAtSort addedAtSort,
                                                                   CancellationToken token = {}) const;
    QCoro::Task<bool> toggleListRemmetIsComplete(QString listId, QString remmetId,
                                                 CancellationToken token = {}) const;
    QCoro::Task<void> removeRemmetFromList(QString listId, QString remmetId,
                                           CancellationToken token = {}) const;
    QCoro::Task<void> deleteList(QString listId, bool deleteRemmets, CancellationToken token = {}) const;
    QCoro::Task<void> leaveList(QString listId, CancellationToken token = {}) const;
    // The new list's id.
    QCoro::Task<QString> createList(QString title, std::optional<QString> descriptionMarkdown,
                                    VeskListType listType, std::optional<QString> startDateISO,
                                    std::optional<QString> endDateISO, CancellationToken token = {}) const;
    QCoro::Task<void> updateList(QString listId, QString title, std::optional<QString> descriptionMarkdown,
                                 VeskListType listType, CancellationToken token = {}) const;
    // Over the addition limit: httpError 400 before anything is sent.
    QCoro::Task<ListAdditionCounts> addRemmetsToLists(QStringList listIds, QStringList remmetIds,
                                                      CancellationToken token = {}) const;
    QCoro::Task<ListMembershipEditBatchResult> editRemmetsInLists(QList<ListMembershipEdit> edits,
                                                                  CancellationToken token = {}) const;

    // List sharing and joining.
    QCoro::Task<VeskListShareLink> createListJoinLink(QString listId, VeskListShareAccessLevel accessLevel,
                                                      bool approveFullWebAccess,
                                                      CancellationToken token = {}) const;
    QCoro::Task<std::optional<VeskListShareLink>> fetchListShareLink(QString listId,
                                                                     VeskListShareAccessLevel accessLevel,
                                                                     CancellationToken token = {}) const;
    QCoro::Task<void> revokeListShareLink(QString listId, QString token,
                                          CancellationToken cancellation = {}) const;
    QCoro::Task<VeskListJoinResult> joinListWithLink(QString token,
                                                     CancellationToken cancellation = {}) const;
    QCoro::Task<VeskListDetail> fetchListJoinDetail(QString token, CancellationToken cancellation = {}) const;
    QCoro::Task<VeskListDetail> fetchListDetail(QString listId, CancellationToken token = {}) const;

    // Map-list import.
    QCoro::Task<ImportJobStartResult> startGoogleMapsImport(Url sourceUrl, bool createList, qint64 photoLimit,
                                                            CancellationToken token = {}) const;
    QCoro::Task<ImportJob> fetchImportJob(QString importJobId, CancellationToken token = {}) const;

    // Suggested additions and drafts.
    QCoro::Task<QList<AutoListDraftSummary>> fetchDraftLists(AutoListDraftStatus status,
                                                             CancellationToken token = {}) const;
    QCoro::Task<AutoListDraftDetail> fetchDraftDetail(QString draftListId,
                                                      CancellationToken token = {}) const;
    QCoro::Task<VeskSuggestionCounts> fetchSuggestionCounts(CancellationToken token = {}) const;
    QCoro::Task<QList<VeskSuggestedAddition>>
    fetchSuggestedAdditionsForRemmet(QString remmetId, CancellationToken token = {}) const;
    QCoro::Task<QList<VeskSuggestedAddition>>
    fetchSuggestedAdditionsForList(QString listId, CancellationToken token = {}) const;
    // The new list's id.
    QCoro::Task<QString> acceptDraftList(QString draftListId, QStringList selectedRemmetIds,
                                         CancellationToken token = {}) const;
    QCoro::Task<void> dismissDraftList(QString draftListId, CancellationToken token = {}) const;
    QCoro::Task<void> acceptSuggestedAddition(QString suggestionId, CancellationToken token = {}) const;
    QCoro::Task<void> dismissSuggestedAddition(QString suggestionId, CancellationToken token = {}) const;

    // Year in review.
    QCoro::Task<WrappedSummaryStatus> requestWrappedSummary(qint64 year, QString timeZone, bool force,
                                                            CancellationToken token = {}) const;

    // Article reader.
    QCoro::Task<ArticleBodyState> requestArticleBody(QString remmetId, CancellationToken token = {}) const;
    QCoro::Task<void> saveArticleReadingProgress(QString remmetId, qint64 positionBlock, bool finished,
                                                 CancellationToken token = {}) const;

    // Chat.
    QCoro::Task<QString> startVeskChatThread(QString remmetId, CancellationToken token = {}) const;
    QCoro::Task<std::optional<QString>> fetchLatestVeskChatThread(QString remmetId,
                                                                  CancellationToken token = {}) const;
    // The id of the prompt message the backend made for the text.
    QCoro::Task<QString> sendVeskChatMessage(QString threadId, QString text,
                                             CancellationToken token = {}) const;

    // Every message of the thread, without paging.
    QCoro::Task<QList<VeskChatMessage>> fetchVeskChatMessages(QString threadId,
                                                              CancellationToken token = {}) const;

    // Nearby items.
    QCoro::Task<NearbyRemmetsResponse> fetchNearbyRemmets(double centerLat, double centerLng,
                                                          qint64 minResults, qint64 limit,
                                                          double initialRadiusMeters, double maxRadiusMeters,
                                                          CancellationToken token = {}) const;

    // Onboarding.
    QCoro::Task<QList<OnboardingListSuggestion>>
    suggestOnboardingLists(QStringList intentKeys, QList<OnboardingListSuggestionEvidence> evidence,
                           QStringList seedRemmetIds, CancellationToken token = {}) const;
    QCoro::Task<std::optional<OnboardingScreenshotIntentPreferences>>
    fetchOnboardingScreenshotIntents(CancellationToken token = {}) const;
    QCoro::Task<OnboardingScreenshotIntentPreferences>
    saveOnboardingScreenshotIntents(QStringList intentKeys, QStringList contentKindIDs,
                                    CancellationToken token = {}) const;
    QCoro::Task<ScreenshotSuggestionClassificationResponse>
    classifyScreenshotSuggestions(QList<ScreenshotSuggestionClassificationRequest> requests,
                                  CancellationToken token = {}) const;

    // Upcoming items, reminders and item events.
    QCoro::Task<qint64> fetchUpcomingRemmetCount(qint64 limit, std::optional<qint64> daysAhead,
                                                 CancellationToken token = {}) const;
    QCoro::Task<Page<RemmetItem>> fetchUpcomingRemmetsPage(qint64 pageSize, std::optional<QString> cursor,
                                                           std::optional<qint64> daysAhead,
                                                           CancellationToken token = {}) const;
    QCoro::Task<QString> createEventReminder(QString remmetId, QString remmetEventId,
                                             EventReminderSchedule schedule, std::optional<QString> label,
                                             CancellationToken token = {}) const;
    QCoro::Task<void> deleteEventReminder(QString reminderId, CancellationToken token = {}) const;
    QCoro::Task<RemmetRemindersResponse> listRemindersForRemmet(QString remmetId,
                                                                CancellationToken token = {}) const;
    QCoro::Task<QString> createVeskReminder(QString remmetId, QString reminderText, Instant remindAt,
                                            CancellationToken token = {}) const;
    QCoro::Task<void> deleteVeskReminder(QString reminderId, CancellationToken token = {}) const;
    QCoro::Task<Page<UpcomingEventTimelineRow>>
    fetchUpcomingEventTimeline(qint64 pageSize, std::optional<QString> cursor,
                               std::optional<qint64> daysAhead, CancellationToken token = {}) const;
    QCoro::Task<RemmetItem> addRemmetEvent(QString remmetId, RemmetEventDateInput event,
                                           CancellationToken token = {}) const;
    QCoro::Task<RemmetItem> ensureRemmetEvents(QString remmetId, CancellationToken token = {}) const;
    QCoro::Task<RemmetItem> editRemmetEvent(QString remmetId, QString remmetEventId,
                                            RemmetEventDateInput event, CancellationToken token = {}) const;
    QCoro::Task<RemmetItem> deleteRemmetEvent(QString remmetId, QString remmetEventId,
                                              CancellationToken token = {}) const;

    // Home progression and milestones.
    QCoro::Task<HomeProgressionStatePayload> fetchHomeProgressionState(CancellationToken token = {}) const;
    QCoro::Task<HomeProgressionCompletionResponse>
    markHomeProgressComplete(CancellationToken token = {}) const;
    QCoro::Task<LifecycleMilestoneCompletionResponse>
    markShareExtensionSetupCompleted(CancellationToken token = {}) const;

    // Instagram linking.
    QCoro::Task<QList<InstagramLink>> fetchInstagramLinks(CancellationToken token = {}) const;
    QCoro::Task<bool> unlinkInstagramAccount(QString linkId, CancellationToken token = {}) const;
    QCoro::Task<InstagramAppConnectToken> mintInstagramAppConnectToken(CancellationToken token = {}) const;
    QCoro::Task<InstagramDmLinkTokenPreview>
    fetchInstagramDmLinkTokenPreview(QString token, CancellationToken cancellation = {}) const;
    QCoro::Task<InstagramDmLinkRedeemResult>
    redeemInstagramDmLinkToken(QString token, CancellationToken cancellation = {}) const;

    // Attribution and attribute options.
    QCoro::Task<AttributionMilestones> fetchAttributionMilestones(CancellationToken token = {}) const;
    QCoro::Task<AttributeOptionsResponse> fetchAttributeOptions(QString contentKind,
                                                                CancellationToken token = {}) const;
    QCoro::Task<AppsFlyerIdentitySyncResponse>
    syncAppsFlyerAttributionIdentity(QString appsFlyerId, std::optional<QString> idfv,
                                     std::optional<QString> osVersion, std::optional<qint64> attStatus,
                                     CancellationToken token = {}) const;

    // Copies a shared item into the user's library.
    QCoro::Task<RemmetItem> saveSharedRemmet(QString token, CancellationToken cancellation = {}) const;

    // The public share's route: GET <HTTP-actions base>/v2/get-share?token=…, signed in when a
    // usable session exists, else anonymously. The body of a 2xx answer; another status is
    // httpError with the body's message, an answer that is no HTTP response
    // invalidServerResponse, a URL that cannot be formed invalidShareURL (nothing sent).
    QCoro::Task<QByteArray> fetchPublicShareV2Data(QString token) const;
    // The same, decoded.
    QCoro::Task<PublicShareV2Response> fetchPublicShareV2(QString token) const;
    // Where the plain HTTP routes start: the current environment's HTTP-actions base unless set.
    void setHTTPBaseURL(std::function<Url()> baseURL) { m_httpBaseURL = std::move(baseURL); }
    Url httpBaseURL() const;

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
            [&result, &decode](const SharedJson& answer) { result.emplace(decodeResponse(answer, decode)); },
            ignoresCancellation, std::move(token));
        co_return std::move(*result);
    }

    static QCoro::Task<void> runRequest(ConvexRemmetClient self, ConvexRequestKind kind, QString function,
                                        std::optional<ConvexArguments> args,
                                        std::function<void(const SharedJson&)> accept,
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
        auto subscription = std::make_unique<AsyncStream<SharedJson>>(self.m_client->stream(function, args));
        for (;;) {
            std::optional<SharedJson> value;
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
            subscription = std::make_unique<AsyncStream<SharedJson>>(self.m_client->stream(function, args));
        }
    }

    std::shared_ptr<ConvexRequestClient> m_client;
    std::shared_ptr<AuthSessionStoring> m_sessionStore;
    std::shared_ptr<AuthHTTPClient> m_authHTTPClient;
    R2PutTransport m_r2PutTransport;
    R2UploadRetryPolicy m_r2RetryPolicy = R2UploadRetryPolicy::defaultPolicy();
    std::shared_ptr<ConvexCachedAuthBinder> m_cachedAuthBinder;
    std::shared_ptr<Clock> m_clock;
    R2UploadURLPolicy m_r2UploadURLPolicy;
    std::function<Url()> m_httpBaseURL;
};

} // namespace vesk
