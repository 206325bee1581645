// The functions whose answers are the feature records: drafts, the year in review, the
// article reader, chat messages, nearby items, onboarding list suggestions, home
// progression, Instagram linking, attribution milestones and attribute options.

#include "VeskAPI/catalogue/CatalogueCalls.h"
#include "VeskAPI/catalogue/ItemResponses.h"
#include "VeskAPI/catalogue/ListResponses.h"
#include "VeskAPI/core/ConvexRemmetClient.h"
#include "VeskAPI/features/ArticleReader.h"
#include "VeskAPI/features/AttributeFilter.h"
#include "VeskAPI/features/Attribution.h"
#include "VeskAPI/features/AutoListDraft.h"
#include "VeskAPI/features/HomeProgression.h"
#include "VeskAPI/features/InstagramLinking.h"
#include "VeskAPI/features/NearbyRemmets.h"
#include "VeskAPI/features/OnboardingListSuggestion.h"
#include "VeskAPI/features/WrappedSummary.h"

namespace vesk {

using catalogue::action;
using catalogue::flag;
using catalogue::mutation;
using catalogue::one;
using catalogue::query;
using catalogue::str;
using catalogue::strings;
using catalogue::then;

namespace {

// Every key always sent; a missing item id goes as null.
QJsonObject evidenceMap(const OnboardingListSuggestionEvidence& evidence) {
    // Both branches of the conditional are QJsonValue, since a QString and a null need one common
    // type. An entry with no item id gives "remmetId": null, so the key is present either way.
    return QJsonObject{
        {QStringLiteral("localEvidenceId"), evidence.localEvidenceId},
        {QStringLiteral("remmetId"),
         evidence.remmetId ? QJsonValue(*evidence.remmetId) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("source"), rawValue(evidence.source)},
        {QStringLiteral("extractedText"), evidence.extractedText},
    };
}

// The step keys this client can read, every one in declaration order.
QJsonArray supportedHomeProgressionSteps() {
    // The list is written out by hand, so a new HomeProgressionStepKey is not announced to the
    // backend until it is added here. Add it once the client can decode and show that step, since
    // this array states what is supported.
    QJsonArray steps;
    for (const auto step : {HomeProgressionStepKey::firstVesk, HomeProgressionStepKey::shareToVesk,
                            HomeProgressionStepKey::saveFiveVesks, HomeProgressionStepKey::createFirstList}) {
        steps.append(rawValue(step));
    }
    return steps;
}

} // namespace

// ---- Drafts

QCoro::Task<QList<AutoListDraftSummary>> ConvexRemmetClient::fetchDraftLists(AutoListDraftStatus status,
                                                                             CancellationToken token) const {
    // One status per call, sent as its raw text. The answer holds summaries; the full record of a
    // draft comes from fetchDraftDetail.
    return performRequest(query, QStringLiteral("queries/listDraftLists:listDraftLists"),
                          one("status", rawValue(status)), json::listOf(&AutoListDraftSummary::decode), false,
                          token);
}

// Uses the same "draftListId" key as acceptDraftList and dismissDraftList, so one id serves for
// reading a draft and for deciding on it.
QCoro::Task<AutoListDraftDetail> ConvexRemmetClient::fetchDraftDetail(QString draftListId,
                                                                      CancellationToken token) const {
    return performRequest(query, QStringLiteral("queries/getDraftListDetail:getDraftListDetail"),
                          one("draftListId", draftListId), &AutoListDraftDetail::decode, false, token);
}

// ---- Year in review

QCoro::Task<WrappedSummaryStatus> ConvexRemmetClient::requestWrappedSummary(qint64 year, QString timeZone,
                                                                            bool force,
                                                                            CancellationToken token) const {
    // What comes back is the status of the request, not the summary itself. The force flag is sent
    // also when false, and the year and time zone are passed on without a check here.
    return then(performRequest(mutation,
                               QStringLiteral("mutations/requestWrappedSummary:requestWrappedSummary"),
                               ConvexArguments{{QStringLiteral("year"), argumentNumber(year)},
                                               {QStringLiteral("timeZone"), str(timeZone)},
                                               {QStringLiteral("force"), flag(force)}},
                               &WrappedRequestResponse::decode, false, token),
                [](WrappedRequestResponse response) { return response.status; });
}

// ---- Article reader

QCoro::Task<ArticleBodyState> ConvexRemmetClient::requestArticleBody(QString remmetId,
                                                                     CancellationToken token) const {
    // A null answer is a decoding error: the record decoder wants an object.
    return performRequest(mutation, QStringLiteral("articleReader/requestArticleBody:requestArticleBody"),
                          one("remmetId", remmetId), &ArticleBodyState::decode, false, token);
}

// ---- Chat

QCoro::Task<QList<VeskChatMessage>> ConvexRemmetClient::fetchVeskChatMessages(QString threadId,
                                                                              CancellationToken token) const {
    // The decoder is a free function instead of a static member. Just the message list is kept,
    // and anything else the response record holds is dropped. The method takes no cursor or page
    // size.
    return then(performRequest(query, QStringLiteral("queries/listVeskChatMessages:listVeskChatMessages"),
                               one("threadId", threadId), &decodeVeskChatMessagesResponse, false, token),
                [](VeskChatMessagesResponse response) { return std::move(response.items); });
}

// ---- Nearby items

QCoro::Task<NearbyRemmetsResponse> ConvexRemmetClient::fetchNearbyRemmets(double centerLat, double centerLng,
                                                                          qint64 minResults, qint64 limit,
                                                                          double initialRadiusMeters,
                                                                          double maxRadiusMeters,
                                                                          CancellationToken token) const {
    // The keys are snake_case and the radii end in "_m" for metres. Latitude and longitude are
    // both double, as are the two radii, so swapped arguments compile; keep the declared order.
    // That minResults fits within limit, or the first radius within the largest, is not checked
    // here.
    return performRequest(
        query, QStringLiteral("queries/nearbyRemmets:nearbyRemmets"),
        ConvexArguments{{QStringLiteral("center_lat"), argumentNumber(centerLat)},
                        {QStringLiteral("center_lng"), argumentNumber(centerLng)},
                        {QStringLiteral("min_results"), argumentNumber(minResults)},
                        {QStringLiteral("limit"), argumentNumber(limit)},
                        {QStringLiteral("initial_radius_m"), argumentNumber(initialRadiusMeters)},
                        {QStringLiteral("max_radius_m"), argumentNumber(maxRadiusMeters)}},
        &NearbyRemmetsResponse::decode, false, token);
}

// ---- Onboarding list suggestions

QCoro::Task<QList<OnboardingListSuggestion>>
ConvexRemmetClient::suggestOnboardingLists(QStringList intentKeys,
                                           QList<OnboardingListSuggestionEvidence> evidence,
                                           QStringList seedRemmetIds, CancellationToken token) const {
    // Evidence keeps the caller's order. With no evidence the array stays empty but is still sent.
    QJsonArray evidenceMaps;
    for (const auto& entry : evidence) {
        evidenceMaps.append(evidenceMap(entry));
    }
    ConvexArguments arguments{{QStringLiteral("intentKeys"), strings(intentKeys)},
                              {QStringLiteral("evidence"), QJsonValue(evidenceMaps)}};
    // Seeds are the one part that is left out when empty. A call with three empty lists sends
    // "intentKeys": [] and "evidence": [] and no "seedRemmetIds" key.
    if (!seedRemmetIds.isEmpty()) {
        arguments.emplace(QStringLiteral("seedRemmetIds"), strings(seedRemmetIds));
    }
    // Unwraps the response, so callers get the suggestions as a plain list.
    return then(performRequest(action, QStringLiteral("action/onboarding/suggestLists:suggestLists"),
                               arguments, &OnboardingListSuggestionsResponse::decode, false, token),
                [](OnboardingListSuggestionsResponse response) { return std::move(response.suggestions); });
}

// ---- Home progression

QCoro::Task<HomeProgressionStatePayload>
ConvexRemmetClient::fetchHomeProgressionState(CancellationToken token) const {
    // The query is told which steps this client can read, through the array from
    // supportedHomeProgressionSteps. The key is long and snake_case, unlike most other arguments
    // in this group of calls.
    return performRequest(query, QStringLiteral("queries/getHomeProgressionState:getHomeProgressionState"),
                          ConvexArguments{{QStringLiteral("supported_home_progression_steps"),
                                           QJsonValue(supportedHomeProgressionSteps())}},
                          &HomeProgressionStatePayload::decode, false, token);
}

QCoro::Task<HomeProgressionCompletionResponse>
ConvexRemmetClient::markHomeProgressComplete(CancellationToken token) const {
    // Names no step: the mutation gets an empty argument set, so the call concerns the progress as
    // a whole.
    return performRequest(mutation,
                          QStringLiteral("mutations/markHomeProgressComplete:markHomeProgressComplete"),
                          ConvexArguments{}, &HomeProgressionCompletionResponse::decode, false, token);
}

QCoro::Task<LifecycleMilestoneCompletionResponse>
ConvexRemmetClient::markShareExtensionSetupCompleted(CancellationToken token) const {
    // Also sent without arguments, but it answers with a milestone record, a different type from
    // that of markHomeProgressComplete.
    return performRequest(
        mutation,
        QStringLiteral("mutations/markShareExtensionSetupCompleted:markShareExtensionSetupCompleted"),
        ConvexArguments{}, &LifecycleMilestoneCompletionResponse::decode, false, token);
}

// ---- Instagram linking

QCoro::Task<QList<InstagramLink>> ConvexRemmetClient::fetchInstagramLinks(CancellationToken token) const {
    // The part before the colon is the module and the part after it the function. Here several
    // functions share one module, so the two parts differ, unlike the paths that repeat one name.
    return performRequest(query, QStringLiteral("instagramDm/linking:listInstagramLinks"), ConvexArguments{},
                          json::listOf(&InstagramLink::decode), false, token);
}

// False is an ordinary result taken from the answer, not an error, so callers should look at it
// before they remove the link from view.
QCoro::Task<bool> ConvexRemmetClient::unlinkInstagramAccount(QString linkId, CancellationToken token) const {
    // The "surface" value is fixed, so a call from any other screen would also be reported as
    // coming from settings. Make it a parameter if that has to be told apart.
    return then(performRequest(mutation, QStringLiteral("instagramDm/linking:unlinkInstagramAccount"),
                               ConvexArguments{{QStringLiteral("linkId"), str(linkId)},
                                               {QStringLiteral("surface"), str(QStringLiteral("settings"))}},
                               &InstagramUnlinkResponse::decode, false, token),
                [](InstagramUnlinkResponse response) { return response.unlinked; });
}

QCoro::Task<InstagramAppConnectToken>
ConvexRemmetClient::mintInstagramAppConnectToken(CancellationToken token) const {
    // The backend function has a shorter name than this method, so search for the part after the
    // colon when tracing the call.
    return performRequest(action, QStringLiteral("action/instagramDm/linkingPublic:mintAppConnectToken"),
                          ConvexArguments{}, &InstagramAppConnectToken::decode, false, token);
}

// The link token already uses the name token, so the cancellation token is called cancellation
// here and in redeemInstagramDmLinkToken.
QCoro::Task<InstagramDmLinkTokenPreview>
ConvexRemmetClient::fetchInstagramDmLinkTokenPreview(QString token, CancellationToken cancellation) const {
    return performRequest(query, QStringLiteral("instagramDm/linking:getDmLinkTokenPreview"),
                          one("token", token), &InstagramDmLinkTokenPreview::decode, false, cancellation);
}

// Takes the same link token as the preview. The preview is a query and so just reads, while this
// is an action that carries out the redemption; show the preview first if the user is to confirm.
QCoro::Task<InstagramDmLinkRedeemResult>
ConvexRemmetClient::redeemInstagramDmLinkToken(QString token, CancellationToken cancellation) const {
    return performRequest(action, QStringLiteral("action/instagramDm/linkingPublic:redeemDmLinkToken"),
                          one("token", token), &InstagramDmLinkRedeemResult::decode, false, cancellation);
}

// ---- Attribution and attribute options

QCoro::Task<AttributionMilestones>
ConvexRemmetClient::fetchAttributionMilestones(CancellationToken token) const {
    // Passes no argument set, as fetchOnboardingScreenshotIntents does, but the decoder is not
    // wrapped in nullable, so the result is a record and not an optional.
    return performRequest(query, QStringLiteral("queries/getAttributionMilestones:getAttributionMilestones"),
                          std::nullopt, &AttributionMilestones::decode, false, token);
}

// Options are asked for one content kind at a time, and the kind is sent as given, without a check
// against known kinds here.
QCoro::Task<AttributeOptionsResponse>
ConvexRemmetClient::fetchAttributeOptions(QString contentKind, CancellationToken token) const {
    // camelCase here; the answer says "content_kind".
    return performRequest(query, QStringLiteral("queries/getAttributeOptions:getAttributeOptions"),
                          one("contentKind", contentKind), &AttributeOptionsResponse::decode, false, token);
}

} // namespace vesk
