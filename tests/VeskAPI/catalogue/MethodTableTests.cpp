// Every catalogue method against the fake request client: the function path, the kind and
// the argument map it sends, and what it makes of a fixture answer.

#include "CatalogueTestSupport.h"

#include "VeskAPI/catalogue/CatalogueResults.h"
#include "VeskAPI/catalogue/ItemResponses.h"
#include "VeskAPI/catalogue/ScreenshotRecords.h"
#include "VeskAPI/catalogue/UploadRecords.h"
#include "VeskAPI/core/ConvexRemmetClient.h"
#include "VeskAPI/features/ArticleReader.h"
#include "VeskAPI/features/AttributeFilter.h"
#include "VeskAPI/features/Attribution.h"
#include "VeskAPI/features/AutoListDraft.h"
#include "VeskAPI/features/HomeProgression.h"
#include "VeskAPI/features/InstagramLinking.h"
#include "VeskAPI/features/NearbyRemmets.h"
#include "VeskAPI/features/OnboardingListSuggestion.h"
#include "VeskAPI/features/UserProfile.h"
#include "VeskAPI/features/WrappedSummary.h"
#include "VeskAPI/lists/EventReminders.h"
#include "VeskAPI/lists/ImportJob.h"
#include "VeskAPI/lists/ItemReminders.h"
#include "VeskAPI/lists/ListShareRecords.h"
#include "VeskAPI/lists/SuggestedAdditions.h"
#include "VeskAPI/lists/UpcomingEventTimeline.h"
#include "VeskAPI/models/RemmetCardV2.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "VeskAPI/models/RemmetSourceType.h"
#include "platform/convex/ConvexClientError.h"
#include "tests/support/FakeConvexRequestClient.h"
#include "tests/support/FakeSessionStore.h"
#include "tests/support/RecordingLogBackend.h"
#include "tests/support/RunTask.h"

#include <QTimeZone>

#include <functional>

using namespace vesk;
using namespace vesk::cataloguetest;
using vesk::test::FakeConvexRequestClient;
using vesk::test::FakeSessionStore;
using vesk::test::runTask;
using namespace Qt::StringLiterals;

namespace {

using Call = std::function<QCoro::Task<QString>(const ConvexRemmetClient&)>;

// The method's result as a short text.
#define CALL(expression, rendering)                                                                          \
    [](const ConvexRemmetClient& c) -> QCoro::Task<QString> {                                                \
        auto r = co_await c.expression;                                                                      \
        co_return rendering;                                                                                 \
    }
// For methods that return nothing, reaching the end is the whole result. "done" therefore shows
// that the scripted answer was accepted, whichever form it has: null, true, an empty object or
// {"ok":true}. Like CALL, the lambda is a coroutine without captures, so nothing is lost when the
// lambda object goes away before the task ends; only the client, taken by reference, has to
// outlive the task.
#define CALL_VOID(expression)                                                                                \
    [](const ConvexRemmetClient& c) -> QCoro::Task<QString> {                                                \
        co_await c.expression;                                                                               \
        co_return u"done"_s;                                                                                 \
    }

// One row of a table; both the method table and the stream table further down use it. Rows are
// filled by position, so the order of these members is the order inside the braces of every row,
// and several neighbours are plain strings: swapping two of them would still compile.
struct MethodCase {
    const char* name;
    // Takes the client as a parameter instead of holding one, so that a row can be built once and
    // run against a fresh client with its own fake.
    Call call;
    ConvexRequestKind kind;
    // Does double duty: the answer is scripted under this path, and the recorded call must name
    // it.
    const char* path;
    // nullptr: no argument map at all.
    const char* arguments;
    // The backend's answer as JSON text. The row holds only the pointer, so text that is not a
    // literal has to live at least as long as the row.
    const char* answer;
    // Expected text from the row's rendering, which picks one or a few decoded fields rather than
    // the whole record. For a stream it is the text of a single update.
    const char* result;
};

// Joins the ids in the order they were decoded, so a reordered answer shows up. An empty list
// becomes an empty string, the result the fetchSuggestedAdditionsForList row expects. The
// parameter is generic, so anything iterable whose elements have an id will do, including the
// records of different types used in the tables.
QString ids(const auto& items) {
    QStringList out;
    for (const auto& item : items) {
        out.append(item.id);
    }
    return out.join(u',');
}

// Renders ids, cursor and end mark as three parts, for example l1|c2|more. A missing cursor
// becomes a dash, which keeps it apart from a cursor that is present but empty; the final page of
// upcoming items reads rm_1|-|done.
template <class T> QString pageText(const Page<T>& page) {
    return ids(page.items) + u'|' + page.cursor.value_or(u"-"_s) + u'|' + (page.isDone ? u"done" : u"more");
}

// The item sits one level down, in remmet, so ids() cannot be used here. A plus or minus after
// each id shows whether it is complete: one completed item without a cursor gives rm_1+|-, and an
// empty page with cursor d gives |d. The end mark is left out.
QString listItemIds(const Page<ListRemmetItem>& page) {
    QStringList out;
    for (const auto& item : page.items) {
        out.append(item.remmet.id + (item.isComplete ? u"+" : u"-"));
    }
    return out.join(u',') + u'|' + page.cursor.value_or(u"-"_s);
}

// Spells flags out so that they can be compared or appended to other text: list l already joined
// reads ltrue.
QString text(bool value) {
    return value ? u"true"_s : u"false"_s;
}

// These are macros rather than constants because the rows glue them between raw literals, and only
// adjacent literals are joined into one by the compiler. The surrounding array or field has to
// come from the row: ITEM is a bare object.
#define ITEM R"({"id":"rm_1","created_at":1700000000})"
// fetchMyLists, fetchAllMyLists and streamMyLists share this list record, so a change here reaches
// all three rows, each of which expects the id l1.
#define LIST                                                                                                 \
    R"({"id":"l1","list_type":"STANDARD","title":"Trips","owner_user_id":"u1","role":"owner",)"              \
    R"("contributor_count":1,"remmet_count":5,"created_at":1700000000,"updated_at":1700000000})"
// Answers two queries, one asking by token and one by list id. The rows render different fields,
// the title t and the list id l, from the same text.
#define DETAIL                                                                                               \
    R"({"list_id":"l","title":"t","list_type":"TODO","role":"contributor","access_level":"view",)"           \
    R"("membership_status":"none","contributor_count":3})"
#define LINK R"({"token":"tok","link_id":"k","url":"https://example.com/j/tok","access_level":"view"})"
// ok is false here, yet the four event methods hand back rm_1: what they return comes from item,
// and a false ok is not treated as a failure.
#define EDIT_ANSWER R"({"ok":false,"item":)" ITEM "}"
// Times are in milliseconds: updated_at 1500 comes back as 1.5 seconds. The two times differ, so a
// mix-up with selected_at, which would read 1, would be seen.
#define PREFERENCES                                                                                          \
    R"({"screenshot_intent_keys":["recipes"],"screenshot_content_kinds":["recipe"],)"                        \
    R"("selected_at":1000,"updated_at":1500})"

// Leaves the other event fields at their defaults. The rows for addRemmetEvent and editRemmetEvent
// then expect just the start date and the all-day flag beside the ids, so unset fields must be
// left out of the call and not sent as null.
RemmetEventDateInput startOnly() {
    RemmetEventDateInput event;
    event.dateStartIso = u"2024-05-01"_s;
    // A false flag is a value, not a gap: both rows expect dateAllDay false in the map.
    event.dateAllDay = false;
    return event;
}

// Lists are made outside the coroutines: GCC 12 cannot keep an initializer list's array in a
// coroutine frame.
QStringList L(const char* commaSeparated) {
    // L("b,a") gives b and a in that order. L("") would give one empty string and not an empty
    // list, since splitting keeps empty parts, so rows that need an empty list write {} or
    // QStringList().
    return QString::fromLatin1(commaSeparated).split(u',');
}

QList<RemmetPatchMediaInput> primaryMedia() {
    // Only the media id and isPrimary travel: the kind "image" and the remaining true appear
    // nowhere in the map the patchRemmet row expects. The id in third place is required; without
    // it patchRemmet refuses the edit before sending.
    return {RemmetPatchMediaInput{u"image"_s, std::nullopt, u"m1"_s, std::nullopt, true, true}};
}

QList<UploadRemmetInput> emptyImageSet() {
    // No media at all, and the request still goes out, with mediaIds as an empty array. The row
    // then reads the rejection the backend gives, whose user message comes back trimmed from "
    // Already saved. \n" to "Already saved."
    return {UploadRemmetInput::imageSet({}, RemmetSourceType::shareSheetUrl)};
}

QList<ListMembershipEdit> oneRemoval() {
    // An edit names its action, the list and the item, in this order. The action goes out as
    // REMOVE, and the answer's single changed edit counts as 1 removed and 0 unchanged, hence 1/0.
    return {{ListMembershipEditAction::remove, u"l"_s, u"a"_s}};
}

// Sets four fields and leaves the rest at their defaults, which shows how defaults are sent:
// creationDate goes out as an explicit null, and the unset collections as empty arrays or, for
// localIntentScores, an empty object.
ScreenshotSuggestionClassificationRequest bareRequest() {
    ScreenshotSuggestionClassificationRequest request;
    request.clientRequestId = u"c1"_s;
    request.assetIdentifier = u"a1"_s;
    request.ocrText = u"text"_s;
    // An integer here, but the row expects 1170.0: the number leaves the client as a
    // floating-point value.
    request.pixelWidth = 1170;
    return request;
}

QList<RemmetAttributeFilter> numberAndFlagFilters() {
    // Two filters whose values differ in type. The expected map keeps 4.0 a number and true a
    // flag, and keeps the filters in the order given here.
    return {RemmetAttributeFilter{u"servings"_s, AttributeOptionValue::number(4)},
            RemmetAttributeFilter{u"vegan"_s, AttributeOptionValue::boolean(true)}};
}

QList<OnboardingListSuggestionEvidence> evidenceWithoutItem() {
    // The missing item in second place is sent as remmetId null, not left out. The
    // suggestOnboardingLists row does leave out its last argument, an empty list, so the two kinds
    // of absence are handled differently there.
    return {OnboardingListSuggestionEvidence{u"e1"_s, std::nullopt,
                                             OnboardingListEvidenceSource::bulkScreenshot, u"menu"_s}};
}

QList<ScreenshotSuggestionClassificationRequest> bareRequests() {
    return {bareRequest()};
}

// Built on the first call and kept for the rest of the run; the caller gets a reference. Building
// it sends nothing, since each call member runs only when the test invokes it.
const QList<MethodCase>& methodCases() {
    using K = ConvexRequestKind;
    // The rows keep a bare pointer from constData(), so this buffer is static like the table and
    // has to be set up before it. A plain local would be gone when the function returns, leaving
    // the first row with a dangling answer.
    static const QByteArray detail = modeltest::fixture(u"detail_v2.json"_s);
    static const QList<MethodCase> cases = {
        {"fetchRemmetDetailV2", CALL(fetchRemmetDetailV2(u"rm_detail"_s), r.id), K::query,
         "v2/remmets/getRemmet:getVisibleRemmet", R"({"id":"rm_detail"})", detail.constData(), "rm_1"},
        // ---- Reading
        {"fetchRemmetTimeline", CALL(fetchRemmetTimeline(20, std::nullopt), pageText(r)), K::query,
         "v2/remmets/listRemmets:listRemmets", R"({"paginationOpts":{"numItems":20.0}})",
         R"({"items":[{"id":"c1","kind":"note","isScreenshotSource":false,"childCount":0,"savedAt":1,
             "updatedAt":1}],"isDone":false,"continueCursor":"n"})",
         "c1|n|more"},
        {"browseRemmetsV2",
         CALL(browseRemmetsV2(u"recipe"_s, 5, u"cur"_s),
              r.items.first().card.id + r.items.first().groupingKey.value_or(u"-"_s)),
         K::query, "v2/remmets/browseRemmets:browseRemmets",
         R"({"kind":"recipe","paginationOpts":{"numItems":5.0,"cursor":"cur"}})",
         R"({"items":[{"card":{"id":"c2","kind":"recipe","isScreenshotSource":false,"childCount":0,"savedAt":1,
             "updatedAt":1},"groupingKey":"g"}],"isDone":true})",
         "c2g"},
        {"fetchRemmetIndexDelta",
         CALL(fetchRemmetIndexDelta(Instant(1700000000.5), 50, std::nullopt),
              ids(r.items) + u'|' + r.deleted.first().id + u'@' +
                  QString::number(r.deleted.first().updatedAt.secondsSince1970(), 'f', 1)),
         K::query, "queries/listRemmetIndexDelta:listRemmetIndexDelta",
         R"({"paginationOpts":{"numItems":50.0},"updatedAfter":1700000000500.0})",
         R"({"items":[)" ITEM R"(],"deleted":[{"id":"gone","deletedAt":1500}],"isDone":true})",
         "rm_1|gone@1.5"},
        {"fetchRemmetCardsV2", CALL(fetchRemmetCardsV2(L("b,a")), ids(r)), K::query,
         "v2/remmets/getRemmetCards:getRemmetCards", R"({"ids":["b","a"]})",
         R"({"items":[{"id":"b","kind":"note","isScreenshotSource":false,"childCount":0,"savedAt":1,
             "updatedAt":1}]})",
         "b"},
        // ---- Editing
        {"deleteRemmet", CALL_VOID(deleteRemmet(u"rm"_s)), K::mutation, "mutations/deleteRemmet:deleteRemmet",
         R"({"id":"rm"})", R"({"ok":true})", "done"},
        {"bulkDeleteRemmets", CALL(bulkDeleteRemmets({}), r.removedIDs().join(u',')), K::mutation,
         "mutations/bulkDeleteRemmets:bulkDeleteRemmets", R"({"ids":[]})",
         R"({"deleted_ids":["a"],"already_deleted_ids":["b"],"not_found_or_forbidden_ids":["c"]})", "a,b"},
        {"patchRemmet",
         CALL(patchRemmet(u"rm"_s, u"T"_s, RemmetShareState::shared, primaryMedia()),
              r.item.id + u'|' + rawValue(r.shareState) + u'|' + (r.shareURL ? u"url"_s : u"none"_s)),
         K::mutation, "mutations/patchRemmetV2:patchRemmetV2",
         R"({"id":"rm","title":"T","shareState":"shared","media":[{"mediaId":"m1","isPrimary":true}]})",
         R"({"ok":true,"item":)" ITEM R"(,"shareState":" Private\n","shareUrl":"not a url"})",
         "rm_1|private|none"},
        {"unlinkVeskEntity",
         CALL(unlinkVeskEntity(u"rm"_s), r.id + u'@' + QString::number(r.updatedAt.secondsSince1970())),
         K::mutation, "mutations/unlinkVeskEntity:unlinkVeskEntity", R"({"id":"rm"})",
         R"({"id":"rm","updatedAt":1.5})", "rm@1.5"},
        {"setVeskNote", CALL(setVeskNote(u"rm"_s, u"hi"_s), r ? r->body : u"none"_s), K::mutation,
         "mutations/setVeskNote:setVeskNote", R"({"remmetId":"rm","body":"hi"})", R"({"note":null})", "none"},
        // ---- Account
        {"fetchMe", CALL(fetchMe(), r.id), K::query, "queries/getMe:getMe", nullptr, R"({"id":"u1"})", "u1"},
        {"deleteAccount", CALL_VOID(deleteAccount(u" DELETE "_s)), K::mutation,
         "mutations/deleteAccount:deleteAccount", R"({"confirmationText":" DELETE "})", R"({"ok":true})",
         "done"},
        {"fetchUserProfile", CALL(fetchUserProfile(), QString::number(r.remmetCount)), K::query,
         "queries/getUserProfile:getUserProfile", nullptr,
         R"({"remmet_count":3,"public_remmet_count":1,"remmet_count_by_kind":{},"remmet_count_by_provider":{}})",
         "3"},
        // ---- Search, flags, feedback, share links, settings
        {"createRemmetFlag", CALL_VOID(createRemmetFlag(u"rm"_s, std::nullopt)), K::mutation,
         "mutations/createRemmetFlag:createRemmetFlag", R"({"remmetId":"rm"})", R"({"id":"f1"})", "done"},
        {"submitAppFeedback", CALL_VOID(submitAppFeedback(u"m"_s, u"settings"_s)), K::mutation,
         "mutations/submitAppFeedback:submitAppFeedback", R"({"message":"m","source":"settings"})",
         R"({"id":"f1"})", "done"},
        {"searchRemmetsHybrid",
         CALL(searchRemmetsHybrid(u"pad"_s, 20),
              r.first().entryId + u'|' + r.first().remmetId.value_or(u"-"_s) + u'|' + r.first().snippet +
                  u'|' + QString::number(r.first().score)),
         K::action, "action/searchRemmetsHybrid:searchRemmetsHybrid", R"({"query":"pad","limit":20.0})",
         R"({"query":"pad","results":[{"remmetId":"rm","score":0.5}]})", "rm|rm||0.5"},
        {"searchRemmetImages", CALL(searchRemmetImages(u"cat"_s, 3, u"rm"_s), r.first().url), K::action,
         "action/searchRemmetImages:searchRemmetImages", R"({"query":"cat","limit":3.0,"remmetId":"rm"})",
         R"({"query":"cat","results":[{"url":"https://img.example/1.jpg"}]})", "https://img.example/1.jpg"},
        {"createShareLink", CALL(createShareLink(u"rm"_s), r.toString()), K::mutation,
         "mutations/createShareLink:createShareLink", R"({"remmetId":"rm"})",
         R"({"url":"https://example.com/s/x"})", "https://example.com/s/x"},
        {"unshareRemmet", CALL_VOID(unshareRemmet(u"rm"_s)), K::mutation,
         "mutations/unshareRemmet:unshareRemmet", R"({"remmetId":"rm"})", "null", "done"},
        {"updateAutoEventRemindersSetting", CALL_VOID(updateAutoEventRemindersSetting(true)), K::mutation,
         "mutations/updateAutoEventRemindersSetting:updateAutoEventRemindersSetting", R"({"enabled":true})",
         R"({"ok":true})", "done"},
        {"updateEngagementPushSetting", CALL_VOID(updateEngagementPushSetting(false)), K::mutation,
         "mutations/updateEngagementPushSetting:updateEngagementPushSetting", R"({"enabled":false})", R"({})",
         "done"},
        {"updateSourceImagePreference", CALL_VOID(updateSourceImagePreference(true)), K::mutation,
         "mutations/updateSourceImagePreference:updateSourceImagePreference", R"({"enabled":true})",
         R"({"ok":true})", "done"},
        {"saveSharedRemmet", CALL(saveSharedRemmet(u"t&="_s), r.id), K::mutation,
         "mutations/saveSharedRemmet:saveSharedRemmet", R"({"token":"t&="})", R"({"item":)" ITEM "}", "rm_1"},
        // ---- New items
        {"uploadRemmet",
         CALL(uploadRemmet(UploadRemmetInput::url(RemmetSourceType::shareSheetUrl, u" https://a.b "_s)),
              r.startedResult()->jobId),
         K::mutation, "mutations/uploadRemmet:uploadRemmet",
         R"({"input":{"type":"url","sourceType":"share_sheet_url","sourceUrl":" https://a.b "}})",
         R"({"status":"started","remmetId":"rm_1","jobId":"j1","item":)" ITEM "}", "j1"},
        {"uploadRemmets", CALL(uploadRemmets(emptyImageSet()), r.first().rejectedResult()->userMessage()),
         K::mutation, "mutations/uploadRemmets:uploadRemmets",
         R"({"inputs":[{"type":"imageSet","mediaIds":[],"sourceType":"share_sheet_url"}]})",
         R"({"results":[{"status":"rejected","reason":"dup","userMessage":"  Already saved. \n"}]})",
         "Already saved."},
        {"uploadUrl",
         CALL(uploadUrl(*Url::parse(u"https://a.example/x?q=1"_s), std::nullopt, std::nullopt), r.id),
         K::mutation, "mutations/uploadRemmet:uploadRemmet",
         R"({"input":{"type":"url","sourceType":"share_sheet_url","sourceUrl":"https://a.example/x?q=1"}})",
         R"({"status":"started","remmetId":"rm_1","jobId":"j1","item":)" ITEM "}", "rm_1"},
        {"uploadUrlStarted",
         CALL(uploadUrlStarted(*Url::parse(u"https://a.example/"_s), std::nullopt, std::nullopt), r.remmetId),
         K::mutation, "mutations/uploadRemmet:uploadRemmet",
         R"({"input":{"type":"url","sourceType":"share_sheet_url","sourceUrl":"https://a.example/"}})",
         R"({"status":"started","remmetId":"rm_1","jobId":"j1","item":)" ITEM "}", "rm_1"},
        {"uploadShareTextStarted",
         CALL(uploadShareTextStarted(u"hello"_s, RemmetSourceType::shareSheetUrl, std::nullopt), r.jobId),
         K::mutation, "mutations/uploadRemmet:uploadRemmet",
         R"({"input":{"type":"shareText","sourceType":"share_sheet_url","shareText":"hello"}})",
         R"({"status":"started","remmetId":"rm_1","jobId":"j2","item":)" ITEM "}", "j2"},
        {"uploadImageSetRemmet",
         CALL(uploadImageSetRemmet(L("m1,m2"), RemmetSourceType::shareSheetUrl, std::nullopt), r.id),
         K::mutation, "mutations/uploadRemmet:uploadRemmet",
         R"({"input":{"type":"imageSet","mediaIds":["m1","m2"],"sourceType":"share_sheet_url"}})",
         R"({"status":"started","remmetId":"rm_1","jobId":"j1","item":)" ITEM "}", "rm_1"},
        {"deleteUploadedMedia", CALL(deleteUploadedMedia(u"m1"_s), text(r)), K::action,
         "action/media/deleteUnattachedR2Media:deleteUnattachedR2Media", R"({"mediaId":"m1"})",
         R"({"ok":false})", "false"},
        // ---- Lists
        {"fetchMyLists", CALL(fetchMyLists(200, QString(), false), pageText(r)), K::query,
         "queries/listMyLists:listMyLists", R"({"paginationOpts":{"numItems":200.0,"cursor":""},
             "includeAutoLists":false})",
         R"({"items":[)" LIST R"(],"isDone":false,"continueCursor":"c2"})", "l1|c2|more"},
        {"fetchAllMyLists", CALL(fetchAllMyLists(50, true), ids(r)), K::query,
         "queries/listMyLists:listMyLists", R"({"paginationOpts":{"numItems":50.0},"includeAutoLists":true})",
         R"({"items":[)" LIST R"(],"isDone":false})", "l1"},
        {"fetchListRemmets",
         CALL(fetchListRemmets(u"l1"_s, 10, std::nullopt, false, ListRemmetsAddedAtSort::descending),
              listItemIds(r)),
         K::query, "queries/listRemmetsInList:listRemmetsInList",
         R"({"listId":"l1","paginationOpts":{"numItems":10.0},"addedAtSort":"desc","isComplete":false})",
         R"({"items":[{"remmet":)" ITEM R"(,"is_complete":true,"added_at":1}],"isDone":true})", "rm_1+|-"},
        {"fetchListRemmetsByShareToken",
         CALL(fetchListRemmetsByShareToken(u"tok"_s, 10, u"c"_s, std::nullopt,
                                           ListRemmetsAddedAtSort::ascending),
              listItemIds(r)),
         K::query, "queries/listRemmetsInList:listRemmetsInList",
         R"({"shareToken":"tok","paginationOpts":{"numItems":10.0,"cursor":"c"},"addedAtSort":"asc"})",
         R"({"items":[],"isDone":false,"continueCursor":"d"})", "|d"},
        {"toggleListRemmetIsComplete", CALL(toggleListRemmetIsComplete(u"l"_s, u"rm"_s), text(r)),
         K::mutation, "mutations/toggleListRemmetIsComplete:toggleListRemmetIsComplete",
         R"({"listId":"l","remmetId":"rm"})", R"({"is_complete":true})", "true"},
        {"removeRemmetFromList", CALL_VOID(removeRemmetFromList(u"l"_s, u"rm"_s)), K::mutation,
         "mutations/removeRemmetFromList:removeRemmetFromList", R"({"listId":"l","remmetId":"rm"})", "null",
         "done"},
        {"deleteList", CALL_VOID(deleteList(u"l"_s, true)), K::mutation, "mutations/deleteList:deleteList",
         R"({"listId":"l","deleteRemmets":true})",
         R"({"deleted_list_id":"l","deleted_remmet_ids":[],"skipped_non_owner_remmet_ids":[]})", "done"},
        {"leaveList", CALL_VOID(leaveList(u"l"_s)), K::mutation, "mutations/leaveList:leaveList",
         R"({"listId":"l"})", "null", "done"},
        {"createList",
         CALL(createList(u"Trips"_s, QString(), VeskListType::todo, std::nullopt, std::nullopt), r),
         K::mutation, "mutations/createList:createList",
         R"({"title":"Trips","listType":"TODO","startDateIso":null,"endDateIso":null})",
         R"({"list_id":"l9"})", "l9"},
        {"updateList", CALL_VOID(updateList(u"l"_s, u"T"_s, QString(), VeskListType::standard)), K::mutation,
         "mutations/updateList:updateList",
         R"({"listId":"l","title":"T","listType":"STANDARD","descriptionMarkdown":""})", "null", "done"},
        {"addRemmetsToLists",
         CALL(addRemmetsToLists(L("l,l"), L("a")),
              QString::number(r.addedCount) + u'/' + QString::number(r.skippedCount)),
         K::mutation, "mutations/addRemmetsToList:addRemmetsToList",
         R"({"listIds":["l","l"],"remmetIds":["a"]})",
         R"({"list_results":[{"list_id":"l","added_remmet_ids":["a"],"skipped_remmet_ids":[]},
             {"list_id":"m","added_remmet_ids":["b"],"skipped_remmet_ids":["c"]}]})",
         "2/1"},
        {"editRemmetsInLists",
         CALL(editRemmetsInLists(oneRemoval()),
              QString::number(r.removedCount()) + u'/' + QString::number(r.unchangedCount())),
         K::mutation, "mutations/editRemmetsInLists:editRemmetsInLists",
         R"({"edits":[{"action":"REMOVE","listId":"l","remmetId":"a"}]})",
         R"({"edit_results":[{"action":"REMOVE","list_id":"l","remmet_id":"a","changed":true}]})", "1/0"},
        // ---- Sharing and joining
        {"createListJoinLink",
         CALL(createListJoinLink(u"l"_s, VeskListShareAccessLevel::readOnly, true), r.token), K::mutation,
         "mutations/createListJoinLink:createListJoinLink",
         R"({"listId":"l","accessLevel":"read_only","approveFullWebAccess":true})", LINK, "tok"},
        {"fetchListShareLink",
         CALL(fetchListShareLink(u"l"_s, VeskListShareAccessLevel::edit), r ? r->token : u"none"_s), K::query,
         "queries/getListJoinLink:getListJoinLink", R"({"listId":"l","accessLevel":"edit"})", "null", "none"},
        {"revokeListShareLink", CALL_VOID(revokeListShareLink(u"l"_s, u"tok"_s)), K::mutation,
         "mutations/revokeListJoinLink:revokeListJoinLink", R"({"listId":"l","token":"tok"})", "null",
         "done"},
        {"joinListWithLink", CALL(joinListWithLink(u"tok"_s), r.listId + text(r.alreadyJoined)), K::mutation,
         "mutations/joinListWithLink:joinListWithLink", R"({"token":"tok"})",
         R"({"list_id":"l","role":"contributor","already_joined":true})", "ltrue"},
        {"fetchListJoinDetail", CALL(fetchListJoinDetail(u"tok"_s), r.title), K::query,
         "queries/getListJoinDetail:getListJoinDetail", R"({"token":"tok"})", DETAIL, "t"},
        {"fetchListDetail", CALL(fetchListDetail(u"l"_s), r.listId), K::query,
         "queries/getListDetail:getListDetail", R"({"listId":"l"})", DETAIL, "l"},
        // ---- Import
        {"startGoogleMapsImport",
         CALL(startGoogleMapsImport(*Url::parse(u"https://maps.example/list/1"_s), true, 4), r.importJobId),
         K::action, "action/imports/startImport:startImport",
         R"({"importType":"google_maps_import","sourceUrl":"https://maps.example/list/1",
             "configPayload":"{\"createList\":true,\"photoLimit\":4}"})",
         R"({"importJobId":"j","status":"queued","totalItems":4})", "j"},
        {"fetchImportJob", CALL(fetchImportJob(u"j1"_s), r.id + rawValue(r.status)), K::query,
         "queries/getImportJob:getImportJob", R"({"importJobId":"j1"})",
         R"({"job":{"id":"j1","importType":"google_maps_import","status":"failed","totalItems":1,"queuedItems":0,
             "processingItems":0,"completedItems":0,"failedItems":1,"skippedItems":0,"createdAt":1,"updatedAt":2}})",
         "j1failed"},
        // ---- Suggestions and drafts
        {"fetchSuggestionCounts", CALL(fetchSuggestionCounts(), QString::number(r.pendingAdditionCount)),
         K::query, "queries/getSuggestionCounts:getSuggestionCounts", "{}",
         R"({"pendingDraftCount":1,"pendingAdditionCount":4,"listsWithPendingSuggestions":[],
             "draftsWithPendingSuggestions":[]})",
         "4"},
        {"fetchSuggestedAdditionsForRemmet", CALL(fetchSuggestedAdditionsForRemmet(u"x"_s), ids(r)), K::query,
         "queries/getSuggestedAdditionsForRemmet:getSuggestedAdditionsForRemmet", R"({"remmetId":"x"})",
         R"([{"id":"s1","remmetId":"rm","listId":"l1","confidenceScore":0.75,"matchType":"llm","reason":"fits"}])",
         "s1"},
        {"fetchSuggestedAdditionsForList", CALL(fetchSuggestedAdditionsForList(u"x"_s), ids(r)), K::query,
         "queries/listSuggestedAdditionsForList:listSuggestedAdditionsForList", R"({"listId":"x"})", "[]",
         ""},
        {"acceptDraftList", CALL(acceptDraftList(u"d"_s, {}), r), K::action,
         "action/acceptDraftList:acceptDraftList", R"({"draftListId":"d","selectedRemmetIds":[]})",
         R"({"list_id":"l5"})", "l5"},
        {"dismissDraftList", CALL_VOID(dismissDraftList(u"d"_s)), K::mutation,
         "mutations/dismissDraftList:dismissDraftList", R"({"draftListId":"d"})", "null", "done"},
        {"acceptSuggestedAddition", CALL_VOID(acceptSuggestedAddition(u"s"_s)), K::mutation,
         "mutations/acceptSuggestedAddition:acceptSuggestedAddition", R"({"suggestionId":"s"})", "null",
         "done"},
        {"dismissSuggestedAddition", CALL_VOID(dismissSuggestedAddition(u"s"_s)), K::mutation,
         "mutations/dismissSuggestedAddition:dismissSuggestedAddition", R"({"suggestionId":"s"})", "null",
         "done"},
        // ---- Article reader and chat
        {"saveArticleReadingProgress", CALL_VOID(saveArticleReadingProgress(u"rm"_s, 3, false)), K::mutation,
         "articleReader/saveArticleReadingProgress:saveArticleReadingProgress",
         R"({"remmetId":"rm","positionBlock":3.0,"finished":false})", "true", "done"},
        {"startVeskChatThread", CALL(startVeskChatThread(u"rm"_s), r), K::mutation,
         "mutations/startVeskChatThread:startVeskChatThread", R"({"remmetId":"rm"})", R"({"threadId":"t1"})",
         "t1"},
        {"fetchLatestVeskChatThread", CALL(fetchLatestVeskChatThread(u"rm"_s), r.value_or(u"none"_s)),
         K::query, "queries/getLatestVeskChatThread:getLatestVeskChatThread", R"({"remmetId":"rm"})",
         R"({"threadId":null})", "none"},
        {"sendVeskChatMessage", CALL(sendVeskChatMessage(u"t1"_s, u" hi "_s), r), K::mutation,
         "mutations/sendVeskChatMessage:sendVeskChatMessage", R"({"threadId":"t1","text":" hi "})",
         R"({"threadId":"p","promptMessageId":"p"})", "p"},
        // ---- Onboarding
        {"fetchOnboardingScreenshotIntents",
         CALL(fetchOnboardingScreenshotIntents(),
              r ? QString::number(r->updatedAt.secondsSince1970()) : u"none"_s),
         K::query, "queries/getOnboardingScreenshotIntents:getOnboardingScreenshotIntents", nullptr,
         PREFERENCES, "1.5"},
        {"saveOnboardingScreenshotIntents",
         CALL(saveOnboardingScreenshotIntents({}, {}), r.screenshotIntentKeys.join(u',')), K::mutation,
         "mutations/saveOnboardingScreenshotIntents:saveOnboardingScreenshotIntents",
         R"({"screenshotIntentKeys":[],"screenshotContentKinds":[]})", PREFERENCES, "recipes"},
        {"classifyScreenshotSuggestions",
         CALL(classifyScreenshotSuggestions(bareRequests()), r.classifications.first().reason), K::action,
         "action/screenshotSuggestions/classifyScreenshotSuggestions:classifyScreenshotSuggestions",
         R"({"items":[{"clientRequestId":"c1","assetIdentifier":"a1","creationDate":null,"pixelWidth":1170.0,
             "ocrText":"text","observedTextLines":[],"localIntentScores":{},"detectedURLs":[],"detectedDates":[],
             "detectedAddresses":[]}]})",
         R"({"classifications":[{"assetIdentifier":"a1","isSuggestion":true,"confidence":0.9,"contentKind":"recipe",
             "secondaryContentKinds":[],"reason":"menu"}]})",
         "menu"},
        // ---- Upcoming items, reminders, events
        {"fetchUpcomingRemmetCount", CALL(fetchUpcomingRemmetCount(5, std::nullopt), QString::number(r)),
         K::query, "queries/countUpcomingRemmets:countUpcomingRemmets", R"({"limit":5.0})", R"({"count":4})",
         "4"},
        {"fetchUpcomingRemmetsPage", CALL(fetchUpcomingRemmetsPage(10, std::nullopt, 7), pageText(r)),
         K::query, "queries/listUpcomingRemmets:listUpcomingRemmets",
         R"({"paginationOpts":{"numItems":10.0},"days_ahead":7.0})",
         R"({"items":[)" ITEM R"(],"isDone":true})", "rm_1|-|done"},
        {"createEventReminder",
         CALL(createEventReminder(u"rm"_s, u"e"_s, EventReminderSchedule::relativeOffset(60), QString()), r),
         K::mutation, "mutations/createEventReminder:createEventReminder",
         R"({"remmetId":"rm","remmetEventId":"e","schedule":{"offsetMinutes":60.0}})",
         R"({"reminderId":"r1"})", "r1"},
        {"deleteEventReminder", CALL_VOID(deleteEventReminder(u"r1"_s)), K::mutation,
         "mutations/deleteEventReminder:deleteEventReminder", R"({"reminderId":"r1"})", "null", "done"},
        {"listRemindersForRemmet", CALL(listRemindersForRemmet(u"rm"_s), r.remmetId), K::query,
         "queries/listRemindersForRemmet:listRemindersForRemmet", R"({"remmetId":"rm"})",
         R"({"remmetId":"rm","topLevelReminderGroups":[],"eventReminderGroups":[]})", "rm"},
        {"createVeskReminder", CALL(createVeskReminder(u"rm"_s, QString(), Instant(1700000000)), r),
         K::mutation, "mutations/createVeskReminder:createVeskReminder",
         R"({"remmetId":"rm","reminderText":"","remindAt":1700000000000.0})", R"({"reminderId":"r2"})", "r2"},
        {"deleteVeskReminder", CALL_VOID(deleteVeskReminder(u"r2"_s)), K::mutation,
         "mutations/deleteVeskReminder:deleteVeskReminder", R"({"reminderId":"r2"})", "null", "done"},
        {"fetchUpcomingEventTimeline",
         CALL(fetchUpcomingEventTimeline(10, u"c"_s, std::nullopt),
              QString::number(r.items.size()) + r.cursor.value_or(u"-"_s)),
         K::query, "queries/listUpcomingEventTimeline:listUpcomingEventTimeline",
         R"({"paginationOpts":{"numItems":10.0,"cursor":"c"}})", R"({"items":[],"isDone":true})", "0-"},
        {"addRemmetEvent", CALL(addRemmetEvent(u"rm"_s, startOnly()), r.id), K::mutation,
         "mutations/addRemmetEvent:addRemmetEvent",
         R"({"remmetId":"rm","dateStartIso":"2024-05-01","dateAllDay":false})", EDIT_ANSWER, "rm_1"},
        {"ensureRemmetEvents", CALL(ensureRemmetEvents(u"rm"_s), r.id), K::mutation,
         "mutations/ensureRemmetEvents:ensureRemmetEvents", R"({"remmetId":"rm"})", EDIT_ANSWER, "rm_1"},
        {"editRemmetEvent", CALL(editRemmetEvent(u"rm"_s, u"e"_s, startOnly()), r.id), K::mutation,
         "mutations/editRemmetEvent:editRemmetEvent",
         R"({"remmetId":"rm","remmetEventId":"e","dateStartIso":"2024-05-01","dateAllDay":false})",
         EDIT_ANSWER, "rm_1"},
        {"deleteRemmetEvent", CALL(deleteRemmetEvent(u"rm"_s, u"e"_s), r.id), K::mutation,
         "mutations/deleteRemmetEvent:deleteRemmetEvent", R"({"remmetId":"rm","remmetEventId":"e"})",
         EDIT_ANSWER, "rm_1"},
        // ---- Feature records
        {"fetchRemmets",
         CALL(fetchRemmets(25, std::nullopt, QStringList(), numberAndFlagFilters(),
                           RemmetShareState::private_, Instant(2)),
              pageText(r)),
         K::query, "queries/listRemmets:listRemmets",
         R"({"paginationOpts":{"numItems":25.0},"attributeFilters":[{"fieldKey":"servings","value":4.0},
             {"fieldKey":"vegan","value":true}],"shareState":"private","updatedAfter":2000.0})",
         R"({"items":[)" ITEM R"(],"isDone":false,"continueCursor":"p2"})", "rm_1|p2|more"},
        {"fetchSignupSharedSave", CALL(fetchSignupSharedSave(), r ? r->veskId : u"none"_s), K::query,
         "queries/getSignupSharedSave:getSignupSharedSave", nullptr, "null", "none"},
        {"fetchDraftLists", CALL(fetchDraftLists(AutoListDraftStatus::dismissed), QString::number(r.size())),
         K::query, "queries/listDraftLists:listDraftLists", R"({"status":"dismissed"})", "[]", "0"},
        {"fetchDraftDetail", CALL(fetchDraftDetail(u"d1"_s), r.signals), K::query,
         "queries/getDraftListDetail:getDraftListDetail", R"({"draftListId":"d1"})",
         R"({"id":"d1","title":"T","status":"pending","confidenceScore":0.5,"signals":"sig","createdAt":1,
             "updatedAt":2})",
         "sig"},
        {"requestWrappedSummary", CALL(requestWrappedSummary(2025, QString(), false), rawValue(r)),
         K::mutation, "mutations/requestWrappedSummary:requestWrappedSummary",
         R"({"year":2025.0,"timeZone":"","force":false})", R"({"status":"ineligible"})", "ineligible"},
        {"requestArticleBody",
         CALL(requestArticleBody(u"rm"_s),
              r.kind() == ArticleBodyState::Case::preparing ? u"preparing"_s : u"?"_s),
         K::mutation, "articleReader/requestArticleBody:requestArticleBody", R"({"remmetId":"rm"})",
         R"({"status":"preparing"})", "preparing"},
        {"fetchVeskChatMessages", CALL(fetchVeskChatMessages(u"t1"_s), ids(r)), K::query,
         "queries/listVeskChatMessages:listVeskChatMessages", R"({"threadId":"t1"})",
         R"({"items":[{"id":"m1","key":"k","role":"user","text":"hi","status":"success","order":1,"stepOrder":0,
             "creationTime":1}],"isDone":false,"continueCursor":"ignored"})",
         "m1"},
        {"fetchNearbyRemmets",
         CALL(fetchNearbyRemmets(48.85, 2.35, 5, 50, 500, 5000), QString::number(r.usedRadiusMeters)),
         K::query, "queries/nearbyRemmets:nearbyRemmets",
         R"({"center_lat":48.85,"center_lng":2.35,"min_results":5.0,"limit":50.0,"initial_radius_m":500.0,
             "max_radius_m":5000.0})",
         R"({"used_radius_m":1000,"items":[]})", "1000"},
        {"suggestOnboardingLists",
         CALL(suggestOnboardingLists(L("recipes"), evidenceWithoutItem(), QStringList()), r.first().title),
         K::action, "action/onboarding/suggestLists:suggestLists",
         R"({"intentKeys":["recipes"],"evidence":[{"localEvidenceId":"e1","remmetId":null,
             "source":"bulk_screenshot","extractedText":"menu"}]})",
         R"({"suggestions":[{"suggestion_id":"s","title":"Dinners","description_markdown":"",
             "recommended_evidence_ids":[],"recommended_remmet_ids":[],"confidence":0.8}]})",
         "Dinners"},
        {"fetchHomeProgressionState", CALL(fetchHomeProgressionState(), QString::number(r.totalVeskCount)),
         K::query, "queries/getHomeProgressionState:getHomeProgressionState",
         R"({"supported_home_progression_steps":["first_vesk","share_to_vesk","save_five_vesks",
             "create_first_list"]})",
         R"({"is_hidden":false,"is_complete":false,"total_vesk_count":3,"has_external_save":false,"steps":[]})",
         "3"},
        {"markHomeProgressComplete", CALL(markHomeProgressComplete(), text(r.ok)), K::mutation,
         "mutations/markHomeProgressComplete:markHomeProgressComplete", "{}",
         R"({"ok":false,"already_completed":true,"completed_at":5})", "false"},
        {"markShareExtensionSetupCompleted",
         CALL(markShareExtensionSetupCompleted(), QString::number(r.achievedAt)), K::mutation,
         "mutations/markShareExtensionSetupCompleted:markShareExtensionSetupCompleted", "{}",
         R"({"ok":true,"already_completed":false,"achieved_at":7})", "7"},
        {"fetchInstagramLinks", CALL(fetchInstagramLinks(), r.first().linkId), K::query,
         "instagramDm/linking:listInstagramLinks", "{}", R"([{"linkId":"ig1","linkedAt":1}])", "ig1"},
        {"unlinkInstagramAccount", CALL(unlinkInstagramAccount(u"ig1"_s), text(r)), K::mutation,
         "instagramDm/linking:unlinkInstagramAccount", R"({"linkId":"ig1","surface":"settings"})",
         R"({"unlinked":true})", "true"},
        {"mintInstagramAppConnectToken", CALL(mintInstagramAppConnectToken(), r.tokenId), K::action,
         "action/instagramDm/linkingPublic:mintAppConnectToken", "{}",
         R"({"tokenId":"tk","url":"https://ig.example/c/tk","expiresAt":1})", "tk"},
        {"fetchInstagramDmLinkTokenPreview",
         CALL(fetchInstagramDmLinkTokenPreview(u"abc"_s),
              r.status == InstagramDmLinkTokenPreview::Case::used ? u"used"_s : u"?"_s),
         K::query, "instagramDm/linking:getDmLinkTokenPreview", R"({"token":"abc"})", R"({"status":"used"})",
         "used"},
        {"redeemInstagramDmLinkToken", CALL(redeemInstagramDmLinkToken(u"abc"_s), r.linkId + text(r.moved)),
         K::action, "action/instagramDm/linkingPublic:redeemDmLinkToken", R"({"token":"abc"})",
         R"({"linkId":"ig2","moved":false})", "ig2false"},
        {"fetchAttributionMilestones", CALL(fetchAttributionMilestones(), text(r.hasFirstVesk)), K::query,
         "queries/getAttributionMilestones:getAttributionMilestones", nullptr,
         R"({"user_created_processed_vesk_count":1,"has_first_vesk":true,"has_second_vesk":false})", "true"},
        {"fetchAttributeOptions", CALL(fetchAttributeOptions(u"recipe"_s), r.contentKind), K::query,
         "queries/getAttributeOptions:getAttributeOptions", R"({"contentKind":"recipe"})",
         R"({"content_kind":"recipe","fields":[]})", "recipe"},
        // ---- Attribution
        {"syncAppsFlyerAttributionIdentity",
         CALL(syncAppsFlyerAttributionIdentity(u"af"_s, std::nullopt, std::nullopt, 3),
              QString::number(r.retriedPendingDeliveries)),
         K::action, "action/syncAppsFlyerAttributionIdentity:syncAppsFlyerAttributionIdentity",
         R"({"appsFlyerId":"af","attStatus":3.0})",
         R"({"ok":true,"updated":false,"retriedPendingDeliveries":2})", "2"},
    };
    // Some results show values the client fills in or tidies. A search hit with only remmetId and
    // score takes rm as its entry id too and gets an empty snippet, giving rm|rm||0.5. In the
    // patch answer the share state " Private\n" reads as private, and "not a url" as no URL. The
    // addition counts are summed over all lists of the answer, so two added and one skipped give
    // 2/1.
    return cases;
}

// Each row gets a new one, so the recorded calls and scripted answers of one method cannot leak
// into the next, and a call list of size 1 means one call by this method.
struct FakeBackend {
    // Signed in before any method runs; the rows are about the request itself, not about signing
    // in.
    FakeBackend() { fake->setAuthenticated(true); }

    std::shared_ptr<FakeConvexRequestClient> fake = std::make_shared<FakeConvexRequestClient>();
    std::shared_ptr<FakeSessionStore> store = std::make_shared<FakeSessionStore>();
    // Declared last because its initializer copies the two pointers above. The casts hand the
    // client the interface types, while the tests keep the fakes themselves.
    ConvexRemmetClient client{std::static_pointer_cast<ConvexRequestClient>(fake),
                              std::static_pointer_cast<AuthSessionStoring>(store)};
};

} // namespace

// Runs every row through the same steps: script the answer, run the method, compare the rendered
// result, then inspect the one recorded call for path, kind and arguments. A new catalogue method
// needs only a new row unless it sends more than one request or retries.
TEST(CatalogueMethodTableTest, EveryMethodSendsItsCallAndDecodesItsAnswer) {
    vesk::test::ScopedRecordingLog log;
    for (const MethodCase& c : methodCases()) {
        // All rows share the checks below, so without this name a failure would not tell which
        // method it belongs to.
        SCOPED_TRACE(c.name);
        FakeBackend backend;
        const QString path = QString::fromLatin1(c.path);
        // The answer is parsed from JSON text, so "null" becomes a real null value:
        // fetchListShareLink turns it into an empty result, and unshareRemmet accepts it as
        // success.
        backend.fake->setReply(path, jsonValue(c.answer));
        QString result;
        try {
            // The task runs to its end inside this statement, while backend is still alive; the
            // task refers to the client by reference.
            result = runTask(c.call(backend.client));
        } catch (...) {
            // A row that throws is recorded as a failure and skipped, so the other rows still run.
            // Its call checks are passed over too, since there is no result to go with them.
            ADD_FAILURE() << "threw " << describe(std::current_exception()).toStdString();
            continue;
        }
        // Compared before the call is inspected, and without stopping, so a decoding mistake and a
        // wrong argument in the same row are both reported.
        EXPECT_EQ(result.toStdString(), std::string(c.result));
        const auto calls = backend.fake->calls();
        // calls() without a path takes in every request, so a method that made an extra call
        // elsewhere fails here too. For fetchAllMyLists one call is right although its answer says
        // isDone false: the page has no cursor to go on with. An ASSERT, because calls[0] is read
        // next; it ends the whole test, not just this row.
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].path.toStdString(), std::string(c.path));
        // The path does not settle the kind: listInstagramLinks is a query and
        // unlinkInstagramAccount a mutation under the same instagramDm/linking prefix.
        EXPECT_EQ(rawValue(calls[0].kind), rawValue(c.kind));
        // A row with nullptr demands that no map was passed, a different thing from the empty map
        // written as "{}": fetchMe sends none, fetchSuggestionCounts an empty one. The continue is
        // needed because there is nothing to dereference below.
        if (c.arguments == nullptr) {
            EXPECT_FALSE(calls[0].args.has_value());
            continue;
        }
        // Checked separately so that a missing map reads as a failure and not as a dereference of
        // an empty optional.
        ASSERT_TRUE(calls[0].args.has_value());
        // The expected text spells numbers with a decimal point, 20.0 for a limit of 20, in line
        // with the rule checked next.
        EXPECT_SAME_ARGUMENTS(*calls[0].args, c.arguments);
        // No integer kind on the wire.
        EXPECT_FALSE(wireText(*calls[0].args).contains(u"$integer"));
    }
}

// Rules of single methods that the table does not show.
TEST(CatalogueMethodTableTest, PushTokenRegistrationDropsTheCatalogueVersionOnceForAnOlderBackend) {
    vesk::test::ScopedRecordingLog log;
    const QString path = u"mutations/registerDeviceToken:registerDeviceToken"_s;
    // Builds the refusal around a chosen field name. Which name it carries decides the client's
    // reaction in the three blocks below: only pushCatalogVersion, and only if a version was sent,
    // leads to a second attempt.
    const auto extraField = [](const char* field) {
        return ConvexClientError::server(
            u"ArgumentValidationError: Object contains extra field `%1` that is not in the validator."_s.arg(
                QLatin1StringView(field)));
    };
    // The caller passes no zone; the client adds the system's. Asking for it here the same way
    // keeps the expected arguments right on any machine.
    const QString zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());

    {
        SCOPED_TRACE("refused field: one retry without it");
        FakeBackend backend;
        // The error is queued and used up by the first call; the standing answer set next then
        // serves the second.
        backend.fake->enqueueError(path, extraField("pushCatalogVersion"));
        backend.fake->setReply(path, jsonValue(R"({"ok":true})"));
        runTask(backend.client.registerDevicePushToken(u"tok"_s, u"production"_s, true, 7, u"macos"_s));
        const auto calls = backend.fake->calls(path);
        // Two calls and no exception: the refusal is swallowed once the second attempt succeeds.
        // The ASSERT keeps calls[1] from being read when it is not there.
        ASSERT_EQ(calls.size(), 2);
        // The full map is compared, not single fields: the zone the caller did not pass must be
        // there, and version 7 goes out as 7.0.
        EXPECT_EQ(typedJson(*calls[0].args).toStdString(),
                  typedJson(QJsonObject{{u"token"_s, u"tok"_s},
                                        {u"environment"_s, u"production"_s},
                                        {u"hasActionButton"_s, true},
                                        {u"timezone"_s, zone},
                                        {u"pushCatalogVersion"_s, 7.0},
                                        {u"platform"_s, u"macos"_s}})
                      .toStdString());
        // The expected retry is derived from the first call and not written out again, so the
        // check is exactly this: one key gone, and the token, environment, button flag, timezone
        // and platform unchanged.
        ConvexArguments second = *calls[0].args;
        second.erase(u"pushCatalogVersion"_s);
        EXPECT_EQ(typedJson(*calls[1].args).toStdString(), typedJson(second).toStdString());
    }
    {
        SCOPED_TRACE("another field refused: no retry");
        FakeBackend backend;
        // setError stands for every call, unlike a queued error, so a mistaken retry would meet
        // the same failure; the call count of 1 below is what reveals it.
        backend.fake->setError(path, extraField("platform"));
        // A version is sent here, so the refused field's name is the only thing that keeps the
        // retry from happening. The server's own error type reaches the caller.
        EXPECT_THROW(
            runTask(backend.client.registerDevicePushToken(u"tok"_s, u"dev"_s, false, 7, std::nullopt)),
            ConvexClientError);
        EXPECT_EQ(backend.fake->callCount(path), 1);
    }
    {
        SCOPED_TRACE("no version sent: never retried");
        FakeBackend backend;
        // This is the very refusal that leads to a retry in the first block, but with no version
        // sent there is nothing to leave out, and a second call would only repeat the same map.
        backend.fake->setError(path, extraField("pushCatalogVersion"));
        EXPECT_THROW(runTask(backend.client.registerDevicePushToken(u"tok"_s, u"dev"_s, false, std::nullopt,
                                                                    std::nullopt)),
                     ConvexClientError);
        const auto calls = backend.fake->calls(path);
        ASSERT_EQ(calls.size(), 1);
        // An absent version or platform leaves its key out altogether; it is not sent as null.
        EXPECT_FALSE(calls[0].args->contains(u"pushCatalogVersion"_s));
        EXPECT_FALSE(calls[0].args->contains(u"platform"_s));
    }
}

namespace {

// Reads a stream to its end and renders each element.
template <class T, class R> QCoro::Task<QString> readAll(AsyncStream<T> stream, R render) {
    QStringList out;
    for (;;) {
        // An empty optional from next() means the end. For the article streams the element itself
        // can be empty, so an update with no value still arrives as a filled outer optional and is
        // rendered as none; hence the check below asks only about the outer one.
        std::optional<T> element = co_await stream.next();
        if (!element) {
            break;
        }
        out.append(render(*element));
    }
    // Elements are joined with a separator, so the number of updates can be read off: two updates
    // x give x;x, and even two empty renderings would leave one semicolon.
    co_return out.join(u';');
}

// Unlike CALL, this lambda is no coroutine: it opens the stream as soon as it is called and passes
// it by value to readAll, whose coroutine then owns both the stream and the rendering. The inner
// lambda names QString as its return type so that each rendering is converted, whatever string
// expression the row uses.
#define STREAM(expression, rendering)                                                                        \
    [](const ConvexRemmetClient& c) -> QCoro::Task<QString> {                                                \
        return readAll(c.expression, [](const auto& r) -> QString { return rendering; });                    \
    }

} // namespace

// Follows the method test, but for subscriptions: script two updates, read the stream to its end,
// and expect the row's text twice from a single subscription. There is no handler for exceptions
// here, so a row that throws ends the test at that row.
TEST(CatalogueMethodTableTest, EveryStreamSubscribesWithItsArgumentsAndYieldsEachUpdate) {
    vesk::test::ScopedRecordingLog log;
    // Holds the text that the first row points to; declared before the table so that the pointer
    // is taken from a filled buffer.
    static const QByteArray detail = modeltest::fixture(u"detail_v2.json"_s);
    // Some rows differ from their one-shot partners on the same path. streamCurrentUser sends an
    // empty map where fetchMe sends none, while streamUserProfile sends none, like
    // fetchUserProfile. streamMyLists covers only the page it subscribed to: its answer says
    // isDone false with cursor c, yet l1 is the whole update and no further call follows, unlike
    // fetchAllMyLists. The waiting Instagram state has no username, so the fallback text state is
    // expected, and an import job is unwrapped from its job field.
    const QList<MethodCase> cases = {
        {"streamRemmetDetailV2", STREAM(streamRemmetDetailV2(u"rm_detail"_s), r.id),
         ConvexRequestKind::stream, "v2/remmets/getRemmet:getVisibleRemmet", R"({"id":"rm_detail"})",
         detail.constData(), "rm_1"},
        {"streamArticleBody", STREAM(streamArticleBody(u"rm"_s), r ? u"state"_s : u"none"_s),
         ConvexRequestKind::stream, "articleReader/getArticleBody:getArticleBody", R"({"remmetId":"rm"})",
         "null", "none"},
        {"streamArticleReadingState", STREAM(streamArticleReadingState(u"rm"_s), r ? u"state"_s : u"none"_s),
         ConvexRequestKind::stream, "articleReader/getArticleReadingState:getArticleReadingState",
         R"({"remmetId":"rm"})", "null", "none"},
        {"streamVeskChatMessages", STREAM(streamVeskChatMessages(u"t1"_s), QString::number(r.size())),
         ConvexRequestKind::stream, "queries/listVeskChatMessages:listVeskChatMessages",
         R"({"threadId":"t1"})", R"({"items":[],"isDone":true})", "0"},
        {"streamInstagramAppConnectTokenState",
         STREAM(streamInstagramAppConnectTokenState(u"tk"_s), r.username.value_or(u"state"_s)),
         ConvexRequestKind::stream, "instagramDm/linking:getAppConnectTokenState", R"({"tokenId":"tk"})",
         R"({"state":"waiting"})", "state"},
        {"streamWrappedSummary", STREAM(streamWrappedSummary(2025), rawValue(r.status)),
         ConvexRequestKind::stream, "queries/getWrappedSummary:getWrappedSummary", R"({"year":2025.0})",
         R"({"status":"pending","year":2025})", "pending"},
        {"streamMyLists", STREAM(streamMyLists(200, false), ids(r)), ConvexRequestKind::stream,
         "queries/listMyLists:listMyLists",
         R"({"paginationOpts":{"numItems":200.0},"includeAutoLists":false})",
         R"({"items":[)" LIST R"(],"isDone":false,"continueCursor":"c"})", "l1"},
        {"streamImportJob", STREAM(streamImportJob(u"j1"_s), r.id), ConvexRequestKind::stream,
         "queries/getImportJob:getImportJob", R"({"importJobId":"j1"})",
         R"({"job":{"id":"j1","importType":"google_maps_import","status":"completed","totalItems":1,
             "queuedItems":0,"processingItems":0,"completedItems":1,"failedItems":0,"skippedItems":0,
             "createdAt":1,"updatedAt":2}})",
         "j1"},
        {"streamCurrentUser", STREAM(streamCurrentUser(), r.id), ConvexRequestKind::stream,
         "queries/getMe:getMe", "{}", R"({"id":"u1"})", "u1"},
        {"streamUserProfile", STREAM(streamUserProfile(), QString::number(r.publicRemmetCount)),
         ConvexRequestKind::stream, "queries/getUserProfile:getUserProfile", nullptr,
         R"({"remmet_count":3,"public_remmet_count":1,"remmet_count_by_kind":{},"remmet_count_by_provider":{}})",
         "1"},
    };
    for (const MethodCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBackend backend;
        const QString path = QString::fromLatin1(c.path);
        // Two updates, each yielded.
        backend.fake->scriptStream(path, {jsonValue(c.answer), jsonValue(c.answer)});
        // The scripted stream ends after its two updates, which is what lets readAll finish; a
        // stream left open would keep the task waiting.
        const QString result = runTask(c.call(backend.client));
        // Both updates are equal, so a client that swallowed repeats would give only one part and
        // fail: l1 must come back as l1;l1.
        EXPECT_EQ(result.toStdString(), std::string(c.result) + ";" + c.result);
        // Asks for calls on this path alone, and expects one for the two updates: they come
        // through a single subscription, not through repeated requests.
        const auto calls = backend.fake->calls(path);
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(rawValue(calls[0].kind), u"stream");
        if (c.arguments == nullptr) {
            EXPECT_FALSE(calls[0].args.has_value());
        } else {
            ASSERT_TRUE(calls[0].args.has_value());
            EXPECT_SAME_ARGUMENTS(*calls[0].args, c.arguments);
        }
    }
}
