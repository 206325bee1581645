/*
 * Turns a URL into a typed target, or into nothing when no rule accepts it. target() limits the
 * link's size, then chooses by scheme: the grammar's own scheme goes to a table of host rows,
 * while http and https links on the grammar's site lose their path prefix and go to the web rules.
 * Web links under "app" are rebuilt as custom-scheme links and sent through the table, so both
 * forms share those rules. Ids and tokens keep their case; keywords are matched in lower case.
 */
#include "VeskConstants/RemmetDeepLink.h"

#include "VeskConstants/LinkPaths.h"
#include "VeskConstants/VeskConstants.h"

#include "platform/foundation/Text.h"

#include <QStringList>

#include <functional>

namespace vesk {
namespace {

using Items = QList<UrlQueryItem>;

// Links longer than this, or with more query items, are not ours: the program's own links
// are a few hundred characters with at most a handful of items.
constexpr qsizetype kMaxLinkLength = 4096;
constexpr qsizetype kMaxQueryItems = 64;

// This Unicode category covers NUL, tab, line breaks, DEL and U+0080 to U+009F. One such character
// in a segment, for example from "%0A", rejects the whole link.
bool hasControlCharacter(const QString& text) {
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// Path segments decoded one at a time, empty ones dropped: an encoded "/" stays inside
// its segment, so an id built with VeskConstants::deepLinkURL comes back whole. Nothing when a
// segment is not valid percent-encoded UTF-8 or decodes to a control character.
std::optional<QStringList> decodedSegments(const QString& encodedPath) {
    QStringList result;
    // Splitting comes before decoding: "/list/a%2Fb" gives "list" and "a/b", where decoding first
    // would give three segments. Doubled and trailing slashes add no segments.
    for (const auto& encoded : encodedPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        auto decoded = url::percentDecode(encoded);
        if (!decoded || hasControlCharacter(*decoded))
            return std::nullopt;
        if (!decoded->isEmpty())
            result.append(*std::move(decoded));
    }
    return result;
}

// Only the text is lowercased, so the keyword must be given in lower case or it can't match.
bool isKeyword(const QString& text, QLatin1StringView keyword) {
    return text::lowercased(text) == keyword;
}

// The first item of that name decides alone; blank or valueless gives nothing.
std::optional<QString> queryValue(const Items& items, QLatin1StringView name) {
    for (const auto& item : items) {
        if (item.name != name)
            continue;
        if (!item.value)
            return std::nullopt;
        // Surrounding space is dropped, so " cat " gives "cat". An empty first item gives nothing
        // even when a later item of the same name has a value.
        QString value = text::trimmed(*item.value);
        if (value.isEmpty())
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

// Without a category this is a text search, and the query may be absent. With one the rule is
// strict: a single category item, with a known value, and no "q" item, not even a blank one.
std::optional<DeepLinkTarget> searchRule(const Items& items) {
    // The pointers refer into the caller's list, which stays unchanged for the whole call.
    QList<const UrlQueryItem*> categories;
    bool hasQ = false;
    for (const auto& item : items) {
        if (item.name == u"category")
            categories.append(&item);
        else if (item.name == u"q")
            hasQ = true;
    }
    if (categories.isEmpty())
        return DeepLinkTarget::searchVesks(queryValue(items, QLatin1StringView("q")));
    // A link with "category=x&q=y" gives nothing, as does one with two categories. front() can be
    // used here because the empty list has already returned.
    if (categories.size() > 1 || hasQ || !categories.front()->value)
        return std::nullopt;
    const auto category = fromRawValue<VeskSearchCategory>(*categories.front()->value);
    if (!category)
        return std::nullopt;
    return DeepLinkTarget::searchCategory(*category);
}

// Expects what follows "link": the word "instagram" and a token of exactly 64 characters from 0-9
// and a-f. Upper-case hex is refused, and extra components make the size test fail.
std::optional<DeepLinkTarget> instagramRule(const QStringList& components) {
    if (components.size() != 2 || !isKeyword(components[0], QLatin1StringView("instagram")))
        return std::nullopt;
    const QString& token = components[1];
    const QByteArray bytes = token.toUtf8();
    if (bytes.size() != 64)
        return std::nullopt;
    for (const char c : bytes) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    }
    return DeepLinkTarget::linkInstagram(token);
}

// One custom-scheme row: the host it applies to, what it makes of the components and query,
// and whether it ends the parse when it gives nothing.
struct CustomRow {
    // Compared with a lowercased host, so it must be written in lower case.
    QLatin1StringView host;
    std::function<std::optional<DeepLinkTarget>(const QStringList&, const Items&)> apply;
    // When false, a row that gives nothing lets later rows, and then the general fallback, have a
    // try.
    bool endsParse;
};

// Looks at the first component only; later ones are ignored, so "siri/more" matches "siri".
std::function<std::optional<DeepLinkTarget>(const QStringList&, const Items&)>
firstComponentIs(QLatin1StringView keyword, std::function<DeepLinkTarget(const Items&)> make) {
    // The keyword is captured as a view and must outlive the returned function, which holds for
    // the string literals passed in customRows().
    return [keyword, make = std::move(make)](const QStringList& c,
                                             const Items& items) -> std::optional<DeepLinkTarget> {
        if (!c.isEmpty() && isKeyword(c[0], keyword))
            return make(items);
        return std::nullopt;
    };
}

// Takes the first component unchanged as the id or token and ignores the rest.
std::optional<DeepLinkTarget> firstAs(const QStringList& c, DeepLinkTarget (*make)(QString)) {
    if (c.isEmpty())
        return std::nullopt;
    return make(c[0]);
}

const QList<CustomRow>& customRows() {
    using L = QLatin1StringView;
    static const QList<CustomRow> rows = {
        {L("settings"),
         firstComponentIs(L("action-button"),
                          [](const Items&) { return DeepLinkTarget::settingsActionButton(); }),
         false},
        {L("settings"),
         firstComponentIs(L("share-extension"),
                          [](const Items&) { return DeepLinkTarget::settingsShareExtension(); }),
         false},
        {L("settings"),
         firstComponentIs(L("reminders"),
                          [](const Items& items) {
                              return DeepLinkTarget::settingsReminders(
                                  queryValue(items, L("superseded_remmet_id")));
                          }),
         false},
        {L("settings"),
         firstComponentIs(L("siri"), [](const Items&) { return DeepLinkTarget::settingsSiriSpotlight(); }),
         false},
        {L("upload"),
         firstComponentIs(L("photos"),
                          [](const Items& items) {
                              return DeepLinkTarget::photoLibraryUpload(queryValue(items, L("source")));
                          }),
         false},
        {L("lists"),
         [](const QStringList&, const Items&) -> std::optional<DeepLinkTarget> {
             return DeepLinkTarget::lists();
         },
         true},
        {L("list"), [](const QStringList& c, const Items&) { return firstAs(c, &DeepLinkTarget::list); },
         false},
        {L("search"), [](const QStringList&, const Items& items) { return searchRule(items); }, true},
        {L("join-list"),
         [](const QStringList& c, const Items&) { return firstAs(c, &DeepLinkTarget::joinList); }, false},
        {L("wrapped"),
         [](const QStringList&, const Items&) -> std::optional<DeepLinkTarget> {
             return DeepLinkTarget::wrapped();
         },
         true},
        {L("link"), [](const QStringList& c, const Items&) { return instagramRule(c); }, true},
        {L("remmet"), [](const QStringList& c, const Items&) { return firstAs(c, &DeepLinkTarget::remmet); },
         true},
        {L("screenshot"),
         [](const QStringList& c, const Items&) { return firstAs(c, &DeepLinkTarget::remmet); }, true},
    };
    return rows;
}

std::optional<DeepLinkTarget> customSchemeTarget(const Url& url) {
    const auto rawHost = url.host();
    const std::optional<QString> host = rawHost ? std::optional(text::lowercased(*rawHost)) : std::nullopt;
    const auto segments = decodedSegments(url.percentEncodedPath());
    if (!segments)
        return std::nullopt;
    const QStringList& components = *segments;
    // A URL with no query is treated like one with an empty query.
    const Items items = url.queryItems().value_or(Items{});

    if (host) {
        for (const auto& row : customRows()) {
            if (*host != row.host)
                continue;
            // A match returns before endsParse is looked at; the flag matters only when the row
            // gives nothing.
            if (auto target = row.apply(components, items))
                return target;
            if (row.endsParse)
                return std::nullopt;
        }
    }
    // A host that no row ended (or none at all): "remmet" or "screenshot" as the first component.
    if (components.size() >= 2 && (isKeyword(components[0], QLatin1StringView("remmet")) ||
                                   isKeyword(components[0], QLatin1StringView("screenshot"))))
        return DeepLinkTarget::remmet(components[1]);
    return std::nullopt;
}

// Web row 1: SCHEME://HOST/<rest>?<query>, then the custom rules.
std::optional<DeepLinkTarget> rebuiltAppLink(const QStringList& segments, const Url& url,
                                             const RemmetDeepLink::Grammar& grammar) {
    UrlComponents components;
    components.setScheme(grammar.scheme).setHost(segments[1]);
    if (segments.size() >= 3)
        components.setPathSegments(segments.mid(2));
    if (const auto items = url.queryItems(); items && !items->isEmpty())
        components.setQueryItems(*items);
    const auto rebuilt = components.url();
    if (!rebuilt)
        return std::nullopt;
    return customSchemeTarget(*rebuilt);
}

std::optional<DeepLinkTarget> webTarget(const Url& url, const RemmetDeepLink::Grammar& grammar) {
    // The prefix is taken off the encoded path and each segment decoded after, for the same
    // reason as in decodedSegments.
    const auto canonical =
        LinkPaths::canonicalUniversalLinkPath(url.percentEncodedPath(), grammar.pathPrefix);
    if (!canonical)
        return std::nullopt;
    const auto decoded = decodedSegments(*canonical);
    if (!decoded || decoded->size() < 2)
        return std::nullopt;
    const QStringList& segments = *decoded;

    // The lowercased copies serve only for comparing. Ids and tokens are taken from segments,
    // where their case is kept.
    const QString first = text::lowercased(segments[0]);
    const QString second = text::lowercased(segments[1]);
    const Items items = url.queryItems().value_or(Items{});

    if (first == u"app")
        return rebuiltAppLink(segments, url, grammar);
    // Exactly three segments, so that two are left for instagramRule() once "link" is removed.
    if (first == u"link")
        return segments.size() == 3 ? instagramRule(segments.mid(1)) : std::nullopt;
    if (first == u"settings") {
        if (second == u"action-button")
            return DeepLinkTarget::settingsActionButton();
        if (second == u"reminders")
            return DeepLinkTarget::settingsReminders(
                queryValue(items, QLatin1StringView("superseded_remmet_id")));
        if (second == u"siri")
            return DeepLinkTarget::settingsSiriSpotlight();
        return std::nullopt;
    }
    // Recognised only in web links; customRows() has no row for it.
    if (first == u"__setup")
        return second == u"share-extension" ? std::optional(DeepLinkTarget::shareExtensionSetupComplete())
                                            : std::nullopt;
    if (first == u"upload")
        return second == u"photos" ? std::optional(DeepLinkTarget::photoLibraryUpload(
                                         queryValue(items, QLatin1StringView("source"))))
                                   : std::nullopt;
    if (first == u"s")
        return DeepLinkTarget::share(segments[1]);
    // "list" differs between the two forms: here it carries a token for joining, while the
    // custom-scheme host "list" carries an id. The web form for an id is "l", below.
    if (first == u"join-list" || first == u"list")
        return DeepLinkTarget::joinList(segments[1]);
    if (first == u"m")
        return DeepLinkTarget::remmet(segments[1]);
    if (first == u"l")
        return DeepLinkTarget::list(segments[1]);
    return std::nullopt;
}

} // namespace

// Reads the build's settings on each call. The overload that takes a grammar applies the same
// rules to explicit values.
RemmetDeepLink::Grammar RemmetDeepLink::Grammar::current() {
    return {VeskConstants::deepLinkScheme(), VeskConstants::universalLinkHost(),
            VeskConstants::universalLinkPathPrefix()};
}

std::optional<DeepLinkTarget> RemmetDeepLink::target(const Url& url) {
    return target(url, Grammar::current());
}

std::optional<DeepLinkTarget> RemmetDeepLink::target(const Url& url, const Grammar& grammar) {
    // Both limits are inclusive: 4096 characters and 64 query items still pass. They are tested
    // before any path decoding or rule runs.
    if (url.toString().size() > kMaxLinkLength)
        return std::nullopt;
    if (const auto items = url.queryItems(); items && items->size() > kMaxQueryItems)
        return std::nullopt;
    const QString scheme = url.scheme();
    // The scheme is compared as it stands, and the emptiness test keeps a URL without a scheme
    // from matching a grammar whose scheme is empty.
    if (!scheme.isEmpty() && scheme == grammar.scheme)
        return customSchemeTarget(url);
    const QString lowerScheme = text::lowercased(scheme);
    if (lowerScheme != u"https" && lowerScheme != u"http")
        return std::nullopt;
    const auto host = url.host();
    // Only the URL's host is lowercased, so grammar.site must be in lower case. The whole host has
    // to match; a subdomain of the site does not.
    if (!host || text::lowercased(*host) != grammar.site)
        return std::nullopt;
    return webTarget(url, grammar);
}

std::optional<QString> RemmetDeepLink::screenshotId(const Url& url) {
    const auto found = target(url);
    if (!found || found->kind() != DeepLinkTarget::Case::remmet)
        return std::nullopt;
    return found->text();
}

} // namespace vesk
