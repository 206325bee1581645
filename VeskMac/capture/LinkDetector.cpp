#include "VeskMac/capture/LinkDetector.h"

#include "VeskMac/capture/DropItem.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <iterator>

namespace vesk {
namespace {

bool isBoundary(QChar c) {
    return c.isSpace() || c == u'<' || c == u'>' || c == u'"' || c == u'`' || c == u'\u201C' ||
           c == u'\u201D' || c == u'\u00AB' || c == u'\u00BB';
}

bool isLeadingPunctuation(QChar c) {
    return c == u'(' || c == u'[' || c == u'{' || c == u'\'' || c == u'\u2018' || c == u'*' || c == u'_';
}

// Sentence punctuation at the end, and closing brackets that have no opening one inside.
// The brackets are counted once and the counts kept as the end moves in, so a long run of
// them costs one pass.
QStringView trimTrailing(QStringView token) {
    static constexpr char16_t opening[] = {u'(', u'[', u'{'};
    static constexpr char16_t closing[] = {u')', u']', u'}'};
    qsizetype opened[3] = {};
    qsizetype closed[3] = {};
    for (const QChar c : token) {
        for (int kind = 0; kind < 3; ++kind) {
            opened[kind] += c == opening[kind];
            closed[kind] += c == closing[kind];
        }
    }
    while (!token.isEmpty()) {
        const QChar last = token.back();
        if (QStringView(u".,;:!?'*_\u2019\u2026").contains(last)) {
            token.chop(1);
            continue;
        }
        const char16_t* const close = std::find(std::begin(closing), std::end(closing), last.unicode());
        const auto kind = close - std::begin(closing);
        if (close != std::end(closing) && opened[kind] < closed[kind]) {
            --closed[kind];
            token.chop(1);
            continue;
        }
        break;
    }
    return token;
}

bool isCommonTopLevelDomain(const QString& tld) {
    static const QSet<QString> known{
        QStringLiteral("com"),    QStringLiteral("org"),    QStringLiteral("net"),   QStringLiteral("edu"),
        QStringLiteral("gov"),    QStringLiteral("mil"),    QStringLiteral("int"),   QStringLiteral("info"),
        QStringLiteral("biz"),    QStringLiteral("name"),   QStringLiteral("pro"),   QStringLiteral("app"),
        QStringLiteral("dev"),    QStringLiteral("page"),   QStringLiteral("blog"),  QStringLiteral("shop"),
        QStringLiteral("store"),  QStringLiteral("online"), QStringLiteral("site"),  QStringLiteral("tech"),
        QStringLiteral("news"),   QStringLiteral("media"),  QStringLiteral("xyz"),   QStringLiteral("top"),
        QStringLiteral("club"),   QStringLiteral("design"), QStringLiteral("art"),   QStringLiteral("link"),
        QStringLiteral("live"),   QStringLiteral("world"),  QStringLiteral("today"), QStringLiteral("cloud"),
        QStringLiteral("museum"), QStringLiteral("travel"), QStringLiteral("email"), QStringLiteral("social"),
    };
    // Every two-letter country code reads as a domain, as the system detector reads them.
    if (tld.size() == 2)
        return true;
    return known.contains(tld);
}

// "www.x.com", "x.co.uk/path?q": a host of two or more labels with a top-level domain.
bool looksLikeHost(const QString& host, bool hasWwwPrefix) {
    static const QRegularExpression label(QStringLiteral(R"(^[\p{L}\p{N}](?:[\p{L}\p{N}-]*[\p{L}\p{N}])?$)"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    const QStringList labels = host.split(QLatin1Char('.'));
    if (labels.size() < 2)
        return false;
    for (const QString& part : labels) {
        if (!label.match(part).hasMatch())
            return false;
    }
    const QString tld = labels.last().toLower();
    for (QChar c : tld) {
        if (!c.isLetter())
            return false;
    }
    if (tld.size() < 2)
        return false;
    return hasWwwPrefix || isCommonTopLevelDomain(tld);
}

// Text as a URL: ASCII text as written; other text through IDNA and percent-encoding.
std::optional<Url> makeUrl(const QString& text) {
    if (std::optional<Url> url = Url::parse(text))
        return url;
    const QUrl tolerant(text, QUrl::TolerantMode);
    if (!tolerant.isValid())
        return std::nullopt;
    return Url::parse(QString::fromLatin1(tolerant.toEncoded()));
}

// A match of the token, web or not; none when the token is no link at all.
struct Match {
    bool isWeb = false;
    std::optional<Url> url;
};

std::optional<Match> match(QStringView raw) {
    while (!raw.isEmpty() && isLeadingPunctuation(raw.front()))
        raw = raw.mid(1);
    QStringView token = trimTrailing(raw);
    if (token.isEmpty())
        return std::nullopt;

    const qsizetype schemeEnd = token.indexOf(u"://");
    if (schemeEnd > 0) {
        // The scheme is the run of scheme characters just before "://" ("see:https://x").
        qsizetype start = schemeEnd;
        while (start > 0 && (token[start - 1].isLetterOrNumber() || token[start - 1] == u'+' ||
                             token[start - 1] == u'-' || token[start - 1] == u'.'))
            --start;
        while (start < schemeEnd && !token[start].isLetter())
            ++start;
        if (start == schemeEnd)
            return std::nullopt;
        const QString scheme = token.mid(start, schemeEnd - start).toString().toLower();
        const QStringView rest = token.mid(schemeEnd + 3);
        if (rest.isEmpty())
            return std::nullopt;
        if (scheme != u"http" && scheme != u"https")
            return Match{false, std::nullopt};
        std::optional<Url> url = makeUrl(token.mid(start).toString());
        return Match{url && isWebURL(*url), url};
    }
    const QString lower = token.toString().toLower();
    if (lower.startsWith(u"mailto:") || lower.startsWith(u"tel:") || lower.startsWith(u"sms:"))
        return Match{false, std::nullopt};

    const qsizetype hostEnd = [&] {
        qsizetype end = token.size();
        for (QChar c : {u'/', u'?', u'#'}) {
            const qsizetype at = token.indexOf(c);
            if (at >= 0 && at < end)
                end = at;
        }
        return end;
    }();
    QStringView authority = token.left(hostEnd);
    // A mail address ("a@b.com") is no web link.
    if (authority.contains(u'@'))
        return Match{false, std::nullopt};
    QStringView host = authority;
    const qsizetype colon = authority.indexOf(u':');
    if (colon >= 0) {
        const QStringView port = authority.mid(colon + 1);
        if (port.isEmpty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](QChar c) { return c.isDigit(); }))
            return std::nullopt;
        host = authority.left(colon);
    }
    const bool www = host.startsWith(u"www.", Qt::CaseInsensitive);
    if (!looksLikeHost(host.toString(), www))
        return std::nullopt;
    std::optional<Url> url = makeUrl(QStringLiteral("http://") + token.toString());
    return Match{url && isWebURL(*url), url};
}

} // namespace

std::optional<Url> LinkDetector::firstWebLink(const QString& text) const {
    const QStringView view(text);
    qsizetype i = 0;
    while (i < view.size()) {
        while (i < view.size() && isBoundary(view[i]))
            ++i;
        const qsizetype start = i;
        while (i < view.size() && !isBoundary(view[i]))
            ++i;
        if (i == start)
            continue;
        const std::optional<Match> found = match(view.mid(start, i - start));
        if (found && found->isWeb)
            return found->url;
    }
    return std::nullopt;
}

} // namespace vesk
