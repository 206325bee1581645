/*
 * Reads an extracted article and its reading progress from JSON, writes the article back, and
 * counts the words in its blocks. ArticleBodyState::decode looks at the status and, for a ready
 * article, hands over to ReadyArticle::decode, which in turn decodes the byline, the blocks and
 * their marks. A block is a variant, so text and encode work by visiting whichever kind it holds.
 * Tolerance differs by level: an unknown block type or unavailable reason gets a fallback, while
 * an unknown status throws. Publication and finish times stay plain millisecond numbers until a
 * caller asks for an Instant.
 */
#include "VeskAPI/features/ArticleReader.h"

#include "VeskAPI/models/ModelJson.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/RawValue.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>

namespace vesk {

namespace {

// Looked up by enum value, so the order must follow ArticleMark::Kind; swapping two entries would
// exchange their meaning in both reading and writing.
constexpr std::array<QStringView, 4> kMarkKinds{u"bold", u"italic", u"code", u"link"};

// A block without a marks field gets an empty list, so plain text does not need to send one.
QList<ArticleMark> marksOf(const JsonObjectReader& r) {
    return r.defaulted("marks", json::listOf(&ArticleMark::decode), QList<ArticleMark>{});
}

Instant fromMilliseconds(double ms) {
    return Instant::fromMilliseconds(ms);
}

} // namespace

QString rawValue(ArticleUnavailableReason reason) {
    switch (reason) {
    case ArticleUnavailableReason::tooShort:
        return QStringLiteral("too_short");
    case ArticleUnavailableReason::blocked:
        return QStringLiteral("blocked");
    case ArticleUnavailableReason::loginRequired:
        return QStringLiteral("login_required");
    case ArticleUnavailableReason::notHtml:
        return QStringLiteral("not_html");
    case ArticleUnavailableReason::fetchFailed:
        return QStringLiteral("fetch_failed");
    case ArticleUnavailableReason::notWebPage:
        return QStringLiteral("not_web_page");
    }
    return {};
}

template <>
std::optional<ArticleUnavailableReason> fromRawValue<ArticleUnavailableReason>(const QString& raw) {
    // Walks the enum by number, which needs values that run from 0 without gaps and notWebPage as
    // the last one. A reason added after it would not be read back.
    for (int i = 0; i <= int(ArticleUnavailableReason::notWebPage); ++i) {
        if (rawValue(ArticleUnavailableReason(i)) == raw)
            return ArticleUnavailableReason(i);
    }
    return std::nullopt;
}

QString rawValue(ArticleMark::Kind kind) {
    return rawFromTable(kMarkKinds, kind);
}

template <> std::optional<ArticleMark::Kind> fromRawValue<ArticleMark::Kind>(const QString& raw) {
    return enumFromTable<ArticleMark::Kind>(kMarkKinds, raw);
}

// The field keeps the number as received, so encode writes back the same value; the conversion is
// done here on each call.
std::optional<Instant> ArticleByline::publishedDate() const {
    return publishedAt ? std::optional(fromMilliseconds(*publishedAt)) : std::nullopt;
}

ArticleByline ArticleByline::decode(const JsonObjectReader& r) {
    return ArticleByline{r.optional<QString>("author"), r.optional<QString>("publication"),
                         r.optional<double>("publishedAt")};
}

void ArticleByline::encode(JsonObjectWriter& w) const {
    w.field("author", author).field("publication", publication).field("publishedAt", publishedAt);
}

ArticleMark ArticleMark::decode(const JsonObjectReader& r) {
    ArticleMark m;
    m.start = r.required<qint64>("start");
    m.end = r.required<qint64>("end");
    m.kind = r.required("kind", models::strictEnum<Kind>(QLatin1StringView("ArticleMark.Kind")));
    // Optional for every kind, link included, so code that follows a link mark has to cope with an
    // absent href.
    m.href = r.optional<QString>("href");
    return m;
}

void ArticleMark::encode(JsonObjectWriter& w) const {
    w.field("start", start).field("end", end).field("kind", rawValue(kind)).field("href", href);
}

std::optional<QString> ArticleBlock::text() const {
    return std::visit(
        [](const auto& b) -> std::optional<QString> {
            using B = std::decay_t<decltype(b)>;
            // A new block kind must either have a text member or be named here; otherwise this
            // visitor does not compile.
            if constexpr (std::is_same_v<B, Image> || std::is_same_v<B, Divider>)
                return std::nullopt;
            else
                return b.text;
        },
        m_value);
}

qint64 ArticleBlock::wordCount() const {
    const auto t = text();
    return t ? countWords(*t) : 0;
}

// Counts the segments between word boundaries that hold letters, digits or ideographs, and skips
// spaces and punctuation. "Hello, world 42" splits into Hello, the comma, a space, world, a space
// and 42, which gives 3. If ICU cannot supply an iterator the result is 0, the same as for empty
// text.
qint64 countWords(const QString& text) {
    if (text.isEmpty())
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    // The root locale: Unicode word boundaries (with the dictionaries for scripts written
    // without spaces), not tailored to the user's language.
    std::unique_ptr<icu::BreakIterator> words(
        icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !words)
        return 0;
    // The iterator reads from this string instead of keeping its own copy of the characters, so
    // the string must stay alive and unchanged until the loop ends. The length counts UTF-16
    // units, as QString does.
    const icu::UnicodeString unicode(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    words->setText(unicode);
    qint64 count = 0;
    words->first();
    // next() returns the end of a segment, and getRuleStatus describes the segment that ends
    // there, so each pass judges the piece just crossed.
    for (int32_t end = words->next(); end != icu::BreakIterator::DONE; end = words->next()) {
        if (words->getRuleStatus() != UBRK_WORD_NONE)
            ++count;
    }
    return count;
}

// The type is read first because it settles which fields the object must have. The type strings
// here and in encode have to match, or a written block would come back as a divider.
ArticleBlock ArticleBlock::decode(const JsonObjectReader& r) {
    const QString type = r.required<QString>("type");
    if (type == u"heading") {
        Heading h;
        h.level = r.required<qint64>("level");
        h.text = r.required<QString>("text");
        h.marks = marksOf(r);
        return ArticleBlock(std::move(h));
    }
    if (type == u"paragraph") {
        const QString text = r.required<QString>("text");
        return ArticleBlock(Paragraph{text, marksOf(r)});
    }
    if (type == u"quote") {
        const QString text = r.required<QString>("text");
        return ArticleBlock(Quote{text, marksOf(r)});
    }
    if (type == u"list_item") {
        ListItem item;
        item.ordered = r.required<bool>("ordered");
        item.depth = r.required<qint64>("depth");
        item.ordinal = r.required<qint64>("ordinal");
        item.text = r.required<QString>("text");
        item.marks = marksOf(r);
        return ArticleBlock(std::move(item));
    }
    if (type == u"code")
        return ArticleBlock(Code{r.required<QString>("text")});
    if (type == u"image") {
        Image image;
        image.url = r.required<QString>("url");
        image.caption = r.optional<QString>("caption");
        image.alt = r.optional<QString>("alt");
        image.width = r.optional<double>("width");
        image.height = r.optional<double>("height");
        return ArticleBlock(std::move(image));
    }
    // Both "divider" and any type not matched above end here, so one unfamiliar block does not
    // stop the article from loading. Its fields are dropped, and encoding it again writes a plain
    // divider.
    return ArticleBlock(Divider{});
}

void ArticleBlock::encode(JsonObjectWriter& w) const {
    // The last branch takes whatever the chain does not name, which now is Divider alone. A new
    // kind without its own branch would compile and be written as a divider.
    std::visit(
        [&w](const auto& b) {
            using B = std::decay_t<decltype(b)>;
            // Levels, depths and ordinals go out as floating-point numbers.
            if constexpr (std::is_same_v<B, Heading>) {
                w.field("type", QStringLiteral("heading"))
                    .field("level", double(b.level))
                    .field("text", b.text)
                    .field("marks", b.marks);
            } else if constexpr (std::is_same_v<B, Paragraph>) {
                w.field("type", QStringLiteral("paragraph")).field("text", b.text).field("marks", b.marks);
            } else if constexpr (std::is_same_v<B, Quote>) {
                w.field("type", QStringLiteral("quote")).field("text", b.text).field("marks", b.marks);
            } else if constexpr (std::is_same_v<B, ListItem>) {
                w.field("type", QStringLiteral("list_item"))
                    .field("ordered", b.ordered)
                    .field("depth", double(b.depth))
                    .field("ordinal", double(b.ordinal))
                    .field("text", b.text)
                    .field("marks", b.marks);
            } else if constexpr (std::is_same_v<B, Code>) {
                w.field("type", QStringLiteral("code")).field("text", b.text);
            } else if constexpr (std::is_same_v<B, Image>) {
                w.field("type", QStringLiteral("image"))
                    .field("url", b.url)
                    .field("caption", b.caption)
                    .field("alt", b.alt)
                    .field("width", b.width)
                    .field("height", b.height);
            } else {
                w.field("type", QStringLiteral("divider"));
            }
        },
        m_value);
}

ReadyArticle ReadyArticle::decode(const JsonObjectReader& r) {
    ReadyArticle a;
    a.sourceUrl = r.required<QString>("sourceUrl");
    a.title = r.optional<QString>("title");
    a.byline = r.required("byline", &ArticleByline::decode);
    a.leadImageUrl = r.optional<QString>("leadImageUrl");
    a.blocks = r.required("blocks", json::listOf(&ArticleBlock::decode));
    // Both numbers come from the JSON and are not recomputed from the blocks, so wordCount can
    // differ from the sum of ArticleBlock::wordCount.
    a.wordCount = r.required<qint64>("wordCount");
    a.readingMinutes = r.required<qint64>("readingMinutes");
    a.isCutShort = r.required<bool>("isCutShort");
    a.extractedAt = r.required<double>("extractedAt");
    return a;
}

void ReadyArticle::encode(JsonObjectWriter& w) const {
    w.field("sourceUrl", sourceUrl)
        .field("title", title)
        .field("byline", byline)
        .field("leadImageUrl", leadImageUrl)
        .field("blocks", blocks)
        .field("wordCount", wordCount)
        .field("readingMinutes", readingMinutes)
        .field("isCutShort", isCutShort)
        .field("extractedAt", extractedAt);
}

// Sets m_reason together with the case, because description() dereferences it for this case
// without a check.
ArticleBodyState ArticleBodyState::unavailable(ArticleUnavailableReason reason) {
    ArticleBodyState s(Case::unavailable);
    s.m_reason = reason;
    return s;
}

// The article is stored along with the case for the same reason: description() reads its blocks
// directly.
ArticleBodyState ArticleBodyState::ready(ReadyArticle article) {
    ArticleBodyState s(Case::ready);
    s.m_article = std::move(article);
    return s;
}

QString ArticleBodyState::description() const {
    switch (m_case) {
    case Case::unavailable:
        return QStringLiteral("ArticleBodyState.unavailable(") + rawValue(*m_reason) + u')';
    case Case::ready:
        // Gives the number of blocks and not their content, which keeps the text short for a long
        // article.
        return QStringLiteral("ArticleBodyState.ready(blocks: ") + QString::number(m_article->blocks.size()) +
               u')';
    case Case::notEligible:
        return QStringLiteral("ArticleBodyState.notEligible");
    case Case::notRequested:
        return QStringLiteral("ArticleBodyState.notRequested");
    case Case::preparing:
        return QStringLiteral("ArticleBodyState.preparing");
    }
    return {};
}

ArticleBodyState ArticleBodyState::decode(const JsonObjectReader& r) {
    const QString status = r.required<QString>("status");
    if (status == u"not_eligible")
        return notEligible();
    if (status == u"not_requested")
        return notRequested();
    if (status == u"preparing")
        return preparing();
    if (status == u"unavailable") {
        // Read as a raw value so that the reason cannot fail the decode: one that is missing, not
        // a string or unknown becomes fetchFailed, and the state is still unavailable.
        std::optional<ArticleUnavailableReason> reason;
        const QJsonValue raw = r.value("reason");
        if (raw.isString())
            reason = fromRawValue<ArticleUnavailableReason>(raw.toString());
        return unavailable(reason.value_or(ArticleUnavailableReason::fetchFailed));
    }
    if (status == u"ready")
        return ready(r.required("article", &ReadyArticle::decode));
    // The path is extended by the status key so that the error points at the field itself and not
    // just at the object around it.
    CodingPath path = r.codingPath();
    path.append(CodingKey::key(QStringLiteral("status")));
    throw DecodingError(DecodingError::Kind::dataCorrupted, path,
                        QStringLiteral("Unknown article body status ") + status);
}

// nullopt means that no finish time was received.
std::optional<Instant> ArticleReadingState::finishedDate() const {
    return finishedAt ? std::optional(fromMilliseconds(*finishedAt)) : std::nullopt;
}

// finishedAt is the one field that may be absent. The block positions are kept as received, since
// this decoder has no article at hand to compare them with.
ArticleReadingState ArticleReadingState::decode(const JsonObjectReader& r) {
    ArticleReadingState s;
    s.positionBlock = r.required<qint64>("positionBlock");
    s.furthestBlock = r.required<qint64>("furthestBlock");
    s.lastReadAt = r.required<double>("lastReadAt");
    s.finishedAt = r.optional<double>("finishedAt");
    return s;
}

} // namespace vesk
