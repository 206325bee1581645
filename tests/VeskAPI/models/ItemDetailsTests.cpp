/*
 * Decodes small JSON texts into the details records, then checks the fields, the derived id texts
 * and the encoding against literal values. Valid input goes through decodeText, while input that
 * must fail goes through decodeFailure or a runFieldCases table, so the kind and path of an error
 * can be compared too. Some tests build a record directly, to reach states that no JSON text is
 * needed for or that would not decode. Encoded output is compared byte for byte, so key order and
 * left-out fields are part of what is fixed here.
 */
#include "ModelTestSupport.h"

#include "VeskAPI/models/ItemDetails.h"

#include <QJsonArray>

using namespace vesk;
using namespace vesk::modeltest;
using Kind = DecodingError::Kind;

TEST(RemmetDetailsTest, EmptyObjectDecodesToEmptyListsAndEncodesThemBack) {
    const auto details = decodeText<RemmetDetails>("{}");
    EXPECT_FALSE(details.dateTime);
    EXPECT_FALSE(details.location);
    EXPECT_TRUE(details.content.isEmpty());
    EXPECT_TRUE(details.links.isEmpty());
    // Unset optionals are left out, but the two lists are written even when empty, so {} does not
    // encode back to {}.
    EXPECT_EQ(json::encode(details), QByteArray(R"({"content":[],"links":[]})"));

    // A null list and an absent list both end up empty; neither is an error.
    const auto nulls = decodeText<RemmetDetails>(R"({"content":null})");
    EXPECT_TRUE(nulls.content.isEmpty());
    EXPECT_TRUE(nulls.links.isEmpty());
}

TEST(RemmetDetailsTest, FieldRules) {
    // Each row changes one key in a fresh copy of the valid object. The error path is expected to
    // equal that key unless a row gives its own: the link row replaces the whole array, but the
    // error lies deeper, at links[0].url.
    runFieldCases<RemmetDetails>(
        object(R"({"date_time":{"date_start_iso":"2024-05-01"},
                   "location":{"location_lat":1,"location_lng":2},"content":[],"links":[]})"),
        {
            {"date without its start fails", "date_time.date_start_iso", std::nullopt, Kind::keyNotFound},
            {"coordinates as text fail", "location.location_lat", QJsonValue(QStringLiteral("1")),
             Kind::typeMismatch},
            {"links as an object fail", "links", QJsonValue(QJsonObject()), Kind::typeMismatch},
            {"a link without url fails", "links", QJsonDocument::fromJson(R"([{"title":"t"}])").array(),
             Kind::keyNotFound, "links[0].url"},
            {"null date is none", "date_time", QJsonValue(QJsonValue::Null), std::nullopt},
        });
}

TEST(RemmetDetailContentTest, ItemsKeyDependsOnExactGridType) {
    // The exact text "grid" sends items into gridItems as label and value cells. The two lists
    // share one JSON key, so items must stay unset here.
    const auto grid = decodeText<RemmetDetailContent>(
        R"({"type":"grid","title":"Facts","items":[{"label":"Time","value":"30 min"}]})");
    ASSERT_TRUE(grid.gridItems);
    ASSERT_EQ(grid.gridItems->size(), 1);
    EXPECT_EQ(grid.gridItems->first().id(), QStringLiteral("Time|30 min"));
    EXPECT_FALSE(grid.items);

    // A grid must have its items; without the key the decode fails instead of giving an empty
    // grid.
    const auto missing = decodeFailure<RemmetDetailContent>(QByteArray(R"({"type":"grid","title":"F"})"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), Kind::keyNotFound);

    // With a capital G the items are read as plain strings, yet isGrid() still says true. A true
    // isGrid() therefore does not promise that gridItems is set.
    const auto capital = decodeText<RemmetDetailContent>(R"({"type":"Grid","title":"F","items":["a","b"]})");
    EXPECT_EQ(capital.items, (QList<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FALSE(capital.gridItems);
    EXPECT_TRUE(capital.isGrid());

    // The same cell object that suits "grid" fails under "Grid", because element 0 is expected to
    // be a string.
    const auto cellsUnderList = decodeFailure<RemmetDetailContent>(
        QByteArray(R"({"type":"Grid","title":"F","items":[{"label":"a","value":"b"}]})"));
    ASSERT_TRUE(cellsUnderList);
    EXPECT_EQ(cellsUnderList->kind(), Kind::typeMismatch);
    EXPECT_EQ(cellsUnderList->codingPathText(), QStringLiteral("items[0]"));
}

TEST(RemmetDetailContentTest, IdentityTexts) {
    const RemmetDetailContent tags{QStringLiteral("tags"), QStringLiteral("T"), std::nullopt,
                                   QList<QString>{QStringLiteral("x"), QStringLiteral("y")}, std::nullopt};
    // The parts are type, title, body, strings and cells, joined by hyphens. An absent part keeps
    // its place as empty text, so the missing body gives the double hyphen and the missing cells
    // give the trailing one.
    EXPECT_EQ(tags.id(), QStringLiteral("tags-T--x|y-"));
    const RemmetDetailContent grid{QStringLiteral("grid"), QStringLiteral("G"), QStringLiteral("b"),
                                   std::nullopt,
                                   QList<RemmetDetailGridItem>{{QStringLiteral("l1"), QStringLiteral("v1")},
                                                               {QStringLiteral("l2"), QStringLiteral("v2")}}};
    // Here the strings are absent, hence the double hyphen after b. Cells are flattened with the
    // same bar that separates label from value.
    EXPECT_EQ(grid.id(), QStringLiteral("grid-G-b--l1|v1|l2|v2"));

    // The two links differ only in where the hyphen falls, and their ids come out the same.
    // Equality must compare the fields and not the id.
    const RemmetLink a{QStringLiteral("A-B"), QStringLiteral("C")};
    const RemmetLink b{QStringLiteral("A"), QStringLiteral("B-C")};
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
}

TEST(RemmetDetailContentTest, MarkdownKeepsSingleLineBreaks) {
    struct Case {
        const char* body;
        const char* expected;
    };
    // A lone newline gets two spaces before it, which Markdown renders as a hard break. Runs of
    // two or more newlines stay as they are, since they already separate paragraphs. A newline at
    // the very start counts as a lone one.
    for (const Case& c : {Case{"one\ntwo", "one  \ntwo"}, Case{"one\n\ntwo", "one\n\ntwo"},
                          Case{"a\nb\n\n\nc\nd", "a  \nb\n\n\nc  \nd"}, Case{"\nx", "  \nx"}}) {
        RemmetDetailContent block{QStringLiteral("text"), QStringLiteral("t"), QString::fromUtf8(c.body),
                                  std::nullopt, std::nullopt};
        EXPECT_EQ(block.bodyMarkdownKeepingLineBreaks(), QString::fromUtf8(c.expected)) << c.body;
    }
    // An absent body gives no text at all, not an empty one.
    EXPECT_FALSE((RemmetDetailContent{QStringLiteral("text"), QStringLiteral("t"), std::nullopt, std::nullopt,
                                      std::nullopt}
                      .bodyMarkdownKeepingLineBreaks()));
}

TEST(RemmetDetailContentTest, StringItemsUnderGridEncodeButDoNotDecodeAgain) {
    // This state can be built in memory: the type is "grid" but the strings are set and the cells
    // are not. The encoder writes the strings it finds, while the decoder goes by the type and
    // wants cells, so the round trip fails.
    const RemmetDetailContent block{QStringLiteral("grid"), QStringLiteral("t"), std::nullopt,
                                    QList<QString>{QStringLiteral("a")}, std::nullopt};
    const QByteArray encoded = json::encode(block);
    EXPECT_EQ(encoded, QByteArray(R"({"type":"grid","title":"t","items":["a"]})"));
    EXPECT_TRUE(decodeFailure<RemmetDetailContent>(encoded));
}

TEST(RemmetEventItemTest, StartDateOnlyFromTheNumber) {
    // The two dates disagree on purpose: 1.7e12 milliseconds is 1700000000 seconds, in November
    // 2023, while the ISO text says May 2024. The result shows which one was used.
    const auto event = decodeText<RemmetEventItem>(
        R"({"event_id":"e","date_start_iso":"2024-05-01T10:00:00Z","title":"t","event_start_at":1.7e12,
            "date_label":"L","date_title":"DT"})");
    ASSERT_TRUE(event.startDate());
    EXPECT_EQ(event.startDate()->iso8601WithoutFraction(), QStringLiteral("2023-11-14T22:13:20Z"));
    EXPECT_EQ(event.asDateTime().dateLabel, QStringLiteral("L"));
    // The label comes from date_label; date_title does not reach the date record.
    EXPECT_EQ(event.asDateTime(), (RemmetDetailDateTime{event.dateStartIso, std::nullopt, std::nullopt,
                                                        std::nullopt, QStringLiteral("L")}));

    const auto noNumber = decodeText<RemmetEventItem>(
        R"({"event_id":"e","date_start_iso":"2024-05-01T10:00:00Z","title":"t"})");
    // The ISO text alone gives no start date, even though it is well formed.
    EXPECT_FALSE(noNumber.startDate());
}

TEST(RemmetDetailLocationTest, CoordinatesCompareNumericallyAndHashAlike) {
    RemmetDetailLocation a{0.0,          1.0,          std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    RemmetDetailLocation b = a;
    // Zero and minus zero compare equal but differ in their bits, so a hash over the raw bytes
    // would break the rule that equal values hash alike.
    b.locationLat = -0.0;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.remmetId = QStringLiteral("r");
    EXPECT_NE(a, b);
}

TEST(ItemDetailsTest, EncodingMirrorsDecoding) {
    // The text is compact and lists its keys in the order the encoder writes them. Reordering keys
    // or adding spaces here would fail the byte comparison although the decoded record stayed the
    // same.
    const QByteArray text =
        R"({"date_time":{"date_start_iso":"2024-05-01","date_end_iso":"2024-05-02","date_all_day":true,"date_timezone":"Europe/Paris","date_label":"May"},"location":{"location_lat":48.5,"location_lng":2.25,"location_label":"P","remmet_id":"r"},"content":[{"type":"grid","title":"G","items":[{"label":"a","value":"b"}]},{"type":"list","title":"L","body":"x","items":["1"]}],"links":[{"title":"t","url":"u"}]})";
    const auto details = decodeText<RemmetDetails>(text);
    EXPECT_EQ(json::encode(details), text);
    EXPECT_EQ(decodeText<RemmetDetails>(json::encode(details)), details);
}
