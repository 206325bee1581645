#pragma once
// Settings of the build and the product's links. The three bundle settings come from this
// library's own Info resource (":/vesk/info/VeskConstants.json"); a missing, non-text or empty
// value stops the program at its first use. The fixed addresses are settings of the build.
// Everything here is callable from any thread.

#include "platform/foundation/Files.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/Url.h"

#include <QString>

#include <mutex>
#include <optional>

namespace vesk {

namespace VeskConstants {

// Bundle settings.
QString deepLinkScheme();
QString appGroupIdentifier();
// Empty when the setting is "/".
QString universalLinkPathPrefix();

// Fixed members.
QString universalLinkHost();
QString localUniversalLinkPathPrefix();
QString appStoreAppID();
QString termsOfServiceURLString();
QString privacyPolicyURLString();
QString shareExtensionSetupSentinelPath();
QString shareExtensionSetupSentinelVersion();
QString shortcutShareURLString();
inline constexpr bool isProductionShellFixture = false;
inline constexpr bool isUITestPerfFixture = false;
// Built once, at first use.
const Url& connectAIGuideURL();
const Url& chromeExtensionWebStoreURL();

// The build's prefix added to / removed from a web-link path (see LinkPaths).
QString buildPrefixedPath(const QString& path);
std::optional<QString> canonicalUniversalLinkPath(const QString& path);

// The preference suite named by appGroupIdentifier(), else the standard preferences; a fresh
// handle per call.
Preferences appGroupDefaults();
// The app-group container folder (a local path). Looked up once per process through the
// default file manager, also when there is none; any other manager is asked every time.
std::optional<QString> appGroupContainerURL(const FileManager& fileManager = FileManager::defaultManager());

// The program's "CFBundleVersion", when it is text.
std::optional<QString> bundleVersion();
std::optional<qint64> bundleBuildNumber();
// Base-10 whole number with an optional sign, nothing else, within 64 bits.
std::optional<qint64> parseBuildNumber(const std::optional<QString>& version);

std::optional<Url> termsOfServiceURL();
std::optional<Url> privacyPolicyURL();
std::optional<Url> appStoreWriteReviewURL();

// scheme "://remmet/" id, the id encoded as exactly one path segment ("/" included), so an id
// can never change the link's path.
Url deepLinkURL(const QString& id);
// scheme "://".
Url appOpenURL();
Url remindersSettingsDeepLinkURL();
// With the trimmed id as the one query item "superseded_remmet_id" when it is not blank.
Url remindersSettingsDeepLinkURL(const std::optional<QString>& supersededRemmetID);
// https, the product host, the build's prefix, "/s/" and the id as exactly one segment.
std::optional<Url> publicShareURL(const QString& id);
// https, the product host, the prefixed sentinel path, "?v=1".
Url shareExtensionSetupSentinelURL();
bool isShareExtensionSetupSentinel(const Url& url);
// A product-site link moved under this build's prefix; other links unchanged.
std::optional<Url> universalLinkURLForCurrentBuild(const Url& url);
// Classification only: the host is the product's, its "www." form or "localhost". Scheme and
// port are not looked at, so this must never decide trust.
bool isVeskLink(const Url& url);

// https, the product host, buildPrefixedPath(path) and the items (none: no query at all).
std::optional<Url> productSiteURL(const QString& path, const QList<UrlQueryItem>& queryItems);

} // namespace VeskConstants

// Caches the app-group container answer of one file manager (the default one for the
// process-wide instance); answers of any other manager are never cached.
class AppGroupContainerURLCache final {
public:
    explicit AppGroupContainerURLCache(const FileManager& fileManager) : m_fileManager(&fileManager) {}

    static AppGroupContainerURLCache& shared();

    std::optional<QString> containerURL(const FileManager& fileManager, const QString& groupIdentifier);

private:
    const FileManager* m_fileManager;
    std::mutex m_lock;
    // Outer: looked up yet; inner: the answer, which may be none.
    std::optional<std::optional<QString>> m_cachedURL;
};

} // namespace vesk
