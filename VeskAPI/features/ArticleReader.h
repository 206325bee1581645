/*
 * Models an article prepared for reading as plain value types that decode from JSON objects and,
 * apart from the body state and the reading progress, encode back. ArticleBodyState comes first in
 * the flow: its case tells whether there is an article at all, and a ready one carries a list of
 * ArticleBlock values, each holding one of seven shapes. Inline styling is kept beside a block's
 * text as numeric ranges. Equality is memberwise throughout, so a field added to one of these
 * types takes part in comparison without further work.
 */
#pragma once
// The article reader's records: whether a reader body exists, the extracted article with its
// byline, blocks and inline marks, and the user's reading progress.

#include "platform/foundation/Instant.h"
#include "platform/foundation/RawValue.h"
#include "platform/foundation/Url.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace vesk {

class JsonObjectReader;
class JsonObjectWriter;
class JsonValueReader;

// The lookup from text returns an optional, so its caller decides what an unlisted string means;
// ArticleBodyState::decode answers with fetchFailed.
enum class ArticleUnavailableReason { tooShort, blocked, loginRequired, notHtml, fetchFailed, notWebPage };
QString rawValue(ArticleUnavailableReason reason);
template <>
std::optional<ArticleUnavailableReason> fromRawValue<ArticleUnavailableReason>(const QString& raw);

struct ArticleByline {
    std::optional<QString> author;
    std::optional<QString> publication;
    std::optional<double> publishedAt; // milliseconds since 1970

    // Derived from publishedAt on each call instead of stored, so the two cannot drift apart. A
    // publishedAt of 1000 is one second after the epoch.
    std::optional<Instant> publishedDate() const;
    static ArticleByline decode(const JsonObjectReader& reader);
    void encode(JsonObjectWriter& writer) const;
    friend bool operator==(const ArticleByline&, const ArticleByline&) = default;
};

// Holds bounds but no text of its own, so a block's text and marks must be changed together, or
// the bounds point at other characters.
struct ArticleMark {
    enum class Kind { bold, italic, code, link };
    qint64 start = 0;
    qint64 end = 0;
    Kind kind = Kind::bold;
    // Nothing in the type ties this to Kind::link, so check for presence even when kind is link.
    std::optional<QString> href;

    static ArticleMark decode(const JsonObjectReader& reader);
    void encode(JsonObjectWriter& writer) const;
    friend bool operator==(const ArticleMark&, const ArticleMark&) = default;
};
QString rawValue(ArticleMark::Kind kind);
template <> std::optional<ArticleMark::Kind> fromRawValue<ArticleMark::Kind>(const QString& raw);

class ArticleBlock {
public:
    struct Heading {
        qint64 level = 0;
        QString text;
        QList<ArticleMark> marks;
        friend bool operator==(const Heading&, const Heading&) = default;
    };
    struct Paragraph {
        QString text;
        QList<ArticleMark> marks;
        friend bool operator==(const Paragraph&, const Paragraph&) = default;
    };
    struct Quote {
        QString text;
        QList<ArticleMark> marks;
        friend bool operator==(const Quote&, const Quote&) = default;
    };
    // A list is a run of such blocks: nesting is carried by depth and not by containment, so the
    // order of the blocks has to be kept.
    struct ListItem {
        bool ordered = false;
        qint64 depth = 0;
        qint64 ordinal = 0;
        QString text;
        QList<ArticleMark> marks;
        friend bool operator==(const ListItem&, const ListItem&) = default;
    };
    struct Code {
        QString text;
        friend bool operator==(const Code&, const Code&) = default;
    };
    // Width and height are optional separately; layout code has to cope with one of them missing.
    struct Image {
        QString url;
        std::optional<QString> caption;
        std::optional<QString> alt;
        std::optional<double> width;
        std::optional<double> height;
        friend bool operator==(const Image&, const Image&) = default;
    };
    // Holds no data but still needs its own equality: the variant compares alternatives with ==,
    // and without it comparing blocks would not compile.
    struct Divider {
        friend bool operator==(const Divider&, const Divider&) = default;
    };
    using Value = std::variant<Heading, Paragraph, Quote, ListItem, Code, Image, Divider>;

    // Not explicit, so a Value converts to a block without a cast. With no argument the block is a
    // divider, the same fallback decode uses.
    ArticleBlock(Value value = Divider{}) : m_value(std::move(value)) {}
    const Value& value() const { return m_value; }

    // The text of a heading, paragraph, quote, list item or code block.
    std::optional<QString> text() const;
    // Unicode words of text() (not tailored to a locale); 0 for images and dividers.
    qint64 wordCount() const;

    // Unknown block types become dividers.
    static ArticleBlock decode(const JsonObjectReader& reader);
    // A block that decode turned into a divider has lost its original type, which cannot be
    // restored here.
    void encode(JsonObjectWriter& writer) const;
    friend bool operator==(const ArticleBlock&, const ArticleBlock&) = default;

private:
    Value m_value;
};

// Words of text by Unicode word boundaries; runs of blanks or punctuation are no words.
qint64 countWords(const QString& text);

// wordCount and readingMinutes are stored beside the blocks, not computed from them; changing
// blocks leaves both as they were.
struct ReadyArticle {
    QString sourceUrl;
    std::optional<QString> title;
    ArticleByline byline;
    std::optional<QString> leadImageUrl;
    QList<ArticleBlock> blocks;
    qint64 wordCount = 0;
    qint64 readingMinutes = 0;
    bool isCutShort = false;
    double extractedAt = 0;

    // Parses the kept text on each call, so an article whose address does not parse still exists
    // and just this accessor is empty.
    std::optional<Url> sourceURL() const { return Url::parse(sourceUrl); }
    static ReadyArticle decode(const JsonObjectReader& reader);
    void encode(JsonObjectWriter& writer) const;
    friend bool operator==(const ReadyArticle&, const ReadyArticle&) = default;
};

// The constructor is private, so new states come from the static functions. The three inline ones
// leave reason and article empty; callers check kind() and the optional before using either.
class ArticleBodyState {
public:
    enum class Case { unavailable, ready, notEligible, notRequested, preparing };

    static ArticleBodyState unavailable(ArticleUnavailableReason reason);
    static ArticleBodyState ready(ReadyArticle article);
    static ArticleBodyState notEligible() { return ArticleBodyState(Case::notEligible); }
    static ArticleBodyState notRequested() { return ArticleBodyState(Case::notRequested); }
    static ArticleBodyState preparing() { return ArticleBodyState(Case::preparing); }

    Case kind() const { return m_case; }
    std::optional<ArticleUnavailableReason> reason() const { return m_reason; }
    const std::optional<ReadyArticle>& readyArticle() const { return m_article; }
    QString description() const;

    // A missing or unknown reason is fetchFailed; an unknown status fails.
    static ArticleBodyState decode(const JsonObjectReader& reader);
    friend bool operator==(const ArticleBodyState&, const ArticleBodyState&) = default;

private:
    explicit ArticleBodyState(Case c) : m_case(c) {}
    Case m_case;
    std::optional<ArticleUnavailableReason> m_reason;
    std::optional<ReadyArticle> m_article;
};

// Has a decode but no encode, unlike the article. No separate flag marks completion; an empty
// finishedAt has to stand for it.
struct ArticleReadingState {
    qint64 positionBlock = 0;
    qint64 furthestBlock = 0;
    double lastReadAt = 0;
    std::optional<double> finishedAt; // milliseconds since 1970

    std::optional<Instant> finishedDate() const;
    static ArticleReadingState decode(const JsonObjectReader& reader);
    friend bool operator==(const ArticleReadingState&, const ArticleReadingState&) = default;
};

} // namespace vesk
