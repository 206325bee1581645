// The functions of the smaller features: suggested additions and drafts, the article
// reader's progress, chat threads, onboarding, upcoming items with their reminders and
// events, and attribution.

#include "VeskAPI/catalogue/CatalogueCalls.h"
#include "VeskAPI/catalogue/ItemResponses.h"
#include "VeskAPI/catalogue/ListResponses.h"
#include "VeskAPI/catalogue/ScreenshotRecords.h"
#include "VeskAPI/core/ConvexRemmetClient.h"
#include "VeskAPI/lists/EventReminders.h"
#include "VeskAPI/lists/ItemReminders.h"
#include "VeskAPI/lists/SuggestedAdditions.h"
#include "VeskAPI/lists/UpcomingEventTimeline.h"

namespace vesk {

using catalogue::action;
using catalogue::discard;
using catalogue::flag;
using catalogue::mutation;
using catalogue::one;
using catalogue::query;
using catalogue::str;
using catalogue::strings;
using catalogue::then;

namespace {

// A value that must be a boolean or null; what it says is not used.
bool optionalFlag(const JsonValueReader& value) {
    // Null is let through before the type check, so toBool runs on a present value alone and is
    // called for that check, not for its result.
    if (!value.raw().isNull()) {
        (void)value.toBool();
    }
    // The true is a placeholder that gives performRequest something to return. It does not mean
    // the backend answered true: null, true and false all end here alike, and discard drops the
    // value in saveArticleReadingProgress.
    return true;
}

// Shared by createEventReminder and createVeskReminder, which decode the same response type
// although they call different mutations. A change to that response therefore reaches both kinds
// of reminder.
QString reminderIdOf(CreateEventReminderResponse response) {
    // The response is taken by value, so its string can be given away. A member is not moved
    // implicitly on return, so without std::move the id would be copied.
    return std::move(response.reminderId);
}

// The add, ensure, edit and delete event methods all end here. Each of these mutations answers
// with a record holding the item, and callers get that item without the wrapper.
RemmetItem eventItemOf(RemmetEventEditResponse response) {
    return std::move(response.item);
}

// Builds the arguments for both paged upcoming queries, fetchUpcomingRemmetsPage and
// fetchUpcomingEventTimeline, so a key added or renamed here changes both requests.
ConvexArguments upcomingPageArguments(qint64 pageSize, const std::optional<QString>& cursor,
                                      const std::optional<qint64>& daysAhead) {
    ConvexArguments arguments;
    addPaginationArguments(arguments, pageSize, cursor);
    // The test is for presence, not for the number. An empty optional leaves the key out instead
    // of sending null, while 0 is still sent: 7 gives "days_ahead": 7, and 0 gives "days_ahead":
    // 0.
    if (daysAhead) {
        arguments.emplace(QStringLiteral("days_ahead"), argumentNumber(*daysAhead));
    }
    return arguments;
}

} // namespace

// ---- Suggested additions and drafts

QCoro::Task<VeskSuggestionCounts> ConvexRemmetClient::fetchSuggestionCounts(CancellationToken token) const {
    // Like the other client methods here, this is a plain function without co_await: it builds the
    // arguments at once and hands on the task. Its parameters and locals may be gone before the
    // task finishes, so a callback given to then must not capture them by reference.
    return performRequest(query, QStringLiteral("queries/getSuggestionCounts:getSuggestionCounts"),
                          ConvexArguments{}, &VeskSuggestionCounts::decode, false, token);
}

// Decodes the same record type as fetchSuggestedAdditionsForList, one array element at a time
// through json::listOf, so callers can handle both results with the same code.
QCoro::Task<QList<VeskSuggestedAddition>>
ConvexRemmetClient::fetchSuggestedAdditionsForRemmet(QString remmetId, CancellationToken token) const {
    return performRequest(
        query, QStringLiteral("queries/getSuggestedAdditionsForRemmet:getSuggestedAdditionsForRemmet"),
        one("remmetId", remmetId), json::listOf(&VeskSuggestedAddition::decode), false, token);
}

// The list counterpart of the query above. The argument key is "listId", and an item id passed by
// mistake would still compile, because both ids are QString.
QCoro::Task<QList<VeskSuggestedAddition>>
ConvexRemmetClient::fetchSuggestedAdditionsForList(QString listId, CancellationToken token) const {
    return performRequest(
        query, QStringLiteral("queries/listSuggestedAdditionsForList:listSuggestedAdditionsForList"),
        one("listId", listId), json::listOf(&VeskSuggestedAddition::decode), false, token);
}

// Runs as an action, unlike dismissDraftList, which is a mutation. An empty selection is not
// stopped here: the "selectedRemmetIds" key is sent whatever the list holds.
QCoro::Task<QString> ConvexRemmetClient::acceptDraftList(QString draftListId, QStringList selectedRemmetIds,
                                                         CancellationToken token) const {
    // The callback keeps just the list id from the response. That id names the resulting list and
    // should not be confused with the draftListId that was passed in.
    return then(
        performRequest(action, QStringLiteral("action/acceptDraftList:acceptDraftList"),
                       ConvexArguments{{QStringLiteral("draftListId"), str(draftListId)},
                                       {QStringLiteral("selectedRemmetIds"), strings(selectedRemmetIds)}},
                       &AcceptDraftListResponse::decode, false, token),
        [](AcceptDraftListResponse response) { return std::move(response.listId); });
}

// The answer still passes through NullResponse::decode before discard turns the result into a task
// without a value.
QCoro::Task<void> ConvexRemmetClient::dismissDraftList(QString draftListId, CancellationToken token) const {
    return discard(performRequest(mutation, QStringLiteral("mutations/dismissDraftList:dismissDraftList"),
                                  one("draftListId", draftListId), &NullResponse::decode, false, token));
}

// Needs the suggestion id alone, not the item or the list it belongs to. No value comes back, so a
// caller that shows suggestions or their counts has to fetch them again to see the change.
QCoro::Task<void> ConvexRemmetClient::acceptSuggestedAddition(QString suggestionId,
                                                              CancellationToken token) const {
    return discard(performRequest(mutation,
                                  QStringLiteral("mutations/acceptSuggestedAddition:acceptSuggestedAddition"),
                                  one("suggestionId", suggestionId), &NullResponse::decode, false, token));
}

// Takes the same argument as acceptSuggestedAddition and differs in the mutation's name, so a
// mix-up of the two methods is not caught by the compiler.
QCoro::Task<void> ConvexRemmetClient::dismissSuggestedAddition(QString suggestionId,
                                                               CancellationToken token) const {
    return discard(performRequest(
        mutation, QStringLiteral("mutations/dismissSuggestedAddition:dismissSuggestedAddition"),
        one("suggestionId", suggestionId), &NullResponse::decode, false, token));
}

// ---- Article reader

QCoro::Task<void> ConvexRemmetClient::saveArticleReadingProgress(QString remmetId, qint64 positionBlock,
                                                                 bool finished,
                                                                 CancellationToken token) const {
    // The position and the finished mark go in one mutation, and both are sent on each call, also
    // when finished is false. The position is passed on as given, with no range check here. The
    // decoder is optionalFlag because the answer may be a boolean or null.
    return discard(performRequest(
        mutation, QStringLiteral("articleReader/saveArticleReadingProgress:saveArticleReadingProgress"),
        ConvexArguments{{QStringLiteral("remmetId"), str(remmetId)},
                        {QStringLiteral("positionBlock"), argumentNumber(positionBlock)},
                        {QStringLiteral("finished"), flag(finished)}},
        &optionalFlag, false, token));
}

// ---- Chat

QCoro::Task<QString> ConvexRemmetClient::startVeskChatThread(QString remmetId,
                                                             CancellationToken token) const {
    // The id returned here is what sendVeskChatMessage and fetchVeskChatMessages take as their
    // threadId. The item id is needed just for starting a thread or looking up the latest one.
    return then(performRequest(mutation, QStringLiteral("mutations/startVeskChatThread:startVeskChatThread"),
                               one("remmetId", remmetId), &StartVeskChatThreadResponse::decode, false, token),
                [](StartVeskChatThreadResponse response) { return std::move(response.threadId); });
}

// An empty optional is a normal result and means the answer held no thread id, so callers must
// test it before use. This is a query and does not start a thread itself; startVeskChatThread does
// that.
QCoro::Task<std::optional<QString>>
ConvexRemmetClient::fetchLatestVeskChatThread(QString remmetId, CancellationToken token) const {
    return then(
        performRequest(query, QStringLiteral("queries/getLatestVeskChatThread:getLatestVeskChatThread"),
                       one("remmetId", remmetId), &LatestVeskChatThreadResponse::decode, false, token),
        [](LatestVeskChatThreadResponse response) { return std::move(response.threadId); });
}

// The result is the id of the prompt message, not the text of a reply. Messages are read
// separately with fetchVeskChatMessages. The text is sent unchanged, with no trimming and no test
// for an empty string here.
QCoro::Task<QString> ConvexRemmetClient::sendVeskChatMessage(QString threadId, QString text,
                                                             CancellationToken token) const {
    return then(performRequest(mutation, QStringLiteral("mutations/sendVeskChatMessage:sendVeskChatMessage"),
                               ConvexArguments{{QStringLiteral("threadId"), str(threadId)},
                                               {QStringLiteral("text"), str(text)}},
                               &SendVeskChatMessageResponse::decode, false, token),
                [](SendVeskChatMessageResponse response) { return std::move(response.promptMessageId); });
}

// ---- Onboarding

QCoro::Task<std::optional<OnboardingScreenshotIntentPreferences>>
ConvexRemmetClient::fetchOnboardingScreenshotIntents(CancellationToken token) const {
    // std::nullopt passes no argument set at all, which the type keeps apart from the empty
    // ConvexArguments used by fetchSuggestionCounts. The nullable wrapper turns a null answer into
    // an empty optional, where the plain record decoder would be given the null.
    return performRequest(
        query, QStringLiteral("queries/getOnboardingScreenshotIntents:getOnboardingScreenshotIntents"),
        std::nullopt, catalogue::nullable(&OnboardingScreenshotIntentPreferences::decode), false, token);
}

// Both parameters are QStringList, so swapping them compiles. Keep the intent keys first and the
// content kinds second.
QCoro::Task<OnboardingScreenshotIntentPreferences>
ConvexRemmetClient::saveOnboardingScreenshotIntents(QStringList intentKeys, QStringList contentKindIDs,
                                                    CancellationToken token) const {
    // The argument keys differ from the parameter names: intentKeys goes out as
    // "screenshotIntentKeys" and contentKindIDs as "screenshotContentKinds". The decoder is not
    // wrapped in nullable here, since the saved preferences are expected back as a record.
    return performRequest(
        mutation, QStringLiteral("mutations/saveOnboardingScreenshotIntents:saveOnboardingScreenshotIntents"),
        ConvexArguments{{QStringLiteral("screenshotIntentKeys"), strings(intentKeys)},
                        {QStringLiteral("screenshotContentKinds"), strings(contentKindIDs)}},
        &OnboardingScreenshotIntentPreferences::decode, false, token);
}

QCoro::Task<ScreenshotSuggestionClassificationResponse>
ConvexRemmetClient::classifyScreenshotSuggestions(QList<ScreenshotSuggestionClassificationRequest> requests,
                                                  CancellationToken token) const {
    // The maps are appended in the order of the requests. With no requests the loop does not run
    // and "items" goes out as an empty array, so a caller that wants to avoid a call for nothing
    // must check first.
    QJsonArray items;
    for (const auto& request : requests) {
        items.append(request.argumentMap());
    }
    return performRequest(
        action,
        QStringLiteral(
            "action/screenshotSuggestions/classifyScreenshotSuggestions:classifyScreenshotSuggestions"),
        ConvexArguments{{QStringLiteral("items"), QJsonValue(items)}},
        &ScreenshotSuggestionClassificationResponse::decode, false, token);
}

// ---- Upcoming items, reminders and item events

QCoro::Task<qint64> ConvexRemmetClient::fetchUpcomingRemmetCount(qint64 limit,
                                                                 std::optional<qint64> daysAhead,
                                                                 CancellationToken token) const {
    // "daysAhead" here, "days_ahead" in the paged queries.
    ConvexArguments arguments{{QStringLiteral("limit"), argumentNumber(limit)}};
    // Without a value the key is left out. A limit of 20 with daysAhead 7 sends "limit": 20 and
    // "daysAhead": 7; without daysAhead just "limit": 20 is sent.
    if (daysAhead) {
        arguments.emplace(QStringLiteral("daysAhead"), argumentNumber(*daysAhead));
    }
    // The count is a plain number, so it is copied out of the response with no need for a move.
    return then(performRequest(query, QStringLiteral("queries/countUpcomingRemmets:countUpcomingRemmets"),
                               arguments, &UpcomingRemmetCountResponse::decode, false, token),
                [](UpcomingRemmetCountResponse response) { return response.count; });
}

// An empty cursor optional asks for a page without a starting point. Both optionals go straight to
// upcomingPageArguments, which decides what is sent.
QCoro::Task<Page<RemmetItem>> ConvexRemmetClient::fetchUpcomingRemmetsPage(qint64 pageSize,
                                                                           std::optional<QString> cursor,
                                                                           std::optional<qint64> daysAhead,
                                                                           CancellationToken token) const {
    // ListResponse is generic, so its decoder is built from the item decoder. The callback owns
    // the response and gives it up to page(), after which it must not be read.
    return then(performRequest(query, QStringLiteral("queries/listUpcomingRemmets:listUpcomingRemmets"),
                               upcomingPageArguments(pageSize, cursor, daysAhead),
                               ListResponse<RemmetItem>::decoder(&RemmetItem::decode), false, token),
                [](ListResponse<RemmetItem> response) { return std::move(response).page(); });
}

// The schedule's kind picks which accessor is dereferenced, and neither is tested first, so the
// value that matches the kind must be present. An offset of 30 gives {"offsetMinutes": 30}. Any
// other kind falls into the "remindAt" branch, so a new kind needs a branch of its own.
QCoro::Task<QString> ConvexRemmetClient::createEventReminder(QString remmetId, QString remmetEventId,
                                                             EventReminderSchedule schedule,
                                                             std::optional<QString> label,
                                                             CancellationToken token) const {
    // One entry, no mode key: the entry's name says which schedule it is.
    const QJsonObject scheduleMap =
        schedule.kind() == EventReminderSchedule::Kind::relativeOffset
            ? QJsonObject{{QStringLiteral("offsetMinutes"), argumentNumber(*schedule.offsetMinutes())}}
            : QJsonObject{{QStringLiteral("remindAt"), argumentDate(*schedule.absoluteTime())}};
    // The schedule stays a nested object under its own key. Its entry is not merged into the top
    // level beside the two ids.
    ConvexArguments arguments{{QStringLiteral("remmetId"), str(remmetId)},
                              {QStringLiteral("remmetEventId"), str(remmetEventId)},
                              {QStringLiteral("schedule"), QJsonValue(scheduleMap)}};
    // A missing label and an empty one are treated alike: the key is left out. A label of spaces
    // alone is not empty and is sent. The presence test comes first because the second test
    // dereferences the optional.
    if (label && !label->isEmpty()) {
        arguments.emplace(QStringLiteral("label"), str(*label));
    }
    return then(performRequest(mutation, QStringLiteral("mutations/createEventReminder:createEventReminder"),
                               arguments, &CreateEventReminderResponse::decode, false, token),
                &reminderIdOf);
}

// Expects an id from createEventReminder. Ids from createVeskReminder have their own mutation in
// deleteVeskReminder, and as both are QString the compiler cannot tell them apart.
QCoro::Task<void> ConvexRemmetClient::deleteEventReminder(QString reminderId, CancellationToken token) const {
    return discard(performRequest(mutation,
                                  QStringLiteral("mutations/deleteEventReminder:deleteEventReminder"),
                                  one("reminderId", reminderId), &NullResponse::decode, false, token));
}

// Hands back the whole response record instead of picking one member through then, so callers see
// everything the decoder read.
QCoro::Task<RemmetRemindersResponse>
ConvexRemmetClient::listRemindersForRemmet(QString remmetId, CancellationToken token) const {
    return performRequest(query, QStringLiteral("queries/listRemindersForRemmet:listRemindersForRemmet"),
                          one("remmetId", remmetId), &RemmetRemindersResponse::decode, false, token);
}

// Takes a fixed instant, with no offset form and no event id, unlike createEventReminder. The text
// is sent even when empty, whereas an empty label is left out there.
QCoro::Task<QString> ConvexRemmetClient::createVeskReminder(QString remmetId, QString reminderText,
                                                            Instant remindAt, CancellationToken token) const {
    return then(performRequest(mutation, QStringLiteral("mutations/createVeskReminder:createVeskReminder"),
                               ConvexArguments{{QStringLiteral("remmetId"), str(remmetId)},
                                               {QStringLiteral("reminderText"), str(reminderText)},
                                               {QStringLiteral("remindAt"), argumentDate(remindAt)}},
                               &CreateEventReminderResponse::decode, false, token),
                &reminderIdOf);
}

QCoro::Task<void> ConvexRemmetClient::deleteVeskReminder(QString reminderId, CancellationToken token) const {
    return discard(performRequest(mutation, QStringLiteral("mutations/deleteVeskReminder:deleteVeskReminder"),
                                  one("reminderId", reminderId), &NullResponse::decode, false, token));
}

// Sends the same arguments as fetchUpcomingRemmetsPage for the same input, but the rows are
// timeline rows instead of items. catalogue::asPage turns the response into the common Page type.
QCoro::Task<Page<UpcomingEventTimelineRow>>
ConvexRemmetClient::fetchUpcomingEventTimeline(qint64 pageSize, std::optional<QString> cursor,
                                               std::optional<qint64> daysAhead,
                                               CancellationToken token) const {
    return then(performRequest(query,
                               QStringLiteral("queries/listUpcomingEventTimeline:listUpcomingEventTimeline"),
                               upcomingPageArguments(pageSize, cursor, daysAhead),
                               &UpcomingEventTimelineResponse::decode, false, token),
                catalogue::asPage<UpcomingEventTimelineResponse>);
}

QCoro::Task<RemmetItem> ConvexRemmetClient::addRemmetEvent(QString remmetId, RemmetEventDateInput event,
                                                           CancellationToken token) const {
    ConvexArguments arguments = one("remmetId", remmetId);
    // Adds the event's entries to the same flat argument set that holds "remmetId". It changes the
    // set in place, so it has to run before the request is built.
    appendEventDateArguments(event, arguments);
    return then(performRequest(mutation, QStringLiteral("mutations/addRemmetEvent:addRemmetEvent"), arguments,
                               &RemmetEventEditResponse::decode, false, token),
                &eventItemOf);
}

// This is a mutation although no event is passed in: the item id is all it sends. The item in the
// answer is returned, as with the other event methods.
QCoro::Task<RemmetItem> ConvexRemmetClient::ensureRemmetEvents(QString remmetId,
                                                               CancellationToken token) const {
    return then(performRequest(mutation, QStringLiteral("mutations/ensureRemmetEvents:ensureRemmetEvents"),
                               one("remmetId", remmetId), &RemmetEventEditResponse::decode, false, token),
                &eventItemOf);
}

QCoro::Task<RemmetItem> ConvexRemmetClient::editRemmetEvent(QString remmetId, QString remmetEventId,
                                                            RemmetEventDateInput event,
                                                            CancellationToken token) const {
    ConvexArguments arguments{{QStringLiteral("remmetId"), str(remmetId)},
                              {QStringLiteral("remmetEventId"), str(remmetEventId)}};
    // Uses the same helper as addRemmetEvent, so a date is written the same way for both. What
    // sets an edit apart is the mutation's name and the extra "remmetEventId".
    appendEventDateArguments(event, arguments);
    return then(performRequest(mutation, QStringLiteral("mutations/editRemmetEvent:editRemmetEvent"),
                               arguments, &RemmetEventEditResponse::decode, false, token),
                &eventItemOf);
}

// Unlike the reminder deletions, this one returns a value: the item from the response, which a
// caller can use in place of the one it holds.
QCoro::Task<RemmetItem> ConvexRemmetClient::deleteRemmetEvent(QString remmetId, QString remmetEventId,
                                                              CancellationToken token) const {
    return then(performRequest(mutation, QStringLiteral("mutations/deleteRemmetEvent:deleteRemmetEvent"),
                               ConvexArguments{{QStringLiteral("remmetId"), str(remmetId)},
                                               {QStringLiteral("remmetEventId"), str(remmetEventId)}},
                               &RemmetEventEditResponse::decode, false, token),
                &eventItemOf);
}

// ---- Attribution

QCoro::Task<AppsFlyerIdentitySyncResponse> ConvexRemmetClient::syncAppsFlyerAttributionIdentity(
    QString appsFlyerId, std::optional<QString> idfv, std::optional<QString> osVersion,
    std::optional<qint64> attStatus, CancellationToken token) const {
    // The id is the one required entry; the three others are added when present. An empty string
    // in idfv or osVersion still counts as present and is sent, unlike an empty label in
    // createEventReminder.
    ConvexArguments arguments = one("appsFlyerId", appsFlyerId);
    if (idfv) {
        arguments.emplace(QStringLiteral("idfv"), str(*idfv));
    }
    if (osVersion) {
        arguments.emplace(QStringLiteral("osVersion"), str(*osVersion));
    }
    // Zero is a value like any other here, because the optional is tested and not the number. With
    // attStatus 0 and no other optionals, the call sends "appsFlyerId" and "attStatus": 0.
    if (attStatus) {
        arguments.emplace(QStringLiteral("attStatus"), argumentNumber(*attStatus));
    }
    return performRequest(
        action, QStringLiteral("action/syncAppsFlyerAttributionIdentity:syncAppsFlyerAttributionIdentity"),
        arguments, &AppsFlyerIdentitySyncResponse::decode, false, token);
}

} // namespace vesk
