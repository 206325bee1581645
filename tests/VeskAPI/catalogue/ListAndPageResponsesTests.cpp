/*
 * Checks how the backend's JSON replies for item pages, lists, list membership and index deltas
 * become typed responses, and which replies are refused. The tests decode a good reply with
 * decodeWith and compare its values, then use failureOf or tables of one-member changes to pin the
 * kind of failure and the coding path it is reported under. Replies come from inline JSON or from
 * catalogue fixtures, so editing a fixture can break the values expected here. Two membership
 * replies can also carry an embedded error, which surfaces as a RemmetClientError when it is well
 * formed and as a DecodingError when it is not.
 */
#include "CatalogueTestSupport.h"

#include "VeskAPI/catalogue/ItemResponses.h"
#include "VeskAPI/catalogue/ListResponses.h"
#include "VeskAPI/models/RemmetClientError.h"

using namespace vesk;
using namespace vesk::cataloguetest;
using Kind = DecodingError::Kind;

namespace {

// 2023-11-14T22:13:20Z
constexpr double seconds2023 = 1700000000;

// Fills a JSON template and leaves the presentation member out when its pointer is null. Nothing
// is escaped: the message must be valid between JSON quotes and the presentation must itself be
// JSON. The markers are filled one call after another, so a message containing text such as %3
// would be taken for a marker by the later call. With 429, nullptr and "Slow down." the result
// ends in "userDisplayMessage":"Slow down."}.
QString errorPayload(int status, const char* presentation, const char* userMessage = "") {
    return QStringLiteral(R"({"statusCode":%1,"internalMessage":"internal","userDisplayMessage":"%2"%3})")
        .arg(status)
        .arg(QString::fromUtf8(userMessage))
        .arg(presentation ? QStringLiteral(",\"presentation\":") + QString::fromUtf8(presentation)
                          : QString());
}

// The page decoder takes the element decoder as an argument, which is how a failure inside an item
// comes out under that item's index, as in items[0].id.
auto itemPage() {
    return ListResponse<RemmetItem>::decoder(&RemmetItem::decode);
}

} // namespace

// The done flag is read from the reply and not worked out from the cursor: one reply below has
// isDone false with a null cursor, and the field cases start from isDone true with a cursor
// present.
TEST(PageFormTest, ReadsItemsDoneFlagAndCursor) {
    const auto last = decodeWith(R"({"items":[],"isDone":true})", itemPage());
    EXPECT_TRUE(last.items.isEmpty());
    EXPECT_TRUE(last.isDone);
    EXPECT_FALSE(last.continueCursor);

    // A null cursor counts the same as an absent one, while null for items or isDone is refused in
    // the table below.
    const auto nullCursor = decodeWith(R"({"items":[],"isDone":false,"continueCursor":null})", itemPage());
    EXPECT_FALSE(nullCursor.continueCursor);
    EXPECT_FALSE(nullCursor.isDone);

    // page() converts the decoded reply to the form callers use, where continueCursor becomes
    // cursor and the items and done flag are carried over.
    const auto page =
        decodeWith(R"({"items":[{"id":"a","created_at":1}],"isDone":false,"continueCursor":"c"})", itemPage())
            .page();
    EXPECT_EQ(page.cursor, QStringLiteral("c"));
    EXPECT_FALSE(page.isDone);
    // ASSERT rather than EXPECT, because the next line indexes the list and must not run on an
    // empty one.
    ASSERT_EQ(page.items.size(), 1);
    EXPECT_EQ(page.items[0].id, QStringLiteral("a"));

    // A row gives a label, the member to change, its new value, the expected kind of failure and,
    // where it differs from the member itself, the coding path. std::nullopt as the value stands
    // for a missing member; as the kind it means the reply must still decode. So the "cursor
    // missing" row, with both, says that a page without a cursor is valid.
    runFieldCasesWith(jsonObject(R"({"items":[],"isDone":true,"continueCursor":"c"})"), itemPage(),
                      {
                          {"items missing", "items", std::nullopt, Kind::keyNotFound},
                          {"items null", "items", null(), Kind::valueNotFound},
                          {"items an object", "items", QJsonObject{}, Kind::typeMismatch},
                          {"a bad item fails the page", "items", QJsonArray{QJsonObject{}}, Kind::keyNotFound,
                           "items[0].id"},
                          {"isDone missing", "isDone", std::nullopt, Kind::keyNotFound},
                          {"isDone null", "isDone", null(), Kind::valueNotFound},
                          {"isDone a number", "isDone", 1, Kind::typeMismatch},
                          {"isDone a string", "isDone", QStringLiteral("true"), Kind::typeMismatch},
                          {"cursor missing", "continueCursor", std::nullopt, std::nullopt},
                          {"cursor a number", "continueCursor", 3, Kind::typeMismatch},
                      });
}

// Two time rules meet in one element: added_at is taken as seconds whatever its size, while the
// nested item's created time is scaled down when it comes in milliseconds. Sharing one date
// decoder between them would break one of the two.
TEST(ListRemmetsInListTest, AddedAtIsAlwaysSeconds) {
    const auto page = decodeWith(catalogueFixture("list_items_page.json"), &decodeListRemmetsInListResponse);
    ASSERT_EQ(page.items.size(), 2);
    EXPECT_EQ(page.continueCursor, QStringLiteral("cursor-2"));
    EXPECT_TRUE(page.items[0].isComplete);
    // The half second shows that fractions survive decoding and are not rounded to whole seconds.
    EXPECT_EQ(page.items[0].addedAt, Instant::fromSecondsSince1970(seconds2023 + 0.5));
    EXPECT_EQ(page.items[0].addedAt.toDateTime().date().year(), 2023);
    // The same moment in milliseconds is not scaled: some fifty thousand years ahead.
    EXPECT_EQ(page.items[1].addedAt, Instant::fromSecondsSince1970(1700000000000.0));
    // The item keeps its own millisecond rule.
    EXPECT_EQ(page.items[1].remmet.createdAt, Instant::fromSecondsSince1970(1700000001));

    // The conversion to the general list item has to carry all three parts over: the item, its
    // completion flag and the time it was added.
    const ListRemmetItem copied = page.items[0].toListRemmetItem();
    EXPECT_EQ(copied.remmet.id, QStringLiteral("rm_a"));
    EXPECT_TRUE(copied.isComplete);
    EXPECT_EQ(copied.addedAt, page.items[0].addedAt);

    // The cases start from the fixture's first element, so that element has to stay valid on its
    // own for a row to test only its own change.
    const QJsonObject valid = fixtureObject("list_items_page.json")[QStringLiteral("items")][0].toObject();
    // A nested failure keeps the outer member in its path, hence remmet.id when the item is an
    // empty object. The number 0 is not accepted for a boolean, nor a numeric string for a time.
    // In the last row the snake_case key is still present, so the extra camelCase one is ignored
    // and decoding succeeds.
    runFieldCasesWith(valid, &ListRemmetsInListItem::decode,
                      {
                          {"remmet missing", "remmet", std::nullopt, Kind::keyNotFound},
                          {"remmet not an item", "remmet", QJsonObject{}, Kind::keyNotFound, "remmet.id"},
                          {"is_complete missing", "is_complete", std::nullopt, Kind::keyNotFound},
                          {"is_complete 0", "is_complete", 0, Kind::typeMismatch},
                          {"added_at missing", "added_at", std::nullopt, Kind::keyNotFound},
                          {"added_at null", "added_at", null(), Kind::valueNotFound},
                          {"added_at a string", "added_at", QStringLiteral("1700000000"), Kind::typeMismatch},
                          {"camelCase key is not read", "isComplete", true, std::nullopt},
                      });
}

// These small replies are read by their snake_case keys with no camelCase fallback, unlike the
// page envelope, whose isDone and continueCursor are camelCase.
TEST(ListSingleValueResponsesTest, SnakeCaseKeysOnly) {
    EXPECT_EQ(decodeWith(R"({"list_id":"l9"})", &CreateListResponse::decode).listId, QStringLiteral("l9"));
    EXPECT_EQ(decodeWith(R"({"list_id":"l9"})", &AcceptDraftListResponse::decode).listId,
              QStringLiteral("l9"));
    // Four ways to lack a usable id: the wrong spelling of the key, no key, null and a number.
    // Both reply types must refuse them all.
    for (const char* text : {R"({"listId":"l9"})", "{}", R"({"list_id":null})", R"({"list_id":9})"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(failureOf(text, &CreateListResponse::decode));
        EXPECT_TRUE(failureOf(text, &AcceptDraftListResponse::decode));
    }
    // false is a real answer here, so a reply without the expected key must fail and not be read
    // as false.
    EXPECT_FALSE(
        decodeWith(R"({"is_complete":false})", &ToggleListRemmetIsCompleteResponse::decode).isComplete);
    EXPECT_TRUE(failureOf(R"({"isComplete":true})", &ToggleListRemmetIsCompleteResponse::decode));

    const auto deleted = decodeWith(
        R"({"deleted_list_id":"l1","deleted_remmet_ids":["a","b"],"skipped_non_owner_remmet_ids":["c"]})",
        &DeleteListResponse::decode);
    EXPECT_EQ(deleted.deletedListID, QStringLiteral("l1"));
    EXPECT_EQ(deleted.deletedRemmetIDs, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(deleted.skippedNonOwnerRemmetIDs, QStringList{QStringLiteral("c")});
    // Empty id arrays are valid, which is why the starting object has two of them; a missing or
    // null array is an error. A bad element is reported with its index.
    runFieldCasesWith(
        jsonObject(R"({"deleted_list_id":"l1","deleted_remmet_ids":[],"skipped_non_owner_remmet_ids":[]})"),
        &DeleteListResponse::decode,
        {
            {"list id missing", "deleted_list_id", std::nullopt, Kind::keyNotFound},
            {"deleted ids missing", "deleted_remmet_ids", std::nullopt, Kind::keyNotFound},
            {"skipped ids null", "skipped_non_owner_remmet_ids", null(), Kind::valueNotFound},
            {"an id a number", "deleted_remmet_ids", QJsonArray{1}, Kind::typeMismatch,
             "deleted_remmet_ids[0]"},
        });
}

// Both replies hold one result per entry in the order sent, and the checks by index rely on that
// order.
TEST(ListMembershipResponsesTest, DecodeTheirResults) {
    const auto added = decodeWith(catalogueFixture("add_to_lists.json"), &AddRemmetsToListsResponse::decode);
    ASSERT_EQ(added.listResults.size(), 2);
    EXPECT_EQ(added.listResults[0].listID, QStringLiteral("l1"));
    EXPECT_EQ(added.listResults[0].addedRemmetIDs,
              (QStringList{QStringLiteral("rm1"), QStringLiteral("rm2")}));
    EXPECT_EQ(added.listResults[1].skippedRemmetIDs, QStringList{QStringLiteral("rm1")});
    // A null error means there was none, so decoding goes on to the results, and an empty array of
    // them is a success.
    EXPECT_TRUE(decodeWith(R"({"error":null,"list_results":[]})", &AddRemmetsToListsResponse::decode)
                    .listResults.isEmpty());

    const auto edited =
        decodeWith(catalogueFixture("edit_in_lists.json"), &EditRemmetsInListsResponse::decode);
    ASSERT_EQ(edited.editResults.size(), 2);
    EXPECT_EQ(edited.editResults[0].action, ListMembershipEditAction::add);
    EXPECT_TRUE(edited.editResults[0].changed);
    EXPECT_EQ(edited.editResults[1].action, ListMembershipEditAction::remove);
    EXPECT_EQ(edited.editResults[1].listID, QStringLiteral("l2"));
    EXPECT_EQ(edited.editResults[1].remmetID, QStringLiteral("rm1"));

    const QJsonObject validEdit =
        fixtureObject("edit_in_lists.json")[QStringLiteral("edit_results")][0].toObject();
    // The action must match its raw value exactly, including case: "ADD" decodes, "add" does not.
    // An unknown string is dataCorrupted and not typeMismatch, since its JSON type is right and
    // only the value is wrong.
    runFieldCasesWith(validEdit, &EditRemmetsInListsResult::decode,
                      {
                          {"lower-case action", "action", QStringLiteral("add"), Kind::dataCorrupted},
                          {"unknown action", "action", QStringLiteral("MOVE"), Kind::dataCorrupted},
                          {"action missing", "action", std::nullopt, Kind::keyNotFound},
                          {"changed missing", "changed", std::nullopt, Kind::keyNotFound},
                          {"remmet_id a number", "remmet_id", 4, Kind::typeMismatch},
                      });
    // The first element is valid, so the path with index 1 proves that the failing element is the
    // one named.
    const auto badElement = failureOf(
        R"({"edit_results":[{"action":"ADD","list_id":"l","remmet_id":"r","changed":true},
                            {"action":"DROP","list_id":"l","remmet_id":"r","changed":true}]})",
        &EditRemmetsInListsResponse::decode);
    ASSERT_TRUE(badElement);
    EXPECT_EQ(badElement->codingPathText(), QStringLiteral("edit_results[1].action"));

    // The raw value is what goes over the wire. Going back from text gives an empty optional for
    // "Add" instead of a guess at the nearest action.
    EXPECT_EQ(rawValue(ListMembershipEditAction::remove), QStringLiteral("REMOVE"));
    EXPECT_FALSE(fromRawValue<ListMembershipEditAction>(QStringLiteral("Add")));
}

// A row without any results member still has to end in httpError. Were the results read first, it
// would end in keyNotFound for the missing array and the backend's message would be lost.
TEST(EmbeddedErrorTest, APayloadFailsWithHttpErrorBeforeTheResultsAreRead) {
    struct Case {
        const char* name;
        QString error;       // the "error" member's JSON
        const char* rest;    // the other members
        int status;          // expected httpError status
        const char* message; // expected message
    };
    // The rows walk down the choice of wording. A known presentation code gives its own sentence;
    // without a presentation the userDisplayMessage is used; an unknown code together with an
    // empty userDisplayMessage leaves the general sentence. The status is passed through unchanged
    // in each row.
    const Case cases[] = {
        {"resolved presentation, results present", errorPayload(400, R"({"code":"auth.sign_in_failed"})"),
         R"("list_results":[])", 400, "Vesk couldn't sign you in. Please try again."},
        {"resolved presentation, no results", errorPayload(403, R"({"code":"auth.sign_in_failed"})"), "", 403,
         "Vesk couldn't sign you in. Please try again."},
        {"the backend's own sentence", errorPayload(429, nullptr, "Slow down."), "", 429, "Slow down."},
        {"no usable wording", errorPayload(400, R"({"code":"not.a.code"})"), R"("list_results":[])", 400,
         "Invalid server response."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString rest = QString::fromUtf8(c.rest);
        // The comma is added only when other members follow, since a trailing one would make the
        // text invalid JSON and the test would then see a parsing failure.
        const QByteArray addText =
            (QStringLiteral("{\"error\":") + c.error + (rest.isEmpty() ? QString() : u',' + rest) + u'}')
                .toUtf8();
        // The table is written for list_results; the edit reply names its array edit_results, so
        // the key is swapped in a copy.
        QString editRest = rest;
        editRest.replace(QStringLiteral("list_results"), QStringLiteral("edit_results"));
        const QByteArray editText = (QStringLiteral("{\"error\":") + c.error +
                                     (editRest.isEmpty() ? QString() : u',' + editRest) + u'}')
                                        .toUtf8();
        for (const QByteArray& text : {addText, editText}) {
            const auto error = thrownAs<RemmetClientError>([&] {
                if (text == addText) {
                    (void)decodeWith(text, &AddRemmetsToListsResponse::decode);
                } else {
                    (void)decodeWith(text, &EditRemmetsInListsResponse::decode);
                }
            });
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->errorCase(), RemmetClientError::Case::httpError);
            EXPECT_EQ(error->statusCode(), c.status);
            EXPECT_EQ(error->message(), QString::fromUtf8(c.message));
        }
    }
}

// An error member that cannot be read must not be skipped in favour of the results, even though
// list_results is valid in all three texts. Only the start of the path is compared, because the
// failure may lie at error itself or at a member inside it.
TEST(EmbeddedErrorTest, AMalformedErrorIsADecodingError) {
    for (const char* text : {R"({"error":"bad","list_results":[]})", R"({"error":{},"list_results":[]})",
                             R"({"error":{"statusCode":"400"},"list_results":[]})"}) {
        SCOPED_TRACE(text);
        const auto failure = failureOf(text, &AddRemmetsToListsResponse::decode);
        ASSERT_TRUE(failure.has_value());
        EXPECT_TRUE(failure->codingPathText().startsWith(QStringLiteral("error")));
    }
    // No error and no results: the missing array.
    const auto missing = failureOf("{}", &EditRemmetsInListsResponse::decode);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), Kind::keyNotFound);
    EXPECT_EQ(missing->codingPathText(), QStringLiteral("edit_results"));
}

// Goes through both steps, decoding the reply and then building the page from it, because the
// expected tombstones are those of the page. The second one's update time equals its deletion
// time, the value used when no separate one is given.
TEST(IndexDeltaTest, TombstonesAreMillisecondsAndFallBackToTheDeletionTime) {
    const auto response = decodeWith(catalogueFixture("index_delta.json"), &IndexDeltaResponse::decode);
    const RemmetIndexDeltaPage page = RemmetIndexDeltaPage::fromResponse(response);
    ASSERT_EQ(page.items.size(), 1);
    EXPECT_EQ(page.items[0].id, QStringLiteral("rm_changed"));
    EXPECT_TRUE(page.isDone);
    EXPECT_FALSE(page.cursor);
    ASSERT_EQ(page.deleted.size(), 2);
    EXPECT_EQ(page.deleted[0],
              RemmetIndexTombstone(QStringLiteral("rm_gone"), Instant(1500000000), Instant(1500000001.5)));
    EXPECT_EQ(page.deleted[1].deletedAt, Instant(1500000000));
    EXPECT_EQ(page.deleted[1].updatedAt, page.deleted[1].deletedAt);

    // Same id and deletion time, different update times.
    EXPECT_NE(RemmetIndexTombstone(QStringLiteral("a"), Instant(1), Instant(2)),
              RemmetIndexTombstone(QStringLiteral("a"), Instant(1), Instant(3)));
    // The constructor without an update time applies the same fallback: Instant(1) alone equals
    // Instant(1) given twice.
    EXPECT_EQ(RemmetIndexTombstone(QStringLiteral("a"), Instant(1)),
              RemmetIndexTombstone(QStringLiteral("a"), Instant(1), Instant(1)));

    // An empty deleted array is a normal answer, in contrast to a missing or null one in the table
    // below.
    EXPECT_TRUE(
        decodeWith(
            R"({"items":[{"id":"x","created_at":1}],"deleted":[],"isDone":false,"continueCursor":"n"})",
            &IndexDeltaResponse::decode)
            .deleted.isEmpty());

    // id and deletedAt are required in a tombstone. updatedAt may be absent, but when present it
    // must be a number: the string "1" fails and does not trigger the fallback to the deletion
    // time.
    runFieldCasesWith(
        fixtureObject("index_delta.json"), &IndexDeltaResponse::decode,
        {
            {"deleted missing", "deleted", std::nullopt, Kind::keyNotFound},
            {"deleted null", "deleted", null(), Kind::valueNotFound},
            {"tombstone without id", "deleted", QJsonArray{QJsonObject{{QStringLiteral("deletedAt"), 1}}},
             Kind::keyNotFound, "deleted[0].id"},
            {"tombstone without deletedAt", "deleted",
             QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("a")}}}, Kind::keyNotFound,
             "deleted[0].deletedAt"},
            {"tombstone updatedAt a string", "deleted",
             QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("a")},
                                    {QStringLiteral("deletedAt"), 1},
                                    {QStringLiteral("updatedAt"), QStringLiteral("1")}}},
             Kind::typeMismatch, "deleted[0].updatedAt"},
            {"items missing", "items", std::nullopt, Kind::keyNotFound},
            {"isDone missing", "isDone", std::nullopt, Kind::keyNotFound},
        });
}
