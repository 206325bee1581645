// The backend saver over a scripted request client: what a desktop save sends (capture source,
// surface, "macos_app", the moment of the save), image and image-set inputs, the upload's
// flags, media clean-up that goes on past a failure, and the details stream.

#include "VeskAPI/catalogue/UploadRecords.h"
#include "VeskAPI/features/SampleScreenshot.h"
#include "VeskMac/capture/ConvexVeskSaver.h"
#include "platform/convex/ConvexClientError.h"
#include "tests/VeskMac/capture/FakeVeskSaver.h"
#include "tests/support/ControllableClock.h"
#include "tests/support/FakeConvexRequestClient.h"
#include "tests/support/FakeSessionStore.h"
#include "tests/support/RunTask.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace Qt::StringLiterals;
using test::FakeConvexRequestClient;

// The fake client files its replies, errors and recorded calls under these paths, so each has to
// match what the real client asks for to the letter. With another spelling, the prepared reply
// would not belong to the request.
const QString uploadPath = u"mutations/uploadRemmet:uploadRemmet"_s;
const QString intentPath = u"action/media/createR2UploadIntent:createR2UploadIntent"_s;
const QString completePath = u"action/media/completeR2Upload:completeR2Upload"_s;
const QString deletePath = u"action/media/deleteUnattachedR2Media:deleteUnattachedR2Media"_s;
const QString addPath = u"mutations/addRemmetsToList:addRemmetsToList"_s;
const QString removePath = u"mutations/removeRemmetFromList:removeRemmetFromList"_s;
const QString deleteItemPath = u"mutations/deleteRemmet:deleteRemmet"_s;
const QString detailPath = u"v2/remmets/getRemmet:getVisibleRemmet"_s;

// Yields an object whatever the text: malformed JSON or a bare value turns into an empty object. A
// reply that is not an object therefore has to be given as a QJsonValue directly, as the list
// removal does.
QJsonValue json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// A missing argument comes back as Undefined, which stays distinct from one sent as null.
// Converted, it reads as an empty string, 0 or false, so a check for a real value fails on it.
QJsonValue argument(const FakeConvexRequestClient::Call& call, const QString& key) {
    const auto value = call.args->at(key);
    return value ? *value : QJsonValue(QJsonValue::Undefined);
}

// Takes a key left out and a key sent as null as the same thing, so the tests do not depend on
// which of the two the encoder picks for an empty optional.
bool absent(const QJsonObject& object, const QString& key) {
    return !object.contains(key) || object.value(key).isNull();
}

// Sets up a signed-in client with a good answer for saving, for both ends of an upload and for
// deleting media. A test overrides just the paths it cares about, and can do so after the saver is
// made, because the saver's client shares the fake.
class ConvexVeskSaverTest : public ::testing::Test {
protected:
    ConvexVeskSaverTest() {
        fake->setAuthenticated(true);
        fake->setReply(
            uploadPath,
            json(R"({"status":"started","remmetId":"r1","jobId":"j","item":{"id":"r1","created_at":1}})"));
        fake->setReply(intentPath, json(R"({"mediaId":"m1","uploadUrl":"https://storage.example/o?sig=x",
                                            "method":"PUT","headers":[]})"));
        fake->setReply(completePath, json(R"({"ok":true})"));
        fake->setReply(deletePath, json(R"({"ok":true})"));
        // Stands in for the PUT of the bytes to storage and answers 200, so an upload runs from
        // intent to completion without a network.
        client.setR2PutTransport([](HttpRequest, QByteArray) -> QCoro::Task<HttpResponse> {
            HttpResponse response;
            response.statusCode = 200;
            co_return response;
        });
        saver = std::make_unique<ConvexVeskSaver>(client, reporter, clock);
    }

    // The index counts the saves sent so far from 0, and there must have been that many. Calls add
    // up within a test, so a second save is read at index 1.
    QJsonObject sentInput(int index = 0) const {
        return argument(fake->calls(uploadPath).at(index), u"input"_s).toObject();
    }

    // The clock stands still at a moment with a fraction of a second, so the time sent can be
    // compared exactly and a loss of precision shows.
    std::shared_ptr<test::ControllableClock> clock =
        std::make_shared<test::ControllableClock>(Instant(1'700'000'000.1234));
    std::shared_ptr<FakeConvexRequestClient> fake = std::make_shared<FakeConvexRequestClient>();
    std::shared_ptr<test::FakeSessionStore> store = std::make_shared<test::FakeSessionStore>();
    ConvexRemmetClient client{std::static_pointer_cast<ConvexRequestClient>(fake),
                              std::static_pointer_cast<AuthSessionStoring>(store)};
    std::shared_ptr<test::RecordingCaptureReporter> reporter =
        std::make_shared<test::RecordingCaptureReporter>();
    // Made once the client is set up: the saver keeps a copy.
    std::unique_ptr<ConvexVeskSaver> saver;
};

// Follows a link through both places that describe it: the share details, with title and text, and
// the source evidence inside them, with the surface, the address and the moment.
TEST_F(ConvexVeskSaverTest, ALinkFromTheWindowCarriesItsSurfaceTitleAndText) {
    const DroppedLink link{*Url::parse(u"https://example.com/a"_s), u"A title"_s,
                           u"look: https://example.com/a"_s};
    const BackendSaveResult result = test::runTask(saver->saveLink(link, DropSurface::window));
    EXPECT_EQ(result, BackendSaveResult::started({u"r1"_s}));

    const QJsonObject input = sentInput();
    EXPECT_EQ(input.value(u"type"_s).toString(), u"url");
    EXPECT_EQ(input.value(u"sourceType"_s).toString(), u"share_sheet_url");
    EXPECT_EQ(input.value(u"sourceUrl"_s).toString(), u"https://example.com/a");
    const QJsonObject info = input.value(u"shareInfo"_s).toObject();
    EXPECT_EQ(info.value(u"shareTitle"_s).toString(), u"A title");
    EXPECT_EQ(info.value(u"shareText"_s).toString(), u"look: https://example.com/a");
    EXPECT_EQ(info.value(u"sourceApp"_s).toString(), u"macos_app");
    const QJsonObject evidence = info.value(u"clientSourceEvidence"_s).toObject();
    EXPECT_EQ(evidence.value(u"captureSurface"_s).toString(), u"macos_window");
    EXPECT_EQ(evidence.value(u"sourceApp"_s).toString(), u"macos_app");
    EXPECT_EQ(evidence.value(u"sourceUrl"_s).toString(), u"https://example.com/a");
    EXPECT_EQ(evidence.value(u"schemaVersion"_s).toDouble(), 1.0);
    // The clock's seconds go out as milliseconds with the fraction kept: 1700000000.1234 s becomes
    // 1700000000123.4 ms, not the whole number 1700000000123.
    EXPECT_DOUBLE_EQ(evidence.value(u"capturedAt"_s).toDouble(), 1'700'000'000'123.4);
    EXPECT_TRUE(absent(evidence, u"originalUrl"_s));
    EXPECT_EQ(evidence.value(u"fields"_s).toArray(), QJsonArray());
    EXPECT_EQ(evidence.value(u"attempts"_s).toArray(), QJsonArray());
}

TEST_F(ConvexVeskSaverTest, EveryStarterLinkIsSavedWithItsTitleAndAddressAsWritten) {
    // As the empty library's one-click examples save them.
    const RecentStarterVesk* starters[] = {
        &RecentStarterVesk::elFarolito(), &RecentStarterVesk::glacier(),  &RecentStarterVesk::stanley(),
        &RecentStarterVesk::mitAI(),      &RecentStarterVesk::sfEvents(), &RecentStarterVesk::cajunPasta()};
    // The fake keeps all calls of the test, so the index moves on with each starter. Reading index
    // 0 each time would compare every starter with the first save.
    int index = 0;
    for (const RecentStarterVesk* starter : starters) {
        SCOPED_TRACE(starter->id.toStdString());
        const DroppedLink link{starter->url, starter->title, std::nullopt};
        EXPECT_EQ(test::runTask(saver->saveLink(link, DropSurface::window)),
                  BackendSaveResult::started({u"r1"_s}));
        const QJsonObject input = sentInput(index++);
        EXPECT_EQ(input.value(u"type"_s).toString(), u"url");
        EXPECT_EQ(input.value(u"sourceUrl"_s).toString(), starter->url.toString());
        EXPECT_EQ(input.value(u"shareInfo"_s).toObject().value(u"shareTitle"_s).toString(), starter->title);
    }
}

// Covers the surfaces other than the window, then the two ways a save can fail: a refusal by the
// backend is a result with a reason and a message for the user, while a server error is thrown to
// the caller.
TEST_F(ConvexVeskSaverTest, SurfacesAndRefusals) {
    const DroppedLink link{*Url::parse(u"https://example.com/a"_s), std::nullopt, std::nullopt};
    const std::vector<std::pair<DropSurface, QString>> surfaces{{DropSurface::shelf, u"macos_shelf"_s},
                                                                {DropSurface::dock, u"macos_dock"_s},
                                                                {DropSurface::menuBar, u"macos_menu_bar"_s}};
    for (int i = 0; i < int(surfaces.size()); ++i) {
        test::runTask(saver->saveLink(link, surfaces[i].first));
        EXPECT_EQ(sentInput(i)
                      .value(u"shareInfo"_s)
                      .toObject()
                      .value(u"clientSourceEvidence"_s)
                      .toObject()
                      .value(u"captureSurface"_s)
                      .toString(),
                  surfaces[i].second);
    }
    fake->setReply(uploadPath,
                   json(R"({"status":"rejected","reason":"blocked","userMessage":"Not this one."})"));
    EXPECT_EQ(test::runTask(saver->saveLink(link, DropSurface::shelf)),
              BackendSaveResult::rejected(u"blocked"_s, u"Not this one."_s));
    // The error takes the place of the reply set just before it on the same path.
    fake->setError(uploadPath, ConvexClientError::server(u"boom"_s));
    EXPECT_THROW(test::runTask(saver->saveLink(link, DropSurface::shelf)), ConvexClientError);
}

// The number of media picks the shape of the input: one gives type "image" with a single mediaId,
// three give "imageSet" with a mediaIds array in the order passed in.
TEST_F(ConvexVeskSaverTest, OneMediumIsAnImageSeveralAreAnImageSet) {
    const Url source = *Url::parse(u"https://example.com/cat.png"_s);
    test::runTask(saver->createImageItem({u"m1"_s}, source, DropSurface::shelf));
    const QJsonObject image = sentInput(0);
    EXPECT_EQ(image.value(u"type"_s).toString(), u"image");
    EXPECT_EQ(image.value(u"mediaId"_s).toString(), u"m1");
    EXPECT_EQ(image.value(u"sourceType"_s).toString(), u"share_sheet_image");
    EXPECT_EQ(image.value(u"sourceUrl"_s).toString(), u"https://example.com/cat.png");
    // The image's source address goes out twice, in the input itself and in the evidence. When
    // there is none, as in the second save, it has to be missing from both places.
    const QJsonObject info = image.value(u"shareInfo"_s).toObject();
    EXPECT_TRUE(absent(info, u"shareTitle"_s));
    EXPECT_EQ(info.value(u"clientSourceEvidence"_s).toObject().value(u"sourceUrl"_s).toString(),
              u"https://example.com/cat.png");

    test::runTask(saver->createImageItem({u"m1"_s, u"m2"_s, u"m3"_s}, std::nullopt, DropSurface::shelf));
    const QJsonObject set = sentInput(1);
    EXPECT_EQ(set.value(u"type"_s).toString(), u"imageSet");
    EXPECT_EQ(set.value(u"mediaIds"_s).toArray(), (QJsonArray{u"m1"_s, u"m2"_s, u"m3"_s}));
    EXPECT_TRUE(absent(set, u"sourceUrl"_s));
    EXPECT_TRUE(absent(set.value(u"shareInfo"_s).toObject().value(u"clientSourceEvidence"_s).toObject(),
                       u"sourceUrl"_s));
}

// Three uploads at positions 0, 2 and 1. Position 0 is the primary image and position 2 is not;
// the position itself is sent as the order, and all three are marked as source media.
TEST_F(ConvexVeskSaverTest, UploadFlagsFollowThePosition) {
    const PreparedImage jpeg{"bytes", UTType::jpeg(), u"{\"w\":1}"_s};
    EXPECT_EQ(test::runTask(saver->uploadImage(jpeg, 0, std::nullopt)), u"m1");
    test::runTask(saver->uploadImage(jpeg, 2, *Url::parse(u"https://example.com/p"_s)));
    // A type without a MIME type goes as JPEG.
    test::runTask(saver->uploadImage(PreparedImage{"bytes", UTType(u"com.example.unknown"_s), std::nullopt},
                                     1, std::nullopt));
    const auto calls = fake->calls(intentPath);
    // Asserted before the calls are indexed, as a missing upload would otherwise lead to reading
    // past the end of the list.
    ASSERT_EQ(calls.size(), 3);
    EXPECT_TRUE(argument(calls[0], u"isPrimary"_s).toBool());
    EXPECT_EQ(argument(calls[0], u"order"_s).toDouble(), 0.0);
    EXPECT_EQ(argument(calls[0], u"metadata"_s).toString(), u"{\"w\":1}");
    EXPECT_EQ(argument(calls[0], u"contentType"_s).toString(), u"image/jpeg");
    EXPECT_FALSE(argument(calls[1], u"isPrimary"_s).toBool());
    EXPECT_EQ(argument(calls[1], u"order"_s).toDouble(), 2.0);
    EXPECT_EQ(argument(calls[1], u"sourceUrl"_s).toString(), u"https://example.com/p");
    EXPECT_EQ(argument(calls[2], u"contentType"_s).toString(), u"image/jpeg");
    for (const auto& call : calls)
        EXPECT_TRUE(argument(call, u"isSource"_s).toBool());
}

TEST_F(ConvexVeskSaverTest, DiscardingGoesOnPastAFailedDeletion) {
    // Queues one outcome per deletion, used in order: the first succeeds, the second throws, and
    // the third answers without an exception but with ok set to false.
    fake->enqueueReply(deletePath, json(R"({"ok":true})"));
    fake->enqueueError(deletePath, ConvexClientError::server(u"gone"_s));
    fake->enqueueReply(deletePath, json(R"({"ok":false})"));
    test::runTask(saver->discardUploadedMedia({u"a"_s, u"b"_s, u"c"_s}));
    const auto calls = fake->calls(deletePath);
    ASSERT_EQ(calls.size(), 3);
    // The third call being for c proves that the error on b did not end the loop.
    // discardUploadedMedia itself does not throw, so a failed clean-up does not reach its caller.
    EXPECT_EQ(argument(calls[2], u"mediaId"_s).toString(), u"c");
    // One report for three deletions: the thrown error is reported, as a warning, while the answer
    // with ok false is not.
    ASSERT_EQ(reporter->reports.size(), 1);
    EXPECT_EQ(reporter->reports[0].area, u"save");
    EXPECT_EQ(reporter->reports[0].level, SentryLevel::warning);
    EXPECT_EQ(reporter->reports[0].context.value(u"stage"_s), u"discard_uploaded_media");

    // An empty list sends nothing, so the count stays at the 3 from before.
    test::runTask(saver->discardUploadedMedia({}));
    EXPECT_EQ(fake->callCount(deletePath), 3);
}

// Adding sends arrays, even for one item and one list, whereas removing and deleting send single
// ids. The removal also has to accept a reply of null.
TEST_F(ConvexVeskSaverTest, ListMembershipAndDeletion) {
    fake->setReply(addPath, json(R"({"list_results":[{"list_id":"l1","added_remmet_ids":["r1"],
                                                      "skipped_remmet_ids":[]}]})"));
    fake->setReply(removePath, QJsonValue());
    fake->setReply(deleteItemPath, json(R"({"ok":true})"));
    test::runTask(saver->addToList(u"r1"_s, u"l1"_s));
    test::runTask(saver->removeFromList(u"r1"_s, u"l1"_s));
    test::runTask(saver->deleteItem(u"r1"_s));
    EXPECT_EQ(argument(fake->calls(addPath)[0], u"listIds"_s).toArray(), QJsonArray{u"l1"_s});
    EXPECT_EQ(argument(fake->calls(addPath)[0], u"remmetIds"_s).toArray(), QJsonArray{u"r1"_s});
    EXPECT_EQ(argument(fake->calls(removePath)[0], u"listId"_s).toString(), u"l1");
    EXPECT_EQ(argument(fake->calls(removePath)[0], u"remmetId"_s).toString(), u"r1");
    EXPECT_EQ(argument(fake->calls(deleteItemPath)[0], u"id"_s).toString(), u"r1");
}

// Takes the stored detail reply and replaces its title and status, leaving the other fields as
// they are, so the models decode a complete item. An unreadable file gives null, which then fails
// in the test that uses it.
QJsonValue detailFixture(const char* title, const char* status) {
    QFile file(QStringLiteral(QT_TESTCASE_SOURCEDIR "/VeskAPI/models/fixtures/detail_v2.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    QJsonObject item = root.value(u"item"_s).toObject();
    item.insert(u"title"_s, QString::fromUtf8(title));
    item.insert(u"processingStatus"_s, QString::fromUtf8(status));
    // The item was taken out as a copy, so it has to be put back, or the root would keep the old
    // title and status.
    root.insert(u"item"_s, item);
    return root;
}

// Three replies on the detail path become three snapshots in the same order, and the end of the
// subscription arrives as an empty value, which is what leaves the loop.
TEST_F(ConvexVeskSaverTest, DetailsBecomeSnapshotsUntilTheSubscriptionEnds) {
    fake->scriptStream(detailPath, {detailFixture("One", "Processing"), detailFixture("Two", "Processing"),
                                    detailFixture("Three", "Completed")});
    auto stream = saver->snapshots(u"rm_1"_s);
    const QStringList titles = test::runTask([&]() -> QCoro::Task<QStringList> {
        QStringList seen;
        for (;;) {
            auto next = stream.next();
            auto snapshot = co_await next;
            if (!snapshot)
                break;
            seen << snapshot->title.value_or(QString());
        }
        co_return seen;
    });
    EXPECT_EQ(titles, (QStringList{u"One"_s, u"Two"_s, u"Three"_s}));
    EXPECT_EQ(argument(fake->calls(detailPath)[0], u"id"_s).toString(), u"rm_1");
}

TEST_F(ConvexVeskSaverTest, AConsumerThatStopsEndsTheSubscription) {
    // Scripted to stay open after its one value, unlike the stream in the test above. That way the
    // end seen below comes from the consumer's cancel and not from the script running out.
    fake->scriptStream(detailPath, {detailFixture("One", "Processing")}, nullptr, true);
    auto stream = saver->snapshots(u"rm_1"_s);
    const auto first = test::runTask(stream.next());
    ASSERT_TRUE(first.has_value());
    const auto feeds = fake->streamFeeds(detailPath);
    ASSERT_EQ(feeds.size(), 1);
    // Checked before the cancel, so that a feed which had already ended by itself could not pass
    // for one that the cancel ended.
    EXPECT_FALSE(feeds[0].isTerminated());
    stream.cancel();
    // The cancel may take effect in a later turn of the event loop, so the test waits for it. A
    // subscription that stayed open would go on delivering details nobody reads.
    EXPECT_TRUE(test::spinUntil([&] { return feeds[0].isTerminated(); }));
}

} // namespace
} // namespace vesk
