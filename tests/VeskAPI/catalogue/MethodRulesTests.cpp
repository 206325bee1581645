// Rules of single catalogue methods beyond their call: requests refused before sending, the
// join link's compatibility rule, reading every page of lists, and the share link's choice.

#include "CatalogueTestSupport.h"

#include "VeskAPI/catalogue/CatalogueResults.h"
#include "VeskAPI/catalogue/ItemResponses.h"
#include "VeskAPI/core/ConvexRemmetClient.h"
#include "VeskAPI/lists/ListShareRecords.h"
#include "VeskAPI/models/RemmetCardV2.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "VeskConstants/VeskConstants.h"
#include "platform/convex/ConvexClientError.h"
#include "tests/support/FakeConvexRequestClient.h"
#include "tests/support/FakeSessionStore.h"
#include "tests/support/RecordingLogBackend.h"
#include "tests/support/RunTask.h"

using namespace vesk;
using namespace vesk::cataloguetest;
using namespace vesk::test;
using namespace Qt::StringLiterals;

namespace {

// Only the field name inside the text varies here, so the differing outcomes for one and the same
// access level below can come only from the client reading that name out of the message.
ConvexClientError extraField(const QString& field) {
    return ConvexClientError::server(
        u"ArgumentValidationError: Object contains extra field `%1` that is not in the validator."_s.arg(
            field));
}

// The ids come out distinct, numbered("l", 3) being l0, l1 and l2, so the requested count is also
// the count of different ids.
QStringList numbered(const char* prefix, int count) {
    QStringList out;
    for (int i = 0; i < count; ++i) {
        out.append(QString::fromLatin1(prefix) + QString::number(i));
    }
    return out;
}

class MethodRulesTest : public ::testing::Test {
protected:
    MethodRulesTest() { fake->setAuthenticated(true); }

    ScopedRecordingLog log;
    std::shared_ptr<FakeConvexRequestClient> fake = std::make_shared<FakeConvexRequestClient>();
    std::shared_ptr<FakeSessionStore> store = std::make_shared<FakeSessionStore>();
    // Must stay below the fake and the store: members are initialized in the order they are
    // declared, and these initializers copy both pointers. The tests keep their own reference to
    // script answers and read back the calls.
    ConvexRemmetClient client{std::static_pointer_cast<ConvexRequestClient>(fake),
                              std::static_pointer_cast<AuthSessionStoring>(store)};
};

const char* const joinLinkAnswer = R"({"token":"tok","url":"https://example.com/j/tok"})";
const QString joinPath = u"mutations/createListJoinLink:createListJoinLink"_s;

} // namespace

// The limit counts pairs, distinct lists times items, and lets through 100 at most. A refused
// request must surface as a 400 error with nothing sent and nothing logged, while an accepted one
// reaches the backend exactly once.
TEST_F(MethodRulesTest, AdditionLimitsFailBeforeAnythingIsSent) {
    const QString addPath = u"mutations/addRemmetsToList:addRemmetsToList"_s;
    const QString editPath = u"mutations/editRemmetsInLists:editRemmetsInLists"_s;
    // These answers stand for every call in the test, unlike queued ones. Their empty result
    // arrays add up to zero added and zero skipped, which is what the accepted cases expect.
    fake->setReply(addPath, jsonValue(R"({"list_results":[]})"));
    fake->setReply(editPath, jsonValue(R"({"edit_results":[]})"));
    struct Case {
        const char* name;
        QStringList lists;
        QStringList items;
        bool sent;
    };
    // 10 x 10 = 100 sits right on the limit and passes; 3 x 34 = 102 is refused. Two equal lists
    // with 60 items would be 120 if counted twice, but count as 60, and no lists give 0 x 200 = 0.
    const Case cases[] = {
        {"10 x 10", numbered("l", 10), numbered("r", 10), true},
        {"3 x 34 = 102", numbered("l", 3), numbered("r", 34), false},
        {"a repeated list counts once", QStringList{u"l"_s, u"l"_s}, numbered("r", 60), true},
        {"no lists", QStringList(), numbered("r", 200), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake keeps counting over all cases, so each one compares with the count it started
        // from.
        const int before = fake->callCount(addPath);
        log->clear();
        try {
            const ListAdditionCounts counts = runTask(client.addRemmetsToLists(c.lists, c.items));
            EXPECT_TRUE(c.sent);
            EXPECT_EQ(counts, (ListAdditionCounts{0, 0}));
            // The caller's arrays go, repeats included.
            EXPECT_EQ(fake->calls(addPath).last().args->at(u"listIds"_s)->toArray().size(), c.lists.size());
        } catch (const RemmetClientError& error) {
            EXPECT_FALSE(c.sent);
            EXPECT_EQ(error.statusCode(), 400);
            EXPECT_EQ(error.message(), ListAdditionLimit::message());
            EXPECT_TRUE(log->messages().isEmpty());
        }
        EXPECT_EQ(fake->callCount(addPath) - before, c.sent ? 1 : 0);
    }
    // The handler above compares the error with the same message(), so a changed wording would
    // pass there; the literal text pins it.
    EXPECT_EQ(ListAdditionLimit::message(),
              u"You can add up to 100 Vesks at a time. Select fewer Vesks and try again.");

    // 100 additions and 50 removals make 150 edits, yet the batch is sent, because only additions
    // count. The removals free no room either: with 100 - 50 = 50 counted, the next addition would
    // have passed, but it is refused as number 101.
    QList<ListMembershipEdit> edits;
    for (int i = 0; i < 100; ++i) {
        edits.append({ListMembershipEditAction::add, u"l"_s, QString::number(i)});
    }
    for (int i = 0; i < 50; ++i) {
        edits.append({ListMembershipEditAction::remove, u"l"_s, QString::number(i)});
    }
    runTask(client.editRemmetsInLists(edits));
    edits.append({ListMembershipEditAction::add, u"l"_s, u"x"_s});
    EXPECT_THROW(runTask(client.editRemmetsInLists(edits)), RemmetClientError);
    EXPECT_EQ(fake->callCount(editPath), 1);
    EXPECT_NO_THROW(ListAdditionLimit::validate(100));
    EXPECT_THROW(ListAdditionLimit::validate(101), RemmetClientError);
}

TEST_F(MethodRulesTest, RefusedBeforeSending) {
    // No ids: no call and no binding.
    fake->setAuthenticated(false);
    EXPECT_TRUE(runTask(client.fetchRemmetCardsV2({})).isEmpty());
    // A media entry without an id.
    RemmetPatchMediaInput noId{u"image"_s, u"https://x/y.jpg"_s, std::nullopt, u"s1"_s, false, true};
    // The entry carries a URL, but its media id, the third value, is missing, so patchRemmet
    // refuses the whole edit rather than leaving the entry out.
    const auto error = thrownAs<RemmetClientError>(
        [&] { runTask(client.patchRemmet(u"rm"_s, u"T"_s, RemmetShareState::private_, {noId})); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), RemmetClientError::Case::invalidServerResponse);
    // Looks at calls on every path, and then at the logins, because both requests have to end
    // before the client even tries to sign in.
    EXPECT_TRUE(fake->calls().isEmpty());
    EXPECT_EQ(fake->loginCount(), 0);
}

// A single retry happens when the backend refuses accessLevel and the wanted level is edit. The
// same refusal for read-only, or a refusal of approveFullWebAccess even for edit, becomes a 400
// error, and other failures pass through unchanged.
TEST_F(MethodRulesTest, JoinLinkCompatibilityWithAnOlderBackend) {
    struct Case {
        const char* name;
        VeskListShareAccessLevel level;
        std::optional<ConvexClientError> first;
        std::optional<ConvexClientError> second;
        // "link", "400" or "error"
        const char* outcome;
        int calls;
    };
    const Case cases[] = {
        {"read-only, levels unknown", VeskListShareAccessLevel::readOnly, extraField(u"accessLevel"_s),
         std::nullopt, "400", 1},
        {"edit, levels unknown: once more with the list only", VeskListShareAccessLevel::edit,
         extraField(u"accessLevel"_s), std::nullopt, "link", 2},
        {"web access unknown, even for edit", VeskListShareAccessLevel::edit,
         extraField(u"approveFullWebAccess"_s), std::nullopt, "400", 1},
        {"the second attempt's failure is final", VeskListShareAccessLevel::edit,
         extraField(u"accessLevel"_s), extraField(u"listId"_s), "error", 2},
        {"any other failure", VeskListShareAccessLevel::view, ConvexClientError::server(u"down"_s),
         std::nullopt, "error", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto shared = std::make_shared<FakeConvexRequestClient>();
        ConvexRemmetClient compat(std::static_pointer_cast<ConvexRequestClient>(shared),
                                  std::static_pointer_cast<AuthSessionStoring>(store));
        if (c.first) {
            shared->enqueueError(joinPath, *c.first);
        }
        if (c.second) {
            shared->enqueueError(joinPath, *c.second);
        }
        // Stands behind the queued errors: with one error queued, a second attempt would get this
        // link, so a wrong retry in a 400 case changes both the outcome and the call count.
        shared->setReply(joinPath, jsonValue(joinLinkAnswer));
        QString outcome;
        try {
            outcome = runTask(compat.createListJoinLink(u"l"_s, c.level, true)).token == u"tok" ? u"link"_s
                                                                                                : u"?"_s;
        } catch (const RemmetClientError& error) {
            outcome = QString::number(error.statusCode());
            EXPECT_EQ(error.message(), u"This list link requires an updated backend environment.");
        } catch (const ConvexClientError&) {
            outcome = u"error"_s;
        }
        EXPECT_EQ(outcome.toStdString(), std::string(c.outcome));
        const auto calls = shared->calls(joinPath);
        ASSERT_EQ(calls.size(), c.calls);
        if (c.calls == 2) {
            // The retry drops approveFullWebAccess together with accessLevel, although the refusal
            // named only the latter.
            EXPECT_SAME_ARGUMENTS(*calls[1].args, R"({"listId":"l"})");
        }
    }
}

TEST_F(MethodRulesTest, AllListsFollowCursorsUntilTheLastPage) {
    const QString path = u"queries/listMyLists:listMyLists"_s;
    const auto page = [](const char* id, const char* rest) {
        const QByteArray text = QByteArray(R"({"items":[{"id":")") + id +
                                R"(","list_type":"STANDARD","title":"T","owner_user_id":"u","role":"owner",)"
                                R"("contributor_count":1,"remmet_count":1,"created_at":1,"updated_at":1}],)" +
                                rest + "}";
        return jsonValue(text.constData());
    };
    fake->enqueueReply(path, page("a", R"("isDone":false,"continueCursor":"c1")"));
    fake->enqueueReply(path, page("b", R"("isDone":false,"continueCursor":"c2")"));
    fake->enqueueReply(path, page("c", R"("isDone":true,"continueCursor":"c3")"));
    // The page size is 2 but every page holds one list, so a short page must not end the reading;
    // only isDone does. The last page's cursor c3 is left unused.
    const auto lists = runTask(client.fetchAllMyLists(2, false));
    QStringList ids;
    for (const auto& list : lists) {
        ids.append(list.id);
    }
    EXPECT_EQ(ids, (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    const auto calls = fake->calls(path);
    ASSERT_EQ(calls.size(), 3);
    EXPECT_SAME_ARGUMENTS(*calls[0].args, R"({"paginationOpts":{"numItems":2.0},"includeAutoLists":false})");
    EXPECT_SAME_ARGUMENTS(*calls[2].args,
                          R"({"paginationOpts":{"numItems":2.0,"cursor":"c2"},"includeAutoLists":false})");

    // A failing page fails the whole read.
    fake->enqueueReply(path, page("a", R"("isDone":false,"continueCursor":"c1")"));
    fake->enqueueError(path, ConvexClientError::server(u"down"_s));
    EXPECT_THROW(runTask(client.fetchAllMyLists(2, false)), ConvexClientError);
}

TEST_F(MethodRulesTest, ShareLinkPrefersTheTokensSiteLink) {
    const QString path = u"mutations/createShareLink:createShareLink"_s;
    // With both present, the link built from the token wins and the backend's URL is ignored.
    // Without a token the URL is used if it parses; "not a url" ends in invalidShareURL.
    fake->enqueueReply(path, jsonValue(R"({"token":"abc","url":"https://elsewhere.example/x"})"));
    EXPECT_EQ(runTask(client.createShareLink(u"rm"_s)), *VeskConstants::publicShareURL(u"abc"_s));
    fake->enqueueReply(path, jsonValue(R"({"url":"not a url"})"));
    const auto error = thrownAs<RemmetClientError>([&] { runTask(client.createShareLink(u"rm"_s)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), RemmetClientError::Case::invalidShareURL);
}
