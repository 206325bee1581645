// Creating items: the outcome rule over the upload reply, the conveniences that throw a
// rejection, and the media clean-up when an image item cannot be made.

#include "CatalogueTestSupport.h"

#include "VeskAPI/catalogue/UploadRecords.h"
#include "VeskAPI/core/ConvexRemmetClient.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "VeskAPI/models/RemmetSourceType.h"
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

const QString uploadPath = u"mutations/uploadRemmet:uploadRemmet"_s;
const QString intentPath = u"action/media/createR2UploadIntent:createR2UploadIntent"_s;
const QString deletePath = u"action/media/deleteUnattachedR2Media:deleteUnattachedR2Media"_s;

class UploadOutcomeTest : public ::testing::Test {
protected:
    // A standing success for deletions means a test scripts them only when clean-up itself is in
    // question. Replies queued later by a test are used up first, and then this one applies again.
    UploadOutcomeTest() {
        fake->setAuthenticated(true);
        fake->setReply(deletePath, jsonValue(R"({"ok":true})"));
    }

    UploadRemmetInput link() const {
        return UploadRemmetInput::url(RemmetSourceType::shareSheetUrl, u"https://a.b"_s);
    }

    ScopedRecordingLog log;
    // Members are initialised in declaration order, so the fakes must stay above the client that
    // is built from them.
    std::shared_ptr<FakeConvexRequestClient> fake = std::make_shared<FakeConvexRequestClient>();
    std::shared_ptr<FakeSessionStore> store = std::make_shared<FakeSessionStore>();
    // The client shares ownership of the same fakes the test holds. That is why replies scripted
    // after construction still reach it, and why calls can be counted afterwards.
    ConvexRemmetClient client{std::static_pointer_cast<ConvexRequestClient>(fake),
                              std::static_pointer_cast<AuthSessionStoring>(store)};
};

} // namespace

TEST_F(UploadOutcomeTest, TheOutcomeRule) {
    struct Case {
        const char* name;
        const char* reply;
        // "started <jobId>", "rejected <reason>|<message>", or "invalid".
        const char* outcome;
    };
    // A started reply needs both a job and an item, and the status text is matched with its case.
    // A rejected reply needs a reason, which may be empty, and something to show: a resolved
    // presentation or, failing that, a message that is not blank. So " Too big. \n" with an empty
    // reason comes out as "rejected |Too big.", with nothing before the bar.
    const Case cases[] = {
        {"started", R"({"status":"started","remmetId":"r","jobId":"j","item":{"id":"r","created_at":1}})",
         "started j"},
        {"started without a job", R"({"status":"started","remmetId":"r","item":{"id":"r","created_at":1}})",
         "invalid"},
        {"started without an item", R"({"status":"started","remmetId":"r","jobId":"j"})", "invalid"},
        {"status in another case", R"({"status":"Started","remmetId":"r","jobId":"j",
             "item":{"id":"r","created_at":1}})",
         "invalid"},
        {"unknown status", R"({"status":"queued"})", "invalid"},
        {"rejected, resolved presentation wins over the message",
         R"({"status":"rejected","reason":"quota","userMessage":"ignored",
             "presentation":{"code":"instagram_link.expired"}})",
         "rejected quota|resolved"},
        {"rejected, invalid presentation but a message",
         R"({"status":"rejected","reason":"","userMessage":" Too big. \n","presentation":null})",
         "rejected |Too big."},
        {"rejected, blank message and no presentation",
         R"({"status":"rejected","reason":"x","userMessage":" \n"})", "invalid"},
        {"rejected without a reason", R"({"status":"rejected","userMessage":"Too big."})", "invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake->setReply(uploadPath, jsonValue(c.reply));
        // The success line is counted per row at the end of the loop. Without this the second row
        // would find two.
        log->clear();
        try {
            const UploadRemmetResult result = runTask(client.uploadRemmet(link()));
            if (const auto* started = result.startedResult()) {
                EXPECT_EQ(QString(u"started "_s + started->jobId).toStdString(), std::string(c.outcome));
            } else {
                // A result that is not started must be rejected, so the pointer is used without a
                // null check.
                const auto* rejected = result.rejectedResult();
                // A resolved presentation is reduced to a marker, which keeps the table free of
                // the wording that belongs to its code.
                const QString message =
                    rejected->presentation.kind() == PublicErrorPresentationState::Case::resolved
                        ? u"resolved"_s
                        : rejected->userMessage();
                EXPECT_EQ(QString(u"rejected "_s + rejected->reason + u'|' + message).toStdString(),
                          std::string(c.outcome));
                EXPECT_FALSE(result.item().has_value());
            }
        } catch (const RemmetClientError& error) {
            // A row that expects a result but throws fails here. The reverse, a row marked invalid
            // that returns a result, fails in the string comparisons above.
            EXPECT_STREQ(c.outcome, "invalid");
            EXPECT_EQ(error.errorCase(), RemmetClientError::Case::invalidServerResponse);
        }
        // The call itself succeeded: its success line is written whatever the outcome.
        EXPECT_EQ(log->messages().filter(u"succeeded=true"_s).size(), 1);
    }
}

TEST_F(UploadOutcomeTest, ConveniencesThrowARejectionWithItsMessage) {
    fake->setReply(uploadPath,
                   jsonValue(R"({"status":"rejected","reason":"dup","userMessage":"Already saved."})"));
    // uploadRemmet hands a rejection back as a value, but this convenience promises a started
    // item, so the same reply has to surface as an exception that carries the message.
    const auto error = thrownAs<RemmetClientError>([&] {
        runTask(client.uploadShareTextStarted(u"text"_s, RemmetSourceType::shareSheetUrl, std::nullopt));
    });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->errorCase(), RemmetClientError::Case::rejectedUpload);
    EXPECT_EQ(error->localizedDescription(), u"Already saved.");
    // A text upload owns no media, so its rejection has nothing to clean up.
    EXPECT_EQ(fake->callCount(deletePath), 0);
}

TEST_F(UploadOutcomeTest, AnImageSetThatIsNotCreatedDeletesEveryMediaInOrder) {
    const QStringList media{u"m1"_s, u"m2"_s, u"m3"_s};
    {
        SCOPED_TRACE("rejected, one deletion failing");
        fake->setReply(uploadPath, jsonValue(R"({"status":"rejected","reason":"dup","userMessage":"No."})"));
        // Deletions take the queued answers in order: m1 succeeds, m2 throws, and m3 falls back to
        // the fixture's standing success. The failure at m2 must neither stop the loop before m3
        // nor replace the rejection that the caller receives.
        fake->enqueueReply(deletePath, jsonValue(R"({"ok":true})"));
        fake->enqueueError(deletePath, ConvexClientError::server(u"gone"_s));
        EXPECT_THROW(
            runTask(client.uploadImageSetRemmet(media, RemmetSourceType::shareSheetUrl, std::nullopt)),
            RemmetClientError);
        QStringList deleted;
        for (const auto& call : fake->calls(deletePath)) {
            deleted.append(call.args->at(u"mediaId"_s)->toString());
        }
        EXPECT_EQ(deleted, media);
    }
    {
        SCOPED_TRACE("cancelled before the call");
        FakeConvexRequestClient& backend = *fake;
        // The fake still holds the three deletions from the block above, so the check below works
        // on the difference: 3 before, 6 after.
        const int before = backend.callCount(deletePath);
        CancellationSource source;
        source.cancel();
        EXPECT_THROW(runTask(client.uploadImageSetRemmet(media, RemmetSourceType::shareSheetUrl, std::nullopt,
                                                         source.token())),
                     CancellationError);
        // Clean-up runs although the token is already cancelled, because the media exist whether
        // or not the item was wanted. The upload count stays at the 1 from the first block, which
        // shows the cancelled call stopped before its mutation.
        EXPECT_EQ(backend.callCount(deletePath) - before, 3);
        EXPECT_EQ(backend.callCount(uploadPath), 1);
    }
}

TEST_F(UploadOutcomeTest, AnImageItemThatIsNotCreatedDeletesItsMediaOnce) {
    fake->setReply(intentPath, jsonValue(R"({"mediaId":"m1","uploadUrl":"https://storage.example/o?sig=x",
                                             "method":"PUT","headers":[]})"));
    fake->setReply(u"action/media/completeR2Upload:completeR2Upload"_s, jsonValue(R"({"ok":true})"));
    // The byte transfer is answered locally with a 200, so the steps before the item mutation
    // succeed and the failure scripted below is the one under test.
    client.setR2PutTransport([](HttpRequest, QByteArray) -> QCoro::Task<HttpResponse> {
        HttpResponse response;
        response.statusCode = 200;
        co_return response;
    });
    fake->setError(uploadPath, ConvexClientError::server(u"boom"_s));
    // The caller gets the mutation's own error, not one produced by the clean-up that runs before
    // it is passed on.
    EXPECT_THROW(runTask(client.uploadImageRemmet("bytes", u"a.jpg"_s, u"image/jpeg"_s,
                                                  RemmetSourceType::shareSheetUrl, std::nullopt, std::nullopt,
                                                  std::nullopt)),
                 ConvexClientError);
    ASSERT_EQ(fake->callCount(deletePath), 1);
    EXPECT_EQ(fake->calls(deletePath)[0].args->at(u"mediaId"_s)->toString(), u"m1");
    const auto input = fake->calls(uploadPath)[0].args->at(u"input"_s)->toObject();
    // The absent source URL has to be sent as an explicit null; leaving the key out would fail
    // this comparison.
    EXPECT_EQ(typedJson(input).toStdString(),
              typedJson(jsonObject(R"({"type":"image","mediaId":"m1","sourceType":"share_sheet_url",
                                       "sourceUrl":null})"))
                  .toStdString());
    const auto intent = *fake->calls(intentPath)[0].args;
    // The call above gives no value for these three, so they are what the client fills in for a
    // single image.
    EXPECT_TRUE(intent.at(u"isSource"_s)->toBool());
    EXPECT_FALSE(intent.at(u"isPrimary"_s)->toBool());
    EXPECT_EQ(intent.at(u"order"_s)->toDouble(), 0.0);

    // A failed intent made no media, so nothing is deleted.
    fake->setError(intentPath, ConvexClientError::server(u"no intent"_s));
    EXPECT_THROW(runTask(client.uploadImageRemmet("bytes", std::nullopt, u"image/jpeg"_s,
                                                  RemmetSourceType::shareSheetUrl, std::nullopt, std::nullopt,
                                                  std::nullopt)),
                 ConvexClientError);
    // The count is still the 1 from the first half. A 2 would mean a deletion was sent for an
    // intent that returned no media id.
    EXPECT_EQ(fake->callCount(deletePath), 1);
}
