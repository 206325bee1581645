/*
 * Checks the replies that wrap a list record, an import job, a share link or onboarding
 * suggestions. The wrappers differ in shape: some expect their content under a named member such
 * as job or suggestions, while others read the whole reply as the record itself. The tests pin
 * which is which by decoding a good reply and then refusing the other shape or an incomplete one.
 * Where a coding path is compared, it shows whether the wrapper added a level of its own.
 */
#include "CatalogueTestSupport.h"

#include "VeskAPI/catalogue/ListResponses.h"

using namespace vesk;
using namespace vesk::cataloguetest;
using Kind = DecodingError::Kind;

TEST(ListWrappersTest, MyListsPageAndImportJob) {
    const auto page = decodeWith(catalogueFixture("my_lists_page.json"), &decodeListMyListsResponse).page();
    ASSERT_EQ(page.items.size(), 1);
    EXPECT_EQ(page.items[0].id, QStringLiteral("l1"));
    EXPECT_EQ(page.items[0].remmetCount, 5);
    EXPECT_EQ(page.cursor, QStringLiteral("lists-2"));
    EXPECT_FALSE(page.isDone);
    // A summary with only an id is incomplete. The path is compared up to the element, which
    // leaves open which of its missing members is reported first.
    const auto badSummary = failureOf(R"({"items":[{"id":"l1"}],"isDone":true})", &decodeListMyListsResponse);
    ASSERT_TRUE(badSummary);
    EXPECT_TRUE(badSummary->codingPathText().startsWith(QStringLiteral("items[0].")));

    const auto job = decodeWith(
        R"({"job":{"id":"j1","importType":"google_maps_import","status":"completed","totalItems":2,
                   "queuedItems":0,"processingItems":0,"completedItems":2,"failedItems":0,"skippedItems":0,
                   "createdAt":1,"updatedAt":2}})",
        &GetImportJobResponse::decode);
    EXPECT_EQ(job.job.id, QStringLiteral("j1"));
    EXPECT_EQ(job.job.status, ImportJobStatus::completed);
    // The job is required, may not be null, and is checked in full: an id alone is not enough.
    for (const char* text : {"{}", R"({"job":null})", R"({"job":{"id":"j1"}})"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(failureOf(text, &GetImportJobResponse::decode));
    }
}

// These wrappers hand the whole object to the record's decoder. Their C++ members link, result and
// detail therefore never appear as JSON keys, and adding such a level to the decoder would break
// real replies.
TEST(ListWrappersTest, TheWholeReplyIsTheListRecord) {
    const auto link =
        decodeWith(R"({"token":"tok","url":"https://elsewhere.example/j/tok","access_level":"view"})",
                   &CreateListJoinLinkResponse::decode);
    EXPECT_EQ(link.link.token, QStringLiteral("tok"));
    EXPECT_EQ(link.link.accessLevel, VeskListShareAccessLevel::view);
    // A member named after the field is not how it comes.
    EXPECT_TRUE(failureOf(R"({"link":{"token":"tok","url":"https://elsewhere.example/j/tok"}})",
                          &CreateListJoinLinkResponse::decode));
    // The record's own failure is the wrapper's.
    const auto badUrl =
        failureOf(R"({"token":"tok","url":"not a url"})", &CreateListJoinLinkResponse::decode);
    // The path is url and not link.url, since the wrapper adds no level.
    ASSERT_TRUE(badUrl);
    EXPECT_EQ(badUrl->codingPathText(), QStringLiteral("url"));

    const auto joined = decodeWith(R"({"list_id":"l2","role":"contributor","already_joined":true})",
                                   &JoinListWithLinkResponse::decode);
    EXPECT_EQ(joined.result.listId, QStringLiteral("l2"));
    EXPECT_TRUE(joined.result.alreadyJoined);

    const auto detail = decodeWith(R"({"list_id":"l","title":"t","list_type":"TODO","role":"contributor",
                                       "access_level":"view","membership_status":"none","contributor_count":3})",
                                   &ListDetailResponse::decode);
    EXPECT_EQ(detail.detail.listType, VeskListType::todo);
    EXPECT_EQ(detail.detail.contributorCount, 3);
    EXPECT_TRUE(failureOf(R"({"detail":{}})", &ListDetailResponse::decode));
}

// Only a JSON null means that there is no link. An empty object or an array is a malformed answer
// and has to fail, or a broken reply would look like a list without a link.
TEST(ListWrappersTest, JoinLinkQueryAnswersALinkOrNull) {
    EXPECT_FALSE(decodeWith("null", &decodeOptionalListShareLink).has_value());
    // This link has no access_level and still decodes, so that member is optional.
    const auto link = decodeWith(R"({"token":"tok","url":"https://elsewhere.example/j/tok"})",
                                 &decodeOptionalListShareLink);
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->token, QStringLiteral("tok"));
    const auto empty = failureOf("{}", &decodeOptionalListShareLink);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->kind(), Kind::keyNotFound);
    EXPECT_TRUE(failureOf("[]", &decodeOptionalListShareLink));
}

// The suggestions keep the order of the reply: s2 comes before s1, which sorting by id would
// reverse. The whole number 1 is as good a confidence as 0.8, and a suggestion without a reason
// has an empty optional.
TEST(ListWrappersTest, OnboardingSuggestionsInOrder) {
    const auto response = decodeWith(
        R"({"suggestions":[
              {"suggestion_id":"s2","title":"Dinners","description_markdown":"","recommended_evidence_ids":["e1"],
               "recommended_remmet_ids":[],"confidence":0.8},
              {"suggestion_id":"s1","title":"Trips","description_markdown":"*Go*","recommended_evidence_ids":[],
               "recommended_remmet_ids":["rm1"],"confidence":1,"reason":"Saved places"}]})",
        &OnboardingListSuggestionsResponse::decode);
    ASSERT_EQ(response.suggestions.size(), 2);
    EXPECT_EQ(response.suggestions[0].suggestionId, QStringLiteral("s2"));
    EXPECT_FALSE(response.suggestions[0].reason);
    EXPECT_EQ(response.suggestions[1].reason, QStringLiteral("Saved places"));
    EXPECT_TRUE(decodeWith(R"({"suggestions":[]})", &OnboardingListSuggestionsResponse::decode)
                    .suggestions.isEmpty());
    // A reply without suggestions must say so with an empty array; a missing or null one fails,
    // and so does a single incomplete suggestion.
    for (const char* text : {"{}", R"({"suggestions":null})", R"({"suggestions":[{"title":"x"}]})"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(failureOf(text, &OnboardingListSuggestionsResponse::decode));
    }
}
