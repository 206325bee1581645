#include "VeskMac/pagechannel/LibraryWebOrigin.h"

#include "VeskConstants/VeskConstants.h"

namespace vesk {

namespace {

// The developer's own machine; the hosted app's development server listens on 3000.
constexpr int developmentPort = 3000;

QString lowerScheme(const Url& url) {
    return url.scheme().toLower();
}

// The host as written (percent-encoded); none without one.
std::optional<QString> encodedHost(const Url& url) {
    if (!url.host())
        return std::nullopt;
    return UrlComponents(url).percentEncodedHost();
}

} // namespace

Url libraryWebOrigin(ConvexEnvironmentKind kind) {
    static const Url development = *Url::parse(QStringLiteral("http://localhost:%1").arg(developmentPort));
    static const Url production =
        *Url::parse(QStringLiteral("https://") + VeskConstants::universalLinkHost());
    return kind == ConvexEnvironmentKind::development ? development : production;
}

Url libraryWebOrigin(const ConvexEnvironmentOption& option) {
    // The development backend serves the library pages and the web sign-in itself.
    if (option.id == u"local")
        return option.deploymentURL;
    return libraryWebOrigin(option.kind);
}

std::optional<QString> webEnvironmentKey(const ConvexEnvironmentOption& option) {
    static const QString prefix = QStringLiteral("dev-");
    if (option.kind != ConvexEnvironmentKind::development || !option.id.startsWith(prefix))
        return std::nullopt;
    return option.id.mid(prefix.size());
}

std::optional<int> effectivePort(const Url& url) {
    if (const auto port = url.port())
        return port;
    const QString scheme = lowerScheme(url);
    if (scheme == QLatin1String("https"))
        return 443;
    if (scheme == QLatin1String("http"))
        return 80;
    return std::nullopt;
}

bool isSameOrigin(const Url& a, const Url& b) {
    // An empty scheme is a missing one (a relative reference).
    if (lowerScheme(a) != lowerScheme(b))
        return false;
    const auto hostA = encodedHost(a);
    const auto hostB = encodedHost(b);
    if (hostA.has_value() != hostB.has_value())
        return false;
    if (hostA && hostA->toLower() != hostB->toLower())
        return false;
    return effectivePort(a) == effectivePort(b);
}

bool isSameOrigin(const std::optional<Url>& a, const std::optional<Url>& b) {
    return a && b && isSameOrigin(*a, *b);
}

QUrl libraryPageUrl(const Url& origin, const LibraryRoute& route) {
    // The route's path is already encoded once; it is taken as it is.
    return QUrl(origin.toString() + route.path(), QUrl::StrictMode);
}

} // namespace vesk
