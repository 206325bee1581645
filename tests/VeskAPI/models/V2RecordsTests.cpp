#include "ModelTestSupport.h"

#include "VeskAPI/models/RemmetClientError.h"
#include "VeskAPI/models/RemmetDetailsV2.h"

#include <QJsonArray>

using namespace vesk;
using namespace vesk::modeltest;
using Kind = DecodingError::Kind;

namespace {

QJsonObject validCard() {
    return fixtureObject(QStringLiteral("card_page.json"))[QStringLiteral("items")].toArray()[0].toObject();
}
QJsonObject validDetail() {
    return fixtureObject(QStringLiteral("detail_v2.json"))[QStringLiteral("item")].toObject();
}
} // namespace

TEST(RemmetCardV2Test, PagesDecode) {
    const auto page = decodeText<ListRemmetsResponseV2>(fixture(QStringLiteral("card_page.json")));
    ASSERT_EQ(page.items.size(), 2);
    EXPECT_FALSE(page.isDone);
    EXPECT_EQ(page.continueCursor, QStringLiteral("cur_1"));
    const RemmetCardV2& card = page.items[0];
    EXPECT_EQ(card.kind, QStringLiteral("recipe"));
    ASSERT_TRUE(card.media);
    EXPECT_FALSE(card.media->isSource);
    ASSERT_TRUE(card.cardMetadata);
    EXPECT_EQ(card.cardMetadata->displayText(), QStringLiteral("Thai, Street Food"));
    ASSERT_TRUE(card.nextEvent);
    EXPECT_EQ(card.nextEvent->startAt, 1714586400000.0);
    EXPECT_EQ(card.savedAt, 1700000000000.0);
    EXPECT_EQ(page.items[1].deletedAt, 1700000009000.0);
    EXPECT_EQ(page.items[1].cardMetadata->displayText(), QStringLiteral("Austin, TX"));

    const auto browse = decodeText<BrowseRemmetsResponseV2>(fixture(QStringLiteral("browse_page.json")));
    ASSERT_EQ(browse.items.size(), 2);
    EXPECT_EQ(browse.items[0].groupingKey, QStringLiteral("thai"));
    EXPECT_FALSE(browse.items[1].groupingKey);
    EXPECT_TRUE(browse.isDone);
    EXPECT_FALSE(browse.continueCursor);

    EXPECT_TRUE(decodeText<GetRemmetCardsResponseV2>(R"({"items":[]})").items.isEmpty());
}

TEST(RemmetCardV2Test, FieldRules) {
    const QJsonObject minimal = object(
        R"({"id":"i","kind":"k","isScreenshotSource":false,"childCount":0,"savedAt":1,"updatedAt":2})");
    const auto card = decodeObject<RemmetCardV2>(minimal);
    EXPECT_FALSE(card.title || card.summary || card.media || card.cardMetadata || card.nextEvent ||
                 card.processingStatus || card.seedKind || card.sourceImageCount || card.deletedAt);
    runFieldCases<RemmetCardV2>(
        validCard(),
        {
            {"isScreenshotSource missing", "isScreenshotSource", std::nullopt, Kind::keyNotFound},
            {"childCount missing", "childCount", std::nullopt, Kind::keyNotFound},
            {"savedAt missing", "savedAt", std::nullopt, Kind::keyNotFound},
            {"updatedAt null", "updatedAt", null(), Kind::valueNotFound},
            {"media as an array", "media", array("[]"), Kind::typeMismatch},
            {"media without url", "media.url", std::nullopt, Kind::keyNotFound},
            {"isSource null is false", "media.isSource", null(), std::nullopt},
            {"isSource as text", "media.isSource", str("true"), Kind::typeMismatch},
            {"next event without its date", "nextEvent.dateTime", std::nullopt, Kind::keyNotFound},
            {"next event date without its start", "nextEvent.dateTime.dateStartIso", std::nullopt,
             Kind::keyNotFound},
            {"bad card metadata kind", "cardMetadata.kind", str("noodle"), Kind::dataCorrupted},
            {"title as a number", "title", QJsonValue(1), Kind::typeMismatch},
        });
    EXPECT_TRUE(
        decodeObject<RemmetMediaRefV2>(object(R"({"mediaId":"m","url":"u","isSource":true})")).isSource);
    EXPECT_FALSE(
        decodeObject<RemmetNextEventV2>(object(R"({"dateTime":{"dateStartIso":"2024-05-01"}})")).startAt);
}

TEST(RemmetCardV2Test, OneBadCardFailsThePageWithItsPath) {
    QJsonObject page = fixtureObject(QStringLiteral("card_page.json"));
    QJsonArray items = page[QStringLiteral("items")].toArray();
    QJsonObject second = items[1].toObject();
    second.remove(QStringLiteral("childCount"));
    items[1] = second;
    page[QStringLiteral("items")] = items;
    const auto error = decodeFailure<ListRemmetsResponseV2>(page);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->codingPathText(), QStringLiteral("items[1].childCount"));

    EXPECT_EQ(decodeFailure<ListRemmetsResponseV2>(QByteArray(R"({"items":[]})"))->kind(), Kind::keyNotFound);
    EXPECT_EQ(decodeFailure<BrowseRemmetsResponseV2>(QByteArray(R"({"items":[{}],"isDone":true})"))
                  ->codingPathText(),
              QStringLiteral("items[0].card"));
}

TEST(RemmetDetailsV2Test, FixtureDecodesAsSent) {
    const auto item = decodeText<GetRemmetResponseV2>(fixture(QStringLiteral("detail_v2.json"))).item;
    EXPECT_EQ(item.kind, QStringLiteral("Recipe"));
    EXPECT_EQ(item.processingStatus, QStringLiteral("Processing"));
    EXPECT_EQ(item.savedAt, 1700000000123.0);
    EXPECT_EQ(item.childCount, 3.0);
    EXPECT_TRUE(item.relations.children.isEmpty());
    ASSERT_TRUE(item.relations.parent);
    EXPECT_EQ(item.relations.parent->id, QStringLiteral("rm_2"));
    EXPECT_EQ(item.source.app, QStringLiteral("browser"));
    EXPECT_FALSE(item.source.authorName);
    ASSERT_EQ(item.media.size(), 1);
    EXPECT_TRUE(item.media[0].isSource);
    ASSERT_EQ(item.structured.content.size(), 1);
    EXPECT_EQ(item.locations.size(), 1);
    ASSERT_TRUE(item.attributes);
    EXPECT_EQ(item.attributes->priceTier, 2.0);
    EXPECT_FALSE(item.attributes->mealTypes);
    EXPECT_EQ(item.events.size(), 1);
    ASSERT_TRUE(item.sharing.shareStats);
    EXPECT_EQ(item.sharing.shareStats->saveCount, 4);
    EXPECT_EQ(item.sharing.shareState, QStringLiteral("shared"));
    ASSERT_EQ(item.lists.size(), 1);
    EXPECT_EQ(item.lists[0].role, VeskListRole::contributor);
    EXPECT_EQ(item.seedKind, QStringLiteral("help_share_from_tiktok"));
    ASSERT_TRUE(item.cardMetadata);
    EXPECT_EQ(item.cardMetadata->displayText(), QString::fromUtf8("Brand X \u2022 Kitchen Tools"));
    ASSERT_TRUE(item.helpDemoVideo);
    const HelpDemoVideo legacy = item.helpDemoVideo->asHelpDemoVideo();
    EXPECT_EQ(legacy.videoUrl.toString(), QStringLiteral("https://video.example.com/v.mp4"));
    EXPECT_FALSE(legacy.posterUrl);
    EXPECT_FALSE(legacy.captionsUrl);
    EXPECT_EQ(legacy.durationSeconds, 12.0);
}

TEST(RemmetDetailsV2Test, FieldRules) {
    runFieldCases<RemmetDetailsV2>(
        validDetail(),
        {
            {"title missing", "title", std::nullopt, std::nullopt},
            {"attributes null", "attributes", null(), std::nullopt},
            {"privateNote null", "privateNote", null(), std::nullopt},
            {"helpDemoVideo missing", "helpDemoVideo", std::nullopt, std::nullopt},
            {"events missing", "events", std::nullopt, Kind::keyNotFound},
            {"lists missing", "lists", std::nullopt, Kind::keyNotFound},
            {"locations missing", "locations", std::nullopt, Kind::keyNotFound},
            {"media missing", "media", std::nullopt, Kind::keyNotFound},
            {"events empty", "events", array("[]"), std::nullopt},
            {"number as title", "title", QJsonValue(3), Kind::typeMismatch},
            {"structured without links", "structured.links", std::nullopt, Kind::keyNotFound},
            {"empty source", "source", QJsonValue(QJsonObject()), std::nullopt},
            {"help video without url", "helpDemoVideo.videoUrl", std::nullopt, Kind::keyNotFound},
            {"help video url that does not parse", "helpDemoVideo.videoUrl", str("http://[::1"),
             Kind::dataCorrupted},
            {"list type in lower case", "lists", array(R"([{"id":"l","listType":"standard","title":"t",
                 "generatedBy":"user","role":"owner","isComplete":true}])"),
             Kind::dataCorrupted, "lists[0].listType"},
            {"unknown role", "lists", array(R"([{"id":"l","listType":"TODO","title":"t",
                 "generatedBy":"user","role":"editor","isComplete":true}])"),
             Kind::dataCorrupted, "lists[0].role"},
            {"place without latitude", "locations", array(R"([{"locationLng":1}])"), Kind::keyNotFound,
             "locations[0].locationLat"},
            {"place latitude null", "locations", array(R"([{"locationLat":null,"locationLng":1}])"),
             Kind::valueNotFound, "locations[0].locationLat"},
            {"attributes without contentKind", "attributes.contentKind", std::nullopt, Kind::keyNotFound},
            {"number among cuisines", "attributes.cuisines", array(R"(["thai",1])"), Kind::typeMismatch,
             "attributes.cuisines[1]"},
            {"event without title", "events", array(R"([{"eventId":"e","dateStartIso":"x"}])"),
             Kind::keyNotFound, "events[0].title"},
            {"empty sharing", "sharing", QJsonValue(QJsonObject()), std::nullopt},
            {"origin without its time", "sharing.sharedOrigin.savedFromShareAt", std::nullopt,
             Kind::keyNotFound},
            {"fractional save count", "sharing.shareStats.saveCount", QJsonValue(4.5), Kind::typeMismatch},
            {"save count beyond 64 bits", "sharing.shareStats.saveCount", QJsonValue(1e19),
             Kind::dataCorrupted},
            {"children missing", "relations.children", std::nullopt, Kind::keyNotFound},
        });

    QJsonObject emptyAttributes = validDetail();
    emptyAttributes[QStringLiteral("attributes")] = object(R"({"contentKind":"x","cuisines":[]})");
    const auto attributes = decodeObject<RemmetDetailsV2>(emptyAttributes).attributes;
    ASSERT_TRUE(attributes && attributes->cuisines);
    EXPECT_TRUE(attributes->cuisines->isEmpty());
    EXPECT_FALSE(attributes->difficulty);
}

TEST(GetRemmetResponseV2Test, MissingAndNullItems) {
    try {
        (void)decodeText<GetRemmetResponseV2>("{}");
        ADD_FAILURE() << "decoded";
    } catch (const RemmetClientError& error) {
        EXPECT_EQ(error.errorCase(), RemmetClientError::Case::invalidServerResponse);
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("Invalid server response."));
    }
    try {
        (void)decodeText<GetRemmetResponseV2>(R"({"item":null})");
        ADD_FAILURE() << "decoded";
    } catch (const RemmetClientError& error) {
        EXPECT_EQ(error.errorCase(), RemmetClientError::Case::httpError);
        EXPECT_EQ(error.statusCode(), 404);
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("That item couldn't be found."));
    }
    // Not an object at all: an ordinary decoding failure.
    EXPECT_THROW((void)decodeText<GetRemmetResponseV2>("null"), DecodingError);
    EXPECT_THROW((void)decodeText<GetRemmetResponseV2>(R"({"item":{}})"), DecodingError);
    EXPECT_EQ(RemmetClientError::httpError(500, std::nullopt).localizedDescription(),
              QStringLiteral("Server error (500)."));
    EXPECT_EQ(RemmetClientError::httpError(500, QString()).localizedDescription(),
              QStringLiteral("Server error (500)."));
}
