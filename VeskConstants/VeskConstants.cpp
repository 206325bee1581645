/*
 * Answers for the build's settings and assembles the product's links from them. Values come either
 * from compiled-in build settings or from the library's bundle resource. Link builders join
 * scheme, host and path, then hand back an optional or go through requiredUrl, which ends the
 * program when no URL could be formed. The sentinel check runs the other way: it compares the
 * lower-cased host, removes the prefix from the path and then reads the query. The app-group
 * container path is shared process state, kept in a cache behind a mutex.
 */
#include "VeskConstants/VeskConstants.h"

#include "VeskConstants/LinkPaths.h"
#include "VeskConstantsBuildSettings.h"

#include "platform/foundation/BundleInfo.h"
#include "platform/foundation/Text.h"

#include <limits>

namespace vesk {
namespace {

QString setting(const char* value) {
    return QString::fromUtf8(value);
}

// BundleInfo reads the resource once per process; the value is checked at every use, which
// stops the program at the first one when the setting is bad.
QString requiredInfoString(const QString& key) {
    const auto value = BundleInfo::named(QStringLiteral("VeskConstants")).string(key);
    if (!value || value->isEmpty())
        qFatal("Required bundle setting %s is missing or empty", qUtf8Printable(key));
    return *value;
}

Url requiredUrl(const QString& text) {
    auto url = Url::parse(text);
    if (!url)
        qFatal("Not a URL: %s", qUtf8Printable(text));
    return *std::move(url);
}

// Takes the result of an attempt already made. qFatal does not return, so the dereference after it
// always has a value.
Url requiredUrl(const std::optional<Url>& url, const char* what) {
    if (!url)
        qFatal("Could not form %s; check the deep-link scheme, host and prefix settings", what);
    return *url;
}

// A URL without a host gives an empty string, so callers test host() first to keep that case apart
// from a real match. Only the link's side is lower-cased, so the host setting must itself be
// lower-case.
QString lowercasedHost(const Url& url) {
    const auto host = url.host();
    return host ? text::lowercased(*host) : QString();
}

} // namespace

namespace VeskConstants {

QString deepLinkScheme() {
    return requiredInfoString(QStringLiteral("VESKDeepLinkScheme"));
}
QString appGroupIdentifier() {
    return requiredInfoString(QStringLiteral("VESKAppGroupIdentifier"));
}
// An empty setting would stop the program, so "/" is how a build says it has no prefix; it becomes
// empty text here, before the path helpers see it.
QString universalLinkPathPrefix() {
    const QString prefix = requiredInfoString(QStringLiteral("VESKUniversalLinkPathPrefix"));
    return prefix == QLatin1String("/") ? QString() : prefix;
}

QString universalLinkHost() {
    return setting(build::universalLinkHost);
}
QString localUniversalLinkPathPrefix() {
    return LinkPaths::localUniversalLinkPathPrefix();
}
QString appStoreAppID() {
    return setting(build::appStoreAppID);
}
QString termsOfServiceURLString() {
    return QStringLiteral("https://") + universalLinkHost() + u"/terms";
}
QString privacyPolicyURLString() {
    return QStringLiteral("https://") + universalLinkHost() + u"/privacy";
}
QString shareExtensionSetupSentinelPath() {
    return QStringLiteral("/__setup/share-extension");
}
QString shareExtensionSetupSentinelVersion() {
    return QStringLiteral("1");
}
QString shortcutShareURLString() {
    return QStringLiteral("https://") + setting(build::shortcutShareHost) + u"/shortcuts/" +
           setting(build::shortcutIdentifier);
}

const Url& connectAIGuideURL() {
    static const Url url =
        requiredUrl(QStringLiteral("https://") + universalLinkHost() +
                    u"/connect?utm_source=vesk_ios&utm_medium=app&utm_campaign=settings_connect_ai");
    return url;
}

const Url& chromeExtensionWebStoreURL() {
    static const Url url = requiredUrl(QStringLiteral("https://") + setting(build::extensionStoreHost) +
                                       u"/detail/vesk/" + setting(build::extensionStoreIdentifier));
    return url;
}

QString buildPrefixedPath(const QString& path) {
    return LinkPaths::buildPrefixedPath(path, universalLinkPathPrefix());
}

std::optional<QString> canonicalUniversalLinkPath(const QString& path) {
    return LinkPaths::canonicalUniversalLinkPath(path, universalLinkPathPrefix());
}

Preferences appGroupDefaults() {
    return Preferences::suite(appGroupIdentifier());
}

std::optional<QString> appGroupContainerURL(const FileManager& fileManager) {
    return AppGroupContainerURLCache::shared().containerURL(fileManager, appGroupIdentifier());
}

std::optional<QString> bundleVersion() {
    return BundleInfo::main().string(QStringLiteral("CFBundleVersion"));
}

std::optional<qint64> bundleBuildNumber() {
    return parseBuildNumber(bundleVersion());
}

// Digits are subtracted rather than added: "42" goes 0, -4, -42 and is negated at the end, while
// "-42" is returned as it stands. A lone sign, empty text, a space or the dot in "1.2" gives
// nothing.
std::optional<qint64> parseBuildNumber(const std::optional<QString>& version) {
    if (!version)
        return std::nullopt;
    QStringView rest(*version);
    bool negative = false;
    if (rest.startsWith(u'+') || rest.startsWith(u'-')) {
        negative = rest.front() == u'-';
        rest = rest.mid(1);
    }
    if (rest.isEmpty())
        return std::nullopt;
    // Accumulated on the negative side, which holds one more value than the positive.
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (const QChar c : rest) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        // Tests whether value * 10 - digit would fall below min without computing it, as signed
        // overflow is undefined. With value at -922337203685477580, digit 8 gives that same number
        // as the limit and passes, reaching min exactly; digit 9 gives -922337203685477579,
        // because division truncates toward zero, and is refused.
        if (value < (min + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // min has no positive counterpart: 9223372036854775808 fits only with a minus sign, and
    // negating min would overflow.
    if (value == min)
        return std::nullopt;
    return -value;
}

std::optional<Url> termsOfServiceURL() {
    return Url::parse(termsOfServiceURLString());
}
std::optional<Url> privacyPolicyURL() {
    return Url::parse(privacyPolicyURLString());
}
std::optional<Url> appStoreWriteReviewURL() {
    return Url::parse(QStringLiteral("https://") + setting(build::appStoreWebHost) + u"/app/id" +
                      appStoreAppID() + u"?action=write-review");
}

Url deepLinkURL(const QString& id) {
    return requiredUrl(Url::parse(deepLinkScheme() + u"://remmet/" + url::encodePathSegment(id)),
                       "the deep link");
}

Url appOpenURL() {
    return requiredUrl(Url::parse(deepLinkScheme() + u"://"), "the app-open link");
}

Url remindersSettingsDeepLinkURL() {
    return remindersSettingsDeepLinkURL(std::nullopt);
}

// The query item is added through components after the fixed part has parsed, so the id is never
// pasted into link text. An id of " 42 " is sent as "42"; one made of blanks leaves the link
// without a query.
Url remindersSettingsDeepLinkURL(const std::optional<QString>& supersededRemmetID) {
    const auto base =
        requiredUrl(Url::parse(deepLinkScheme() + u"://settings/reminders"), "the reminders link");
    UrlComponents components(base);
    if (supersededRemmetID) {
        const QString id = text::trimmed(*supersededRemmetID);
        if (!id.isEmpty())
            components.setQueryItems(QList<UrlQueryItem>{{QStringLiteral("superseded_remmet_id"), id}});
    }
    return requiredUrl(components.url(), "the reminders link");
}

std::optional<Url> productSiteURL(const QString& path, const QList<UrlQueryItem>& queryItems) {
    UrlComponents components;
    components.setScheme(QStringLiteral("https"))
        .setHost(universalLinkHost())
        .setPath(buildPrefixedPath(path));
    if (!queryItems.isEmpty())
        components.setQueryItems(queryItems);
    return components.url();
}

std::optional<Url> publicShareURL(const QString& id) {
    // The id is one encoded segment after the prefixed "/s/", so "a/b" or "../x" stay inside it.
    UrlComponents components;
    // Prefix and id are encoded by separate calls, so the joined text is already encoded and must
    // go in through the percent-encoded setter. The slashes of "/s/" stay separators, while the
    // one in an id "a/b" becomes "%2F".
    components.setScheme(QStringLiteral("https"))
        .setHost(universalLinkHost())
        .setPercentEncodedPath(url::encodePath(buildPrefixedPath(QStringLiteral("/s/"))) +
                               url::encodePathSegment(id));
    return components.url();
}

Url shareExtensionSetupSentinelURL() {
    return requiredUrl(productSiteURL(shareExtensionSetupSentinelPath(),
                                      {{QStringLiteral("v"), shareExtensionSetupSentinelVersion()}}),
                       "the share-extension sentinel");
}

bool isShareExtensionSetupSentinel(const Url& url) {
    if (!url.host() || lowercasedHost(url) != universalLinkHost())
        return false;
    // A path with no canonical form gives an empty optional, which compares unequal to the
    // sentinel path and is refused here.
    if (canonicalUniversalLinkPath(url.path()) != shareExtensionSetupSentinelPath())
        return false;
    const auto items = url.queryItems();
    if (!items)
        return false;
    // The first item named "v" decides: "?v=2&v=1" is refused, while "?x=5&v=1" is accepted.
    for (const auto& item : *items) {
        if (item.name == u"v")
            return item.value == shareExtensionSetupSentinelVersion();
    }
    return false;
}

std::optional<Url> universalLinkURLForCurrentBuild(const Url& url) {
    if (!url.host() || lowercasedHost(url) != universalLinkHost())
        return url;
    UrlComponents components(url);
    components.setPath(buildPrefixedPath(url.path()));
    return components.url();
}

bool isVeskLink(const Url& url) {
    if (!url.host())
        return false;
    const QString host = lowercasedHost(url);
    return host == universalLinkHost() || host == u"www." + universalLinkHost() || host == u"localhost";
}

} // namespace VeskConstants

AppGroupContainerURLCache& AppGroupContainerURLCache::shared() {
    static AppGroupContainerURLCache cache(FileManager::defaultManager());
    return cache;
}

// The cached answer is not keyed by the group, so calls through the cached manager must all name
// the same group, as appGroupContainerURL does. Managers are told apart by address, and any other
// one is asked without taking the lock.
std::optional<QString> AppGroupContainerURLCache::containerURL(const FileManager& fileManager,
                                                               const QString& groupIdentifier) {
    if (&fileManager != m_fileManager)
        return fileManager.containerPath(groupIdentifier);
    // Held across the lookup, so concurrent first callers still ask only once.
    std::lock_guard lock(m_lock);
    // Tests the outer optional only, so a lookup that found no container is kept as well and not
    // repeated.
    if (!m_cachedURL)
        m_cachedURL = fileManager.containerPath(groupIdentifier);
    return *m_cachedURL;
}

} // namespace vesk
