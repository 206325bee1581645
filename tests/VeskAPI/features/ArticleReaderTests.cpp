#include "FeatureTestSupport.h"

#include "VeskAPI/features/ArticleReader.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using featuretest::decode;
using featuretest::fails;

const char* kArticle = R"({"sourceUrl":"https://news.example/a","byline":{},"blocks":[
    {"type":"heading","level":2,"text":"Title"},
    {"type":"paragraph","text":"Hello, world!","marks":[{"start":0,"end":5,"kind":"bold"}]},
    {"type":"image","url":"https://img.example/1.png"}],
    "wordCount":3,"readingMinutes":1,"isCutShort":false,"extractedAt":1700000000123.5})";

QByteArray encoded(const ArticleBlock& block) {
    JsonObjectWriter w;
    block.encode(w);
    return w.toJson();
}

TEST(ArticleBodyStateTest, StatusTable) {
    const struct {
        const char* json;
        ArticleBodyState::Case kind;
        std::optional<ArticleUnavailableReason> reason;
    } cases[] = {
        {R"({"status":"preparing"})", ArticleBodyState::Case::preparing, std::nullopt},
        {R"({"status":"not_requested","article":{}})", ArticleBodyState::Case::notRequested, std::nullopt},
        {R"({"status":"not_eligible"})", ArticleBodyState::Case::notEligible, std::nullopt},
        {R"({"status":"unavailable"})", ArticleBodyState::Case::unavailable,
         ArticleUnavailableReason::fetchFailed},
        {R"({"status":"unavailable","reason":null})", ArticleBodyState::Case::unavailable,
         ArticleUnavailableReason::fetchFailed},
        {R"({"status":"unavailable","reason":42})", ArticleBodyState::Case::unavailable,
         ArticleUnavailableReason::fetchFailed},
        {R"({"status":"unavailable","reason":"paywalled"})", ArticleBodyState::Case::unavailable,
         ArticleUnavailableReason::fetchFailed},
        {R"({"status":"unavailable","reason":"login_required"})", ArticleBodyState::Case::unavailable,
         ArticleUnavailableReason::loginRequired},
    };
    for (const auto& c : cases) {
        const auto state = decode<ArticleBodyState>(c.json);
        EXPECT_EQ(state.kind(), c.kind) << c.json;
        EXPECT_EQ(state.reason(), c.reason) << c.json;
        EXPECT_FALSE(state.readyArticle().has_value());
    }
    EXPECT_TRUE(fails<ArticleBodyState>(R"({"status":"ready"})"));
    EXPECT_TRUE(fails<ArticleBodyState>(R"({})"));
    try {
        (void)decode<ArticleBodyState>(R"({"status":"Ready"})");
        ADD_FAILURE() << "decoded";
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(e.debugDescription(), QStringLiteral("Unknown article body status Ready"));
        EXPECT_EQ(codingPathText(e.codingPath()), QStringLiteral("status"));
    }
}

TEST(ArticleBodyStateTest, ReadyStateAndDescriptions) {
    const QByteArray ready = QByteArray(R"({"status":"ready","article":)") + kArticle + "}";
    const auto state = json::decode<ArticleBodyState>(ready, &ArticleBodyState::decode);
    ASSERT_TRUE(state.readyArticle().has_value());
    EXPECT_EQ(state.description(), QStringLiteral("ArticleBodyState.ready(blocks: 3)"));
    EXPECT_EQ(ArticleBodyState::unavailable(ArticleUnavailableReason::notWebPage).description(),
              QStringLiteral("ArticleBodyState.unavailable(not_web_page)"));
    EXPECT_EQ(ArticleBodyState::preparing().description(), QStringLiteral("ArticleBodyState.preparing"));
    EXPECT_EQ(ArticleBodyState::notRequested().description(),
              QStringLiteral("ArticleBodyState.notRequested"));
    EXPECT_EQ(ArticleBodyState::notEligible().description(), QStringLiteral("ArticleBodyState.notEligible"));
    const ReadyArticle& article = *state.readyArticle();
    EXPECT_EQ(article.extractedAt, 1700000000123.5);
    EXPECT_EQ(article.sourceURL()->host(), QStringLiteral("news.example"));
    EXPECT_FALSE(article.byline.author.has_value());
    // One bad mark fails the whole state.
    EXPECT_TRUE(fails<ArticleBodyState>(R"({"status":"ready","article":{"sourceUrl":"x","byline":{},"blocks":[
        {"type":"paragraph","text":"a","marks":[{"start":0,"end":1,"kind":"underline"}]}],
        "wordCount":1,"readingMinutes":1,"isCutShort":false,"extractedAt":1}})"));
    EXPECT_TRUE(fails<ReadyArticle>(R"({"sourceUrl":"x","blocks":[],"wordCount":1,"readingMinutes":1,
        "isCutShort":false,"extractedAt":1})"));
}

TEST(ArticleBlockTest, DecodingTable) {
    EXPECT_EQ(decode<ArticleBlock>(R"({"type":"table","rows":3})"), ArticleBlock(ArticleBlock::Divider{}));
    EXPECT_EQ(decode<ArticleBlock>(R"({"type":"divider"})"), ArticleBlock(ArticleBlock::Divider{}));
    EXPECT_EQ(decode<ArticleBlock>(R"({"type":"heading","level":1,"text":"T"})"),
              ArticleBlock(ArticleBlock::Heading{1, QStringLiteral("T"), {}}));
    EXPECT_EQ(decode<ArticleBlock>(R"j({"type":"code","text":"x()","marks":"ignored"})j"),
              ArticleBlock(ArticleBlock::Code{QStringLiteral("x()")}));
    EXPECT_EQ(decode<ArticleBlock>(R"({"type":"list_item","ordered":true,"depth":0,"ordinal":3,"text":"c"})"),
              ArticleBlock(ArticleBlock::ListItem{true, 0, 3, QStringLiteral("c"), {}}));
    EXPECT_TRUE(fails<ArticleBlock>(R"({"type":"list_item","ordered":true,"depth":0,"text":"c"})"));
    EXPECT_TRUE(fails<ArticleBlock>(R"({"type":"heading","text":"T"})"));
    EXPECT_TRUE(fails<ArticleBlock>(R"({"type":"paragraph"})"));
    EXPECT_TRUE(fails<ArticleBlock>(R"({"text":"no type"})"));
    EXPECT_TRUE(fails<ArticleBlock>(R"({"type":"image"})"));
}

TEST(ArticleBlockTest, Encoding) {
    EXPECT_EQ(encoded(ArticleBlock(ArticleBlock::Divider{})), QByteArray(R"({"type":"divider"})"));
    const auto image = decode<ArticleBlock>(R"({"type":"image","url":"https://i.example/a.png"})");
    EXPECT_EQ(encoded(image), QByteArray(R"({"type":"image","url":"https://i.example/a.png"})"));
    const QByteArray heading = encoded(ArticleBlock(ArticleBlock::Heading{2, QStringLiteral("H"), {}}));
    EXPECT_EQ(heading, QByteArray(R"({"type":"heading","level":2,"text":"H","marks":[]})"));
    const auto list = encoded(ArticleBlock(
        ArticleBlock::ListItem{false,
                               1,
                               4,
                               QStringLiteral("i"),
                               {ArticleMark{0, 1, ArticleMark::Kind::link, QStringLiteral("https://l")}}}));
    EXPECT_EQ(list, QByteArray(R"({"type":"list_item","ordered":false,"depth":1,"ordinal":4,"text":"i",)"
                               R"("marks":[{"start":0,"end":1,"kind":"link","href":"https://l"}]})"));
    // Round trip of a whole article.
    const auto article = decode<ReadyArticle>(kArticle);
    JsonObjectWriter w;
    article.encode(w);
    EXPECT_EQ(json::decode<ReadyArticle>(w.toJson(), &ReadyArticle::decode), article);
    EXPECT_FALSE(w.toJson().contains("\"title\""));
    JsonObjectWriter empty;
    ArticleByline{}.encode(empty);
    EXPECT_EQ(empty.toJson(), QByteArray("{}"));
}

TEST(ArticleBlockTest, WordCounts) {
    const struct {
        const char* text;
        qint64 words;
    } cases[] = {
        {"Hello, world!", 2},
        {"", 0},
        {"   ...  ", 0},
        {"one two  three", 3},
        {"Grüße aus Köln", 3},
        {"Привет, мир", 2},
        {"don't stop", 2},
        {"3.5 million people", 3},
        {"Hello 世界", 2},
        {"مرحبا بالعالم", 2},
        {"English, Ελληνικά and עברית!", 4},
    };
    for (const auto& c : cases) {
        const ArticleBlock block(ArticleBlock::Paragraph{QString::fromUtf8(c.text), {}});
        EXPECT_EQ(block.wordCount(), c.words) << c.text;
    }
    // Text without spaces is split by the dictionaries, not counted as one word.
    EXPECT_GT(countWords(QStringLiteral("我喜欢读书和旅行")), 1);
    EXPECT_EQ(ArticleBlock(ArticleBlock::Image{QStringLiteral("u"), QStringLiteral("two words"), {}, {}, {}})
                  .wordCount(),
              0);
    EXPECT_EQ(ArticleBlock(ArticleBlock::Code{QStringLiteral("let x")}).text(), QStringLiteral("let x"));
    EXPECT_EQ(ArticleBlock(ArticleBlock::Image{QStringLiteral("u"), {}, {}, {}, {}}).text(), std::nullopt);
}

TEST(ArticleRecordsTest, DatesAndReadingState) {
    const auto byline = decode<ArticleByline>(R"({"publishedAt":1000})");
    EXPECT_EQ(byline.publishedDate(), Instant::fromSecondsSince1970(1));
    EXPECT_EQ(decode<ArticleByline>("{}").publishedDate(), std::nullopt);
    const auto a = decode<ArticleReadingState>(R"({"positionBlock":1,"furthestBlock":4,"lastReadAt":5})");
    const auto b = decode<ArticleReadingState>(
        R"({"positionBlock":1,"furthestBlock":4,"lastReadAt":5,"finishedAt":2500})");
    EXPECT_NE(a, b);
    EXPECT_EQ(b.finishedDate(), Instant::fromSecondsSince1970(2.5));
    EXPECT_TRUE(fails<ArticleReadingState>(R"({"positionBlock":1,"lastReadAt":5})"));
    EXPECT_TRUE(fails<ArticleReadingState>(R"({"positionBlock":1.5,"furthestBlock":4,"lastReadAt":5})"));
}

} // namespace
} // namespace vesk
