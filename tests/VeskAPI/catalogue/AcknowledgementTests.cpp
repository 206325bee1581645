/*
 * Pins how small JSON replies decode: which shapes are accepted, which error kind and coding path
 * a refused shape gives, and how some responses turn into result types. Valid text goes through
 * decodeWith, where a DecodingError would escape and fail the test, while bad text goes through
 * failureOf, which catches the error for inspection. The field tables restart from one valid
 * object and change a single key per row, so a failure belongs to that key. One test runs the
 * other way and builds request arguments from an event date input. The tests share no state and
 * can run in any order.
 */
#include "CatalogueTestSupport.h"

#include "VeskAPI/catalogue/ItemResponses.h"
#include "VeskAPI/core/NullResponse.h"

using namespace vesk;
using namespace vesk::cataloguetest;
using Kind = DecodingError::Kind;

// Of the texts tried here, only JSON null is accepted. The others, even the empty object and the
// empty string, give typeMismatch with one fixed description.
TEST(NullAcknowledgementTest, OnlyNullDecodes) {
    // failureOf returns nullopt when decoding succeeds, so a false value here means that null was
    // accepted.
    EXPECT_FALSE(failureOf("null", &NullResponse::decode));
    for (const char* text : {"{}", "true", "0", "\"\"", "[]"}) {
        SCOPED_TRACE(text);
        const auto failure = failureOf(text, &NullResponse::decode);
        // The assertion leaves the test before the lines below dereference an empty optional, so
        // later texts are not tried after a failure.
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), Kind::typeMismatch);
        EXPECT_EQ(failure->debugDescription(), QStringLiteral("Expected null response."));
    }
}

// The ok field has three outcomes: absent and null both give nullopt, and a boolean is kept as
// sent. A false value is still a successful decode, so a caller has to look at it. The number 1
// and the string "true" are not converted, and the reply itself must be an object.
TEST(OkAcknowledgementTest, OkIsOptionalButTyped) {
    struct Case {
        const char* text;
        bool decodes;
        std::optional<bool> ok;
    };
    const Case cases[] = {
        {"{}", true, std::nullopt},
        {R"({"ok":false})", true, false},
        {R"({"ok":true,"x":1})", true, true},
        {R"({"ok":null})", true, std::nullopt},
        {R"({"ok":1})", false, {}},
        {R"({"ok":"true"})", false, {}},
        {"null", false, {}},
        {"true", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto failure = failureOf(c.text, &OkResponse::decode);
        EXPECT_EQ(!failure.has_value(), c.decodes);
        // A failing row has no value to compare, and decodeWith would throw for it, so its ok
        // column stays unread.
        if (c.decodes) {
            EXPECT_EQ(decodeWith(c.text, &OkResponse::decode).ok, c.ok);
        }
    }
}

// Covers replies with a single required string next to ones with optional parts, so the difference
// between a missing required key and an absent optional one is visible.
TEST(SmallAcknowledgementsTest, RequiredKeysAndTypes) {
    EXPECT_EQ(decodeWith(R"({"id":"f1"})", &RemmetFlagResponse::decode).id, QStringLiteral("f1"));
    EXPECT_EQ(decodeWith(R"({"id":"fb1"})", &AppFeedbackResponse::decode).id, QStringLiteral("fb1"));
    EXPECT_EQ(decodeWith(R"({"reminderId":"r1"})", &CreateEventReminderResponse::decode).reminderId,
              QStringLiteral("r1"));
    // The three texts stand for an absent, a null and a wrongly typed id. The number 7 is refused
    // rather than turned into the string "7".
    for (const char* text : {"{}", R"({"id":null})", R"({"id":7})"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(failureOf(text, &RemmetFlagResponse::decode));
        EXPECT_TRUE(failureOf(text, &AppFeedbackResponse::decode));
    }
    EXPECT_TRUE(failureOf(R"({"reminderId":null})", &CreateEventReminderResponse::decode));

    // A null note and a missing note both decode to no note.
    EXPECT_FALSE(decodeWith(R"({"note":null})", &VeskNoteResponse::decode).note);
    EXPECT_FALSE(decodeWith("{}", &VeskNoteResponse::decode).note);
    const auto note =
        decodeWith(R"({"note":{"body":"hi","updatedAt":1700000000000}})", &VeskNoteResponse::decode);
    // The note is an optional, so it must hold a value before its body is read.
    ASSERT_TRUE(note.note);
    EXPECT_EQ(note.note->body, QStringLiteral("hi"));
    // Optional does not mean lenient: a note that is present must be an object, and a plain string
    // fails instead of counting as no note.
    EXPECT_TRUE(failureOf(R"({"note":"hi"})", &VeskNoteResponse::decode));

    // The url alone is enough, and the token stays empty. The reverse text further down, with a
    // token but no url, fails.
    const auto share = decodeWith(R"({"url":"https://vesk.example/s/t"})", &ShareLinkResponse::decode);
    EXPECT_FALSE(share.token);
    EXPECT_EQ(share.url, QStringLiteral("https://vesk.example/s/t"));
    EXPECT_TRUE(failureOf(R"({"token":"t"})", &ShareLinkResponse::decode));
}

TEST(BulkDeleteTest, ThreeRequiredListsAndRemovedIds) {
    const auto response = decodeWith(
        R"({"deleted_ids":["a"],"already_deleted_ids":["b","c"],"not_found_or_forbidden_ids":["d"]})",
        &BulkDeleteRemmetsResponse::decode);
    // The lists go in by position. Swapping the first two would still fill the result but would
    // change the order that removedIDs gives.
    const BulkDeleteRemmetsResult result{response.deletedIDs, response.alreadyDeletedIDs,
                                         response.notFoundOrForbiddenIDs};
    // removedIDs joins the deleted ids and the already deleted ones, in that order: "a" followed
    // by "b" and "c". An id that was already gone counts as removed, while "d" stays out because
    // it was not found or forbidden.
    EXPECT_EQ(result.removedIDs(),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(result.notFoundOrForbiddenIDs, QStringList{QStringLiteral("d")});
    // Empty lists are valid, but each of the three keys has to be there and be an array. The
    // camelCase row adds deletedIds beside the valid keys, and the object still decodes because
    // the extra key is ignored.
    runFieldCasesWith(
        jsonObject(R"({"deleted_ids":[],"already_deleted_ids":[],"not_found_or_forbidden_ids":[]})"),
        &BulkDeleteRemmetsResponse::decode,
        {
            {"deleted missing", "deleted_ids", std::nullopt, Kind::keyNotFound},
            {"already deleted null", "already_deleted_ids", null(), Kind::valueNotFound},
            {"not found a string", "not_found_or_forbidden_ids", QStringLiteral("a"), Kind::typeMismatch},
            {"camelCase is not read", "deletedIds", QJsonArray{}, std::nullopt},
        });
}

TEST(PatchAndEventEditTest, ItemsAreRequiredOkIsReadNotJudged) {
    const auto patch = decodeWith(
        R"({"ok":true,"item":{"id":"rm1","created_at":1},"shareState":"shared","shareUrl":"https://s"})",
        &PatchRemmetMutationResponse::decode);
    EXPECT_EQ(patch.item.id, QStringLiteral("rm1"));
    EXPECT_EQ(patch.shareState, QStringLiteral("shared"));
    EXPECT_EQ(patch.shareUrl, QStringLiteral("https://s"));
    // The base object leaves out shareUrl, which shows that the key is optional. Null is accepted
    // for it as well, but a boolean is a typeMismatch.
    runFieldCasesWith(jsonObject(R"({"ok":true,"item":{"id":"rm1","created_at":1},"shareState":"private"})"),
                      &PatchRemmetMutationResponse::decode,
                      {
                          {"ok missing", "ok", std::nullopt, Kind::keyNotFound},
                          {"item missing", "item", std::nullopt, Kind::keyNotFound},
                          {"shareState missing", "shareState", std::nullopt, Kind::keyNotFound},
                          {"shareUrl null", "shareUrl", null(), std::nullopt},
                          {"shareUrl a bool", "shareUrl", false, Kind::typeMismatch},
                      });

    const auto edit =
        decodeWith(R"({"ok":false,"item":{"id":"rm2","created_at":1}})", &RemmetEventEditResponse::decode);
    // A reply with ok false decodes without an error and still carries its item, so acting on the
    // flag is left to the caller.
    EXPECT_FALSE(edit.ok);
    EXPECT_EQ(edit.item.id, QStringLiteral("rm2"));
    // In turn: no item, no ok, a null item, and an item without its id. The last one shows that a
    // failure inside the item fails the whole reply.
    for (const char* text : {R"({"ok":true})", R"({"item":{"id":"rm2","created_at":1}})",
                             R"({"ok":true,"item":null})", R"({"ok":true,"item":{"created_at":1}})"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(failureOf(text, &RemmetEventEditResponse::decode));
    }
}

TEST(TimeUnitsTest, SecondsAgainstMilliseconds) {
    // Entity detach: plain seconds, unscaled.
    const auto unlink = UnlinkVeskEntityResult::fromResponse(
        decodeWith(R"({"id":"rm1","updatedAt":1700000000})", &UnlinkVeskEntityMutationResponse::decode));
    EXPECT_EQ(unlink.updatedAt, Instant(1700000000));
    // Read as seconds, 1700000000 falls in November 2023. Read as milliseconds it would fall in
    // January 1970, so the year pins the unit.
    EXPECT_EQ(unlink.updatedAt.toDateTime().date().year(), 2023);
    // The size of the number is not used to guess its unit: a value that looks like milliseconds
    // is still taken as seconds.
    const auto unlinkMs = UnlinkVeskEntityResult::fromResponse(
        decodeWith(R"({"id":"rm1","updatedAt":1700000000000})", &UnlinkVeskEntityMutationResponse::decode));
    EXPECT_EQ(unlinkMs.updatedAt, Instant(1700000000000.0)); // far in the future, as sent
    // Both results have the same id, so they can differ only through updatedAt.
    EXPECT_NE(unlink, unlinkMs);
    EXPECT_TRUE(failureOf(R"({"id":"rm1"})", &UnlinkVeskEntityMutationResponse::decode));

    // Tombstones: milliseconds divided by 1000.
    const auto tombstone = RemmetIndexTombstone::fromWire(
        decodeWith(R"({"id":"t","deletedAt":1700000000000})", &IndexDeltaResponse::Tombstone::decode));
    // The wire number is the same as for unlinkMs above, yet the instant is a thousand times
    // smaller. The unit belongs to the record type, so the two conversions must not be merged.
    EXPECT_EQ(tombstone.deletedAt, Instant(1700000000));
}

TEST(AppsFlyerIdentitySyncTest, CountIsAStrictWholeNumber) {
    const auto sync = decodeWith(R"({"ok":true,"updated":false,"retriedPendingDeliveries":3})",
                                 &AppsFlyerIdentitySyncResponse::decode);
    // The two flags have opposite values, so reading one in place of the other would show up here.
    EXPECT_EQ(sync, (AppsFlyerIdentitySyncResponse{true, false, 3}));
    // Whole means the value and not the spelling: 2.0 is accepted as a count, 2.5 is refused, and
    // the string "2" is not parsed. The valid object has a count of zero, so zero is not taken for
    // a missing value.
    runFieldCasesWith(jsonObject(R"({"ok":true,"updated":true,"retriedPendingDeliveries":0})"),
                      &AppsFlyerIdentitySyncResponse::decode,
                      {
                          {"fraction", "retriedPendingDeliveries", 2.5, Kind::typeMismatch},
                          {"whole double", "retriedPendingDeliveries", 2.0, std::nullopt},
                          {"string", "retriedPendingDeliveries", QStringLiteral("2"), Kind::typeMismatch},
                          {"missing count", "retriedPendingDeliveries", std::nullopt, Kind::keyNotFound},
                          {"updated missing", "updated", std::nullopt, Kind::keyNotFound},
                          {"ok a number", "ok", 1, Kind::typeMismatch},
                      });
}

TEST(PatchMediaInputTest, EqualOverAllSixFields) {
    const RemmetPatchMediaInput base{QStringLiteral("image"),
                                     QStringLiteral("https://i"),
                                     QStringLiteral("m1"),
                                     std::nullopt,
                                     false,
                                     true};
    EXPECT_EQ(base, base);
    // Values that compare equal must hash equal, or a hashed container could miss an entry it
    // holds. A separate copy is hashed, so the result cannot depend on the object's address.
    EXPECT_EQ(qHash(base), qHash(RemmetPatchMediaInput(base)));
    // The copy is reset to base before each later change, so every inequality rests on a single
    // field.
    auto other = base;
    other.storageId = QStringLiteral("s");
    EXPECT_NE(base, other);
    other = base;
    other.isSource = true;
    EXPECT_NE(base, other);
    other = base;
    // An absent url differs from a given one, so equality has to look at presence as well as text.
    other.url.reset();
    EXPECT_NE(base, other);
}

TEST(EventDateArgumentsTest, FlatKeysAndNoNulls) {
    // The start map holds the ids that are already there before the date keys are appended, and
    // expected is the whole map afterwards.
    struct Case {
        const char* name;
        ConvexArguments start;
        RemmetEventDateInput event;
        const char* expected;
    };
    RemmetEventDateInput allDay;
    allDay.dateStartIso = QStringLiteral("2026-05-01");
    allDay.dateAllDay = true;
    RemmetEventDateInput allDayFalse;
    // This is deliberately not a date. The text has to come out unchanged, which shows that
    // appending does not parse or validate it.
    allDayFalse.dateStartIso = QStringLiteral("not checked");
    // A flag set to false differs from one left unset: false is sent as dateAllDay, while an unset
    // field adds no key.
    allDayFalse.dateAllDay = false;
    RemmetEventDateInput full;
    full.dateStartIso = QStringLiteral("2026-05-01T10:00:00Z");
    full.dateEndIso = QStringLiteral("2026-05-01T12:00:00Z");
    full.dateAllDay = false;
    full.dateTimezone = QStringLiteral("Europe/Berlin");
    full.dateLabel = QStringLiteral("Doors");
    full.dateTitle = QStringLiteral("Concert");
    const Case cases[] = {
        {"add, all-day with a start",
         {{QStringLiteral("remmetId"), QJsonValue(QStringLiteral("rm1"))}},
         allDay,
         R"({"remmetId":"rm1","dateStartIso":"2026-05-01","dateAllDay":true})"},
        {"false is present",
         {{QStringLiteral("remmetId"), QJsonValue(QStringLiteral("rm1"))}},
         allDayFalse,
         R"({"remmetId":"rm1","dateStartIso":"not checked","dateAllDay":false})"},
        {"edit with every field",
         {{QStringLiteral("remmetId"), QJsonValue(QStringLiteral("rm1"))},
          {QStringLiteral("remmetEventId"), QJsonValue(QStringLiteral("ev1"))}},
         full,
         R"({"remmetId":"rm1","remmetEventId":"ev1","dateStartIso":"2026-05-01T10:00:00Z",
             "dateEndIso":"2026-05-01T12:00:00Z","dateAllDay":false,"dateTimezone":"Europe/Berlin",
             "dateLabel":"Doors","dateTitle":"Concert"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases are const and appending writes into the map it is given, so each row works on
        // its own copy.
        ConvexArguments arguments = c.start;
        appendEventDateArguments(c.event, arguments);
        EXPECT_SAME_ARGUMENTS(arguments, c.expected);
        // The comparison above prints an empty optional and a JSON null alike, as null. This loop
        // refuses both and names the key, because an unset date field has to be left out of the
        // map entirely.
        for (const auto& [key, value] : arguments) {
            EXPECT_TRUE(value.has_value() && !value->isNull()) << key.toStdString();
        }
    }
}

// The latest thread may be absent, so a missing or null id decodes to none. Starting a thread or
// sending a message has to give an id, so there the same gap is an error.
TEST(ChatRecordsTest, ThreadIdsAreStrings) {
    EXPECT_FALSE(decodeWith("{}", &LatestVeskChatThreadResponse::decode).threadId);
    EXPECT_FALSE(decodeWith(R"({"threadId":null})", &LatestVeskChatThreadResponse::decode).threadId);
    EXPECT_EQ(decodeWith(R"({"threadId":"t1"})", &LatestVeskChatThreadResponse::decode).threadId,
              QStringLiteral("t1"));
    EXPECT_TRUE(failureOf("null", &LatestVeskChatThreadResponse::decode)); // must be an object
    for (const char* text : {"{}", R"({"threadId":null})"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(failureOf(text, &StartVeskChatThreadResponse::decode));
    }
    // promptMessageId is valid here, so the send reply can fail only on its numeric threadId. The
    // latest-thread decoder refuses the number too, although its id is optional.
    const char* numeric = R"({"threadId":5,"promptMessageId":"p"})";
    EXPECT_TRUE(failureOf(numeric, &StartVeskChatThreadResponse::decode));
    EXPECT_TRUE(failureOf(numeric, &LatestVeskChatThreadResponse::decode));
    EXPECT_TRUE(failureOf(numeric, &SendVeskChatMessageResponse::decode));

    const auto sent =
        decodeWith(R"({"threadId":"t1","promptMessageId":"m9"})", &SendVeskChatMessageResponse::decode);
    EXPECT_EQ(sent.threadId, QStringLiteral("t1"));
    EXPECT_EQ(sent.promptMessageId, QStringLiteral("m9"));
    const auto noPrompt = failureOf(R"({"threadId":"t1"})", &SendVeskChatMessageResponse::decode);
    ASSERT_TRUE(noPrompt);
    // The path names the missing key itself, not just the object that lacks it.
    EXPECT_EQ(noPrompt->codingPathText(), QStringLiteral("promptMessageId"));
}

TEST(ChatRecordsTest, MessagesPageFailsOnOneBadMessage) {
    const auto page = decodeWith(
        R"({"items":[{"id":"m1","key":"k1","role":"assistant","text":"Hi","status":"success","order":1,
                      "stepOrder":0,"creationTime":1700000000000}],"isDone":true})",
        &decodeVeskChatMessagesResponse);
    // The size is asserted first because indexing an empty list below would be out of range.
    ASSERT_EQ(page.items.size(), 1);
    EXPECT_EQ(page.items[0].role, VeskChatRole::assistant);
    EXPECT_TRUE(page.isDone);
    // The last page may leave out its cursor, and that decodes to none.
    EXPECT_FALSE(page.continueCursor);
    // The role "robot" is not a known one. The decoder throws for the whole page rather than
    // dropping that message, so a caller does not get a list with a silent gap.
    const auto bad = failureOf(
        R"({"items":[{"id":"m1","key":"k1","role":"robot","text":"Hi","status":"success","order":1,
                      "stepOrder":0,"creationTime":1}],"isDone":true})",
        &decodeVeskChatMessagesResponse);
    ASSERT_TRUE(bad);
    // The path carries the zero-based index, which tells which message of a page was bad.
    EXPECT_EQ(bad->codingPathText(), QStringLiteral("items[0].role"));
}

TEST(SearchRecordsTest, HybridResultsAndHits) {
    const auto response = decodeWith(
        R"({"query":"pasta","results":[{"remmetId":"rm1","title":"Carbonara","score":0.9},
                                       {"remmetId":"rm2","title":null,"score":1}]})",
        &HybridSearchResponse::decode);
    EXPECT_EQ(response.query, QStringLiteral("pasta"));
    ASSERT_EQ(response.results.size(), 2);
    const RemmetSearchHit first = RemmetSearchHit::fromHybridResult(response.results[0]);
    // A hybrid result has one id, and it fills both id members of the hit. It has no snippet, so
    // the hit gets an empty string.
    EXPECT_EQ(first, (RemmetSearchHit{QStringLiteral("rm1"), QStringLiteral("rm1"),
                                      QStringLiteral("Carbonara"), 0.9, QString()}));
    const RemmetSearchHit second = RemmetSearchHit::fromHybridResult(response.results[1]);
    // A null title stays absent instead of becoming an empty string, and the integer score 1 reads
    // as 1.0.
    EXPECT_FALSE(second.title);
    EXPECT_EQ(second.score, 1.0);
    EXPECT_TRUE(second.snippet.isEmpty());

    EXPECT_TRUE(decodeWith(R"({"query":"","results":[]})", &HybridSearchResponse::decode).results.isEmpty());
    // The base result has no title, so title may be missing. A row that replaces the whole results
    // array fails deeper than the key it changes, so it states the expected path, such as
    // results[0].score. Rows without a path expect the changed key.
    runFieldCasesWith(
        jsonObject(R"({"query":"q","results":[{"remmetId":"rm1","score":0.5}]})"),
        &HybridSearchResponse::decode,
        {
            {"query missing", "query", std::nullopt, Kind::keyNotFound},
            {"results null", "results", null(), Kind::valueNotFound},
            {"result without score", "results",
             QJsonArray{QJsonObject{{QStringLiteral("remmetId"), QStringLiteral("a")}}}, Kind::keyNotFound,
             "results[0].score"},
            {"non-numeric score", "results",
             QJsonArray{QJsonObject{{QStringLiteral("remmetId"), QStringLiteral("a")},
                                    {QStringLiteral("score"), QStringLiteral("0.5")}}},
             Kind::typeMismatch, "results[0].score"},
            {"result without id", "results", QJsonArray{QJsonObject{{QStringLiteral("score"), 1}}},
             Kind::keyNotFound, "results[0].remmetId"},
        });

    // A hit decoded directly needs its snippet key, though the text may be empty, while remmetId
    // may be missing. This is stricter than fromHybridResult, which supplies the empty snippet
    // itself.
    const auto hit = decodeWith(R"({"entryId":"e1","score":2,"snippet":""})", &RemmetSearchHit::decode);
    EXPECT_EQ(hit.entryId, QStringLiteral("e1"));
    EXPECT_FALSE(hit.remmetId);
    EXPECT_TRUE(hit.snippet.isEmpty());
    const auto noSnippet = failureOf(R"({"entryId":"e1","score":2})", &RemmetSearchHit::decode);
    ASSERT_TRUE(noSnippet);
    EXPECT_EQ(noSnippet->codingPathText(), QStringLiteral("snippet"));

    const auto images = decodeWith(R"({"query":"q","results":[{"url":"https://img/1.png","title":"One"}]})",
                                   &RemmetImageSearchResponse::decode);
    ASSERT_EQ(images.results.size(), 1);
    EXPECT_EQ(images.results[0].url, QStringLiteral("https://img/1.png"));
    // The query is required even though the results list is present and valid.
    EXPECT_TRUE(failureOf(R"({"results":[]})", &RemmetImageSearchResponse::decode));
}
