// The item, account, search, share-link, push-token and settings functions.

#include "VeskAPI/catalogue/CatalogueCalls.h"
#include "VeskAPI/catalogue/CatalogueResults.h"
#include "VeskAPI/catalogue/ItemResponses.h"
#include "VeskAPI/catalogue/UploadRecords.h"
#include "VeskAPI/core/ConvexRemmetClient.h"
#include "VeskAPI/features/AttributeFilter.h"
#include "VeskAPI/features/UserProfile.h"
#include "VeskAPI/models/RemmetCardV2.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "VeskConstants/VeskConstants.h"
#include "platform/foundation/Text.h"

#include <QTimeZone>

namespace vesk {

using catalogue::action;
using catalogue::discard;
using catalogue::flag;
using catalogue::mutation;
using catalogue::query;
using catalogue::str;
using catalogue::strings;
using catalogue::then;

namespace {

// Starts the argument map for the paged queries; callers add their own keys to the returned map
// afterwards. The timeline call sends it as it is. Going through one helper keeps the page size
// and cursor in the same form for each listing call.
ConvexArguments paged(qint64 pageSize, const std::optional<QString>& cursor) {
    ConvexArguments arguments;
    addPaginationArguments(arguments, pageSize, cursor);
    return arguments;
}

// "shared" or "private" whatever the case and surrounding blanks; anything else is what was
// asked for.
RemmetShareState answeredShareState(const QString& answer, RemmetShareState requested) {
    // For example " Shared " is trimmed and lowercased to "shared" and matches. A text that
    // matches no raw value does not fail the patch: the caller gets back the state it sent.
    return fromRawValue<RemmetShareState>(text::trimmed(answer).toLower()).value_or(requested);
}

// Builds the caller's result from the raw mutation reply. The reply is taken by value so that the
// item can be moved out; the share fields are separate members and stay readable after that move.
// The reply's "ok" is not consulted.
PatchRemmetResponse patchResult(PatchRemmetMutationResponse response, RemmetShareState requested) {
    PatchRemmetResponse result;
    result.item = std::move(response.item);
    result.shareState = answeredShareState(response.shareState, requested);
    // The link is optional extra information here. If the reply has no URL, or has one that does
    // not parse, shareURL keeps its initial value and the patch still counts as done, whereas
    // shareLinkOf throws when it can build no link.
    if (response.shareUrl) {
        if (const auto url = Url::parse(*response.shareUrl)) {
            result.shareURL = VeskConstants::universalLinkURLForCurrentBuild(*url);
        }
    }
    return result;
}

// Picks the link for createShareLink in a fixed order: one built from the token, then one built
// from the reply's URL, then an error. The first that can be built wins, so the URL is not even
// parsed when the token gives a link.
Url shareLinkOf(const ShareLinkResponse& response) {
    if (response.token) {
        if (auto link = VeskConstants::publicShareURL(*response.token)) {
            return *std::move(link);
        }
    }
    // Reached without a token, and also with a token from which no link could be built. Both the
    // parse and the conversion to a universal link must succeed for this URL to be used.
    if (const auto url = Url::parse(response.url)) {
        if (auto link = VeskConstants::universalLinkURLForCurrentBuild(*url)) {
            return *std::move(link);
        }
    }
    // A reply can decode correctly and still give no usable link. Throwing keeps callers from
    // receiving an empty Url that looks like a result.
    throw RemmetClientError::invalidShareURL();
}

} // namespace

// ---- Reading

QCoro::Task<Page<RemmetItem>> ConvexRemmetClient::fetchRemmets(
    qint64 pageSize, std::optional<QString> cursor, std::optional<QStringList> types,
    std::optional<QList<RemmetAttributeFilter>> attributeFilters, std::optional<RemmetShareState> shareState,
    std::optional<Instant> updatedAfter, CancellationToken token) const {
    // Only the paging arguments are unconditional. Each filter below adds its key only when it was
    // given, so an unused filter is absent from the request and is not sent as null.
    ConvexArguments arguments = paged(pageSize, cursor);
    // A present but empty list is treated like a missing one. Without the second test the request
    // would carry "types": [], which is a different request from one with no type filter. The
    // attribute filters follow the same rule.
    if (types && !types->isEmpty()) {
        arguments.emplace(QStringLiteral("types"), strings(*types));
    }
    if (attributeFilters && !attributeFilters->isEmpty()) {
        QJsonArray filters;
        for (const RemmetAttributeFilter& filter : *attributeFilters) {
            // Each filter supplies its own JSON form, and the array keeps the order of the
            // caller's list.
            filters.append(filter.argumentMap());
        }
        arguments.emplace(QStringLiteral("attributeFilters"), QJsonValue(filters));
    }
    if (shareState) {
        // The enum travels as its raw text, the same form that patchRemmet sends and
        // answeredShareState reads back.
        arguments.emplace(QStringLiteral("shareState"), str(rawValue(*shareState)));
    }
    if (updatedAfter) {
        arguments.emplace(QStringLiteral("updatedAfter"), argumentDate(*updatedAfter));
    }
    // The function is not a coroutine itself: the arguments are built during the call, and the
    // lambda runs later, once the decoded reply is there. It owns the reply, so it can give it up
    // to page() as an rvalue.
    return then(performRequest(query, QStringLiteral("queries/listRemmets:listRemmets"), arguments,
                               ListResponse<RemmetItem>::decoder(&RemmetItem::decode), false, token),
                [](ListResponse<RemmetItem> response) { return std::move(response).page(); });
}

// Takes paging only, with no filters, and yields cards where fetchRemmets yields full items. The
// reply type has its own decoder, and asPage turns it into the common page form.
QCoro::Task<Page<RemmetCardV2>> ConvexRemmetClient::fetchRemmetTimeline(qint64 pageSize,
                                                                        std::optional<QString> cursor,
                                                                        CancellationToken token) const {
    return then(performRequest(query, QStringLiteral("v2/remmets/listRemmets:listRemmets"),
                               paged(pageSize, cursor), &ListRemmetsResponseV2::decode, false, token),
                catalogue::asPage<ListRemmetsResponseV2>);
}

// The kind is a plain string sent unchanged, with no check against a list of known kinds here. It
// is added after the paging arguments, to the same top-level map.
QCoro::Task<Page<BrowseRemmetItemV2>> ConvexRemmetClient::browseRemmetsV2(QString kind, qint64 pageSize,
                                                                          std::optional<QString> cursor,
                                                                          CancellationToken token) const {
    ConvexArguments arguments = paged(pageSize, cursor);
    arguments.emplace(QStringLiteral("kind"), str(kind));
    return then(performRequest(query, QStringLiteral("v2/remmets/browseRemmets:browseRemmets"), arguments,
                               &BrowseRemmetsResponseV2::decode, false, token),
                catalogue::asPage<BrowseRemmetsResponseV2>);
}

// Returns the item without the reply object around it. The lambda's parameter is its own copy of
// the reply, so moving the item out affects nobody else.
QCoro::Task<RemmetDetailsV2> ConvexRemmetClient::fetchRemmetDetailV2(QString id,
                                                                     CancellationToken token) const {
    return then(performRequest(query, QStringLiteral("v2/remmets/getRemmet:getVisibleRemmet"),
                               ConvexArguments{{QStringLiteral("id"), str(id)}}, &GetRemmetResponseV2::decode,
                               false, token),
                [](GetRemmetResponseV2 response) { return std::move(response.item); });
}

// One page of changes since a given time, with deletions reported beside the changed items. To
// continue, a caller passes the returned page's cursor back in; isDone in the page tells whether
// there is more. Unlike in fetchRemmets, the time is mandatory.
QCoro::Task<RemmetIndexDeltaPage> ConvexRemmetClient::fetchRemmetIndexDelta(Instant updatedAfter,
                                                                            qint64 pageSize,
                                                                            std::optional<QString> cursor,
                                                                            CancellationToken token) const {
    ConvexArguments arguments = paged(pageSize, cursor);
    arguments.emplace(QStringLiteral("updatedAfter"), argumentDate(updatedAfter));
    // fromResponse turns the tombstones' millisecond numbers into Instants, so callers do not
    // handle the wire unit.
    return then(performRequest(query, QStringLiteral("queries/listRemmetIndexDelta:listRemmetIndexDelta"),
                               arguments, &IndexDeltaResponse::decode, false, token),
                [](IndexDeltaResponse response) { return RemmetIndexDeltaPage::fromResponse(response); });
}

QCoro::Task<QList<RemmetCardV2>> ConvexRemmetClient::fetchRemmetCardsV2(QStringList ids,
                                                                        CancellationToken token) const {
    // No ids means no cards, so the answer is produced locally and no request goes out. The
    // cancellation token plays no part on this path.
    if (ids.isEmpty()) {
        // This function has no co_return of its own, so a small coroutine makes the finished task.
        // The lambda object dies at the end of this statement while the task lives on; that works
        // because it captures nothing. Captured values would dangle if the coroutine read them
        // after a suspension.
        return []() -> QCoro::Task<QList<RemmetCardV2>> { co_return QList<RemmetCardV2>(); }();
    }
    return then(performRequest(query, QStringLiteral("v2/remmets/getRemmetCards:getRemmetCards"),
                               ConvexArguments{{QStringLiteral("ids"), strings(ids)}},
                               &GetRemmetCardsResponseV2::decode, false, token),
                [](GetRemmetCardsResponseV2 response) { return std::move(response.items); });
}

// ---- Editing

QCoro::Task<void> ConvexRemmetClient::deleteRemmet(QString id, CancellationToken token) const {
    // discard turns the typed task into one without a value. The reply is still decoded first, but
    // its "ok" flag is dropped, so {"ok": false} completes in the same way as {"ok": true}.
    return discard(performRequest(mutation, QStringLiteral("mutations/deleteRemmet:deleteRemmet"),
                                  ConvexArguments{{QStringLiteral("id"), str(id)}}, &OkResponse::decode,
                                  false, token));
}

QCoro::Task<BulkDeleteRemmetsResult> ConvexRemmetClient::bulkDeleteRemmets(QStringList ids,
                                                                           CancellationToken token) const {
    // An empty id list is still sent, unlike in fetchRemmetCardsV2. Ids that could not be deleted
    // do not make the call fail; they come back in the third list, so callers have to look at the
    // result to learn about a partial success.
    return then(performRequest(mutation, QStringLiteral("mutations/bulkDeleteRemmets:bulkDeleteRemmets"),
                               ConvexArguments{{QStringLiteral("ids"), strings(ids)}},
                               &BulkDeleteRemmetsResponse::decode, false, token),
                [](BulkDeleteRemmetsResponse r) {
                    // The fields are filled by position and all three have the same type. The
                    // order here must match the declaration of BulkDeleteRemmetsResult: a swap
                    // would compile and report ids under the wrong outcome.
                    return BulkDeleteRemmetsResult{std::move(r.deletedIDs), std::move(r.alreadyDeletedIDs),
                                                   std::move(r.notFoundOrForbiddenIDs)};
                });
}

// Sends title, share state and media together; there is no way to leave one of them out of the
// call. The whole media list is checked and converted before a request is made, so a rejected
// entry leaves the server untouched.
QCoro::Task<PatchRemmetResponse> ConvexRemmetClient::patchRemmet(QString id, QString title,
                                                                 RemmetShareState shareState,
                                                                 QList<RemmetPatchMediaInput> media,
                                                                 CancellationToken token) const {
    QJsonArray mediaMaps;
    for (const RemmetPatchMediaInput& entry : media) {
        // The mutation identifies media by id alone, so an entry that has only a URL or a storage
        // id cannot be expressed. One such entry stops the whole patch, even if the others are
        // complete.
        if (!entry.mediaId) {
            // The error is thrown inside a coroutine so that it is stored in the returned task and
            // surfaces when the caller awaits it, as a failed request would. A plain throw here
            // would leave patchRemmet before any task existed.
            return []() -> QCoro::Task<PatchRemmetResponse> {
                throw RemmetClientError::invalidServerResponse();
            }();
        }
        // Only these two fields go out; type, url, storageId and isSource are not sent. Entries
        // "a" (primary) and "b" become
        // [{"mediaId":"a","isPrimary":true},{"mediaId":"b","isPrimary":false}], in the caller's
        // order. An empty list is sent as [].
        mediaMaps.append(QJsonObject{{QStringLiteral("mediaId"), *entry.mediaId},
                                     {QStringLiteral("isPrimary"), entry.isPrimary}});
    }
    const ConvexArguments arguments{{QStringLiteral("id"), str(id)},
                                    {QStringLiteral("title"), str(title)},
                                    {QStringLiteral("shareState"), str(rawValue(shareState))},
                                    {QStringLiteral("media"), QJsonValue(mediaMaps)}};
    // The requested state is captured by value because the lambda can run after this function has
    // returned. patchResult needs it as the fallback for a share state it cannot recognise.
    return then(performRequest(mutation, QStringLiteral("mutations/patchRemmetV2:patchRemmetV2"), arguments,
                               &PatchRemmetMutationResponse::decode, false, token),
                [shareState](PatchRemmetMutationResponse response) {
                    return patchResult(std::move(response), shareState);
                });
}

// The conversion in fromResponse reads the reply's time as seconds, not as the milliseconds used
// by the index delta.
QCoro::Task<UnlinkVeskEntityResult> ConvexRemmetClient::unlinkVeskEntity(QString id,
                                                                         CancellationToken token) const {
    return then(performRequest(mutation, QStringLiteral("mutations/unlinkVeskEntity:unlinkVeskEntity"),
                               ConvexArguments{{QStringLiteral("id"), str(id)}},
                               &UnlinkVeskEntityMutationResponse::decode, false, token),
                [](UnlinkVeskEntityMutationResponse r) { return UnlinkVeskEntityResult::fromResponse(r); });
}

// The body is sent as given, an empty one included. The result is what the reply holds, not an
// echo of the body: nullopt means that no note exists after the call.
QCoro::Task<std::optional<VeskNoteItem>> ConvexRemmetClient::setVeskNote(QString remmetId, QString body,
                                                                         CancellationToken token) const {
    return then(performRequest(mutation, QStringLiteral("mutations/setVeskNote:setVeskNote"),
                               ConvexArguments{{QStringLiteral("remmetId"), str(remmetId)},
                                               {QStringLiteral("body"), str(body)}},
                               &VeskNoteResponse::decode, false, token),
                [](VeskNoteResponse response) { return std::move(response.note); });
}

// ---- Account

QCoro::Task<AuthUser> ConvexRemmetClient::fetchMe(CancellationToken token) const {
    // The query takes no arguments, which is expressed as nullopt and not as an empty map. The
    // decoder already yields the caller's type, so the task is returned directly, without a then
    // step.
    return performRequest(query, QStringLiteral("queries/getMe:getMe"), std::nullopt, &AuthUser::decode,
                          false, token);
}

// The confirmation text is forwarded unchanged and compared with nothing here. A caller that wants
// to check it before sending has to do so itself.
QCoro::Task<void> ConvexRemmetClient::deleteAccount(QString confirmationText, CancellationToken token) const {
    return discard(
        performRequest(mutation, QStringLiteral("mutations/deleteAccount:deleteAccount"),
                       ConvexArguments{{QStringLiteral("confirmationText"), str(confirmationText)}},
                       &OkResponse::decode, false, token));
}

QCoro::Task<UserProfile> ConvexRemmetClient::fetchUserProfile(CancellationToken token) const {
    return performRequest(query, QStringLiteral("queries/getUserProfile:getUserProfile"), std::nullopt,
                          &UserProfile::decode, false, token);
}

// Having no such save is a normal answer and not an error. The item decoder is therefore wrapped
// in nullable, which makes the result an optional; with the bare decoder the types would not
// match.
QCoro::Task<std::optional<SignupSharedSave>>
ConvexRemmetClient::fetchSignupSharedSave(CancellationToken token) const {
    return performRequest(query, QStringLiteral("queries/getSignupSharedSave:getSignupSharedSave"),
                          std::nullopt, catalogue::nullable(&SignupSharedSave::decode), false, token);
}

// ---- Search, flags, feedback, share links

QCoro::Task<void> ConvexRemmetClient::createRemmetFlag(QString remmetId, std::optional<QString> note,
                                                       CancellationToken token) const {
    ConvexArguments arguments{{QStringLiteral("remmetId"), str(remmetId)}};
    // Presence decides, not content: nullopt leaves the key out, while an empty text is sent as
    // "".
    if (note) {
        arguments.emplace(QStringLiteral("note"), str(*note));
    }
    // The reply's id is required by the decoder although it is dropped afterwards, so a reply
    // without an id fails the call.
    return discard(performRequest(mutation, QStringLiteral("mutations/createRemmetFlag:createRemmetFlag"),
                                  arguments, &RemmetFlagResponse::decode, false, token));
}

// Both texts are always sent, empty or not. As with createRemmetFlag, the reply must contain an
// id, which the caller does not get to see.
QCoro::Task<void> ConvexRemmetClient::submitAppFeedback(QString message, QString source,
                                                        CancellationToken token) const {
    return discard(performRequest(
        mutation, QStringLiteral("mutations/submitAppFeedback:submitAppFeedback"),
        ConvexArguments{{QStringLiteral("message"), str(message)}, {QStringLiteral("source"), str(source)}},
        &AppFeedbackResponse::decode, false, token));
}

// The parameter named query hides catalogue::query inside this body. That does no harm while the
// call is an action; a change to a query call would need the qualified name. The limit is only
// sent along, and the hits are not cut to it here.
QCoro::Task<QList<RemmetSearchHit>> ConvexRemmetClient::searchRemmetsHybrid(QString query, qint64 limit,
                                                                            CancellationToken token) const {
    return then(performRequest(action, QStringLiteral("action/searchRemmetsHybrid:searchRemmetsHybrid"),
                               ConvexArguments{{QStringLiteral("query"), str(query)},
                                               {QStringLiteral("limit"), argumentNumber(limit)}},
                               &HybridSearchResponse::decode, false, token),
                [](HybridSearchResponse response) {
                    // Each result becomes a hit in the reply's order, without sorting or removal
                    // of duplicates. Hits made this way have an empty snippet and use the item id
                    // as their entry id.
                    QList<RemmetSearchHit> hits;
                    for (const auto& result : response.results) {
                        hits.append(RemmetSearchHit::fromHybridResult(result));
                    }
                    return hits;
                });
}

// As in searchRemmetsHybrid, the parameter hides catalogue::query. The results need no conversion,
// because the decoder already produces the type that callers receive.
QCoro::Task<QList<RemmetImageSearchResult>>
ConvexRemmetClient::searchRemmetImages(QString query, qint64 limit, std::optional<QString> remmetId,
                                       CancellationToken token) const {
    ConvexArguments arguments{{QStringLiteral("query"), str(query)},
                              {QStringLiteral("limit"), argumentNumber(limit)}};
    // The item id is sent only when given; without it the request names no particular item.
    if (remmetId) {
        arguments.emplace(QStringLiteral("remmetId"), str(*remmetId));
    }
    return then(performRequest(action, QStringLiteral("action/searchRemmetImages:searchRemmetImages"),
                               arguments, &RemmetImageSearchResponse::decode, false, token),
                [](RemmetImageSearchResponse response) { return std::move(response.results); });
}

// Fails in two ways: the request itself can fail, or the reply can decode but yield no link, in
// which case shareLinkOf throws invalidShareURL from the continuation.
QCoro::Task<Url> ConvexRemmetClient::createShareLink(QString remmetId, CancellationToken token) const {
    return then(performRequest(mutation, QStringLiteral("mutations/createShareLink:createShareLink"),
                               ConvexArguments{{QStringLiteral("remmetId"), str(remmetId)}},
                               &ShareLinkResponse::decode, false, token),
                [](ShareLinkResponse response) { return shareLinkOf(response); });
}

// Takes the item's id, not the token or URL of the link. The reply has its own type for an answer
// that carries no data, so OkResponse does not fit here.
QCoro::Task<void> ConvexRemmetClient::unshareRemmet(QString remmetId, CancellationToken token) const {
    return discard(performRequest(mutation, QStringLiteral("mutations/unshareRemmet:unshareRemmet"),
                                  ConvexArguments{{QStringLiteral("remmetId"), str(remmetId)}},
                                  &NullResponse::decode, false, token));
}

// ---- Push token and settings

QCoro::Task<void> ConvexRemmetClient::registerDevicePushToken(QString token, QString environment,
                                                              bool hasActionButton,
                                                              std::optional<qint64> pushCatalogVersion,
                                                              std::optional<QString> platform,
                                                              CancellationToken cancellation) const {
    // In this function token is the device's push token and is sent as data; the cancellation
    // token is called cancellation. The map is not const because optional keys are added below and
    // it is then moved into the request.
    ConvexArguments arguments{
        {QStringLiteral("token"), str(token)},
        {QStringLiteral("environment"), str(environment)},
        {QStringLiteral("hasActionButton"), flag(hasActionButton)},
        // Read at the call: the zone may have changed since the last registration.
        {QStringLiteral("timezone"), str(QString::fromUtf8(QTimeZone::systemTimeZoneId()))},
    };
    // The literal used as the key here must stay equal to the field name passed to the retrying
    // call below. If one is renamed alone, that call would name a field that is not in the map.
    if (pushCatalogVersion) {
        arguments.emplace(QStringLiteral("pushCatalogVersion"), argumentNumber(*pushCatalogVersion));
    }
    if (platform) {
        arguments.emplace(QStringLiteral("platform"), str(*platform));
    }
    // This call uses the retrying helper in place of performRequest and names pushCatalogVersion
    // as the field it may leave out. The other arguments, platform included, are not named and so
    // are not optional in that sense. The map is moved because nothing reads it afterwards.
    return discard(performRequestRetryingWithoutField(
        *this, mutation, QStringLiteral("mutations/registerDeviceToken:registerDeviceToken"),
        std::move(arguments), QStringLiteral("pushCatalogVersion"), &OkResponse::decode, cancellation));
}

// The three setting functions from here on have the same shape: one "enabled" flag out and an
// acknowledgement back. Since the "ok" value is dropped and the stored setting is not returned, a
// caller knows only that the call completed.
QCoro::Task<void> ConvexRemmetClient::updateAutoEventRemindersSetting(bool enabled,
                                                                      CancellationToken token) const {
    return discard(performRequest(
        mutation, QStringLiteral("mutations/updateAutoEventRemindersSetting:updateAutoEventRemindersSetting"),
        ConvexArguments{{QStringLiteral("enabled"), flag(enabled)}}, &OkResponse::decode, false, token));
}

// Both true and false are sent explicitly, so switching off is a value in the request and not a
// missing key.
QCoro::Task<void> ConvexRemmetClient::updateEngagementPushSetting(bool enabled,
                                                                  CancellationToken token) const {
    return discard(performRequest(
        mutation, QStringLiteral("mutations/updateEngagementPushSetting:updateEngagementPushSetting"),
        ConvexArguments{{QStringLiteral("enabled"), flag(enabled)}}, &OkResponse::decode, false, token));
}

// Differs from the two setters above only in the mutation it names. The path and the function
// after the colon have to be changed together.
QCoro::Task<void> ConvexRemmetClient::updateSourceImagePreference(bool enabled,
                                                                  CancellationToken token) const {
    return discard(performRequest(
        mutation, QStringLiteral("mutations/updateSourceImagePreference:updateSourceImagePreference"),
        ConvexArguments{{QStringLiteral("enabled"), flag(enabled)}}, &OkResponse::decode, false, token));
}

// ---- Saving a shared item

QCoro::Task<RemmetItem> ConvexRemmetClient::saveSharedRemmet(QString token,
                                                             CancellationToken cancellation) const {
    // Here token is the share token that came with the link, and cancellation is the one that can
    // stop the call. The saved item is moved out of the reply, so the caller gets the item itself
    // and needs no second fetch.
    return then(performRequest(mutation, QStringLiteral("mutations/saveSharedRemmet:saveSharedRemmet"),
                               ConvexArguments{{QStringLiteral("token"), str(token)}},
                               &SaveSharedRemmetResponse::decode, false, cancellation),
                [](SaveSharedRemmetResponse response) { return std::move(response.item); });
}

} // namespace vesk
