/*
 * Turns a stored preference string into one of the build's backend environments and derives the
 * backend's URLs from it. The option list is built once from compiled-in settings, with production
 * first, while the stored choice is looked up again at each request for the current environment.
 * Stored text goes through a resolver that also accepts older spellings; text it can't place falls
 * through to the older preference store and finally to production. The HTTP, auth and attribution
 * URLs are built on top of the chosen deployment URL, so they follow that choice.
 */
#include "VeskConstants/ConvexEnvironment.h"

#include "VeskConstants/VeskConstants.h"
#include "VeskConstants/VeskUserDefaultsKey.h"
#include "VeskConstantsBuildSettings.h"

namespace vesk {

QString rawValue(ConvexEnvironmentKind kind) {
    return kind == ConvexEnvironmentKind::development ? QStringLiteral("development")
                                                      : QStringLiteral("production");
}

// The match is exact and case-sensitive: "production" gives a kind, "Production" gives nothing.
// The two strings must stay in step with rawValue(), so that a written kind can be read back.
template <> std::optional<ConvexEnvironmentKind> fromRawValue<ConvexEnvironmentKind>(const QString& raw) {
    if (raw == u"development")
        return ConvexEnvironmentKind::development;
    if (raw == u"production")
        return ConvexEnvironmentKind::production;
    return std::nullopt;
}

namespace VeskConstants {
namespace {

QString environmentKey() {
    return rawValue(VeskUserDefaultsKey::convexEnvironment);
}

// Both fallbacks end in options.front(), which is undefined on an empty list, so an empty list
// ends the process here first.
void requireOptions(const QList<ConvexEnvironmentOption>& options) {
    if (options.isEmpty())
        qFatal("The build offers no backend environment");
}

} // namespace

QString convexClientDomainSuffix() {
    return QString::fromUtf8(build::convexClientDomainSuffix);
}
QString convexHTTPActionsDomainSuffix() {
    return QString::fromUtf8(build::convexHTTPActionsDomainSuffix);
}
QString preferredDeveloperEnvironmentID() {
    return QString::fromUtf8(build::preferredDeveloperEnvironmentID);
}
QString legacyDeveloperEnvironmentID() {
    return QString::fromUtf8(build::legacyDeveloperEnvironmentID);
}
QString legacyDevelopmentDeploymentName() {
    return QString::fromUtf8(build::legacyDevelopmentDeploymentName);
}

// A usable override wins, otherwise the build's URL is taken. An empty override, which is also
// what an unset variable gives, is passed over without a warning. The scheme counts as well as the
// host: a ws URL on a loopback host is refused.
Url localDeploymentURL(const QString& chosen) {
    const auto isLocal = [](const std::optional<Url>& url) {
        return url && url->isLoopback() && (url->scheme() == u"http" || url->scheme() == u"https");
    };
    if (!chosen.isEmpty()) {
        auto url = Url::parse(chosen);
        if (isLocal(url))
            return *std::move(url);
        qWarning("VESK_LOCAL_DEPLOYMENT_URL is not an http(s) URL on a loopback host; using the build's");
    }
    // CMake holds the build's to http(s) on a loopback host.
    const QString text = QString::fromUtf8(build::localDeploymentURL);
    auto url = Url::parse(text);
    if (!isLocal(url))
        qFatal("The local deployment URL is not a loopback URL: %s", qUtf8Printable(text));
    return *std::move(url);
}

const QList<ConvexEnvironmentOption>& availableEnvironments() {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid and a later change to VESK_LOCAL_DEPLOYMENT_URL has no effect.
    static const QList<ConvexEnvironmentOption> options = [] {
        const QString text = QString::fromUtf8(build::productionDeploymentURL);
        auto url = Url::parse(text);
        if (!url)
            qFatal("The production deployment URL is not a URL: %s", qUtf8Printable(text));
        // Production goes first because the fallbacks take the front option when nothing else
        // matches.
        QList<ConvexEnvironmentOption> list{
            {QStringLiteral("prod"), QStringLiteral("Production"), *url, ConvexEnvironmentKind::production,
             std::nullopt},
        };
        if constexpr (build::offersLocalEnvironment) {
            // Development builds only.
            list.append({QStringLiteral("local"), QStringLiteral("Local"),
                         localDeploymentURL(qEnvironmentVariable("VESK_LOCAL_DEPLOYMENT_URL")),
                         ConvexEnvironmentKind::development, std::nullopt});
        }
        return list;
    }();
    return options;
}

// The preferred id wins whatever the option's kind, then the first development option, then the
// front one. In a build that offers just "prod", a stored "local" therefore resolves to production
// instead of failing.
ConvexEnvironmentOption fallbackDevelopmentEnvironment(const QList<ConvexEnvironmentOption>& options) {
    requireOptions(options);
    const QString preferred = preferredDeveloperEnvironmentID();
    for (const auto& option : options) {
        if (option.id == preferred)
            return option;
    }
    for (const auto& option : options) {
        if (option.kind == ConvexEnvironmentKind::development)
            return option;
    }
    return options.front();
}

ConvexEnvironmentOption fallbackProductionEnvironment(const QList<ConvexEnvironmentOption>& options) {
    requireOptions(options);
    for (const auto& option : options) {
        if (option.kind == ConvexEnvironmentKind::production)
            return option;
    }
    return options.front();
}

std::optional<ConvexEnvironmentOption> resolveEnvironment(const QString& stored,
                                                          const QList<ConvexEnvironmentOption>& options) {
    // The fixed values come before ids, so an option named like one of them is never chosen by id.
    if (stored == u"local" || stored == u"development" || stored == u"dev-main")
        return fallbackDevelopmentEnvironment(options);
    if (stored == u"production")
        return fallbackProductionEnvironment(options);
    // The old deployment name is not an option id, so it is translated to its replacement id; if
    // this build doesn't offer that id, the development fallback stands in.
    if (stored == legacyDevelopmentDeploymentName()) {
        const QString replacement = legacyDeveloperEnvironmentID();
        for (const auto& option : options) {
            if (option.id == replacement)
                return option;
        }
        return fallbackDevelopmentEnvironment(options);
    }
    for (const auto& option : options) {
        if (option.id == stored)
            return option;
    }
    // An unknown value is left to the caller, which can then try its next source.
    return std::nullopt;
}

// Reading can also write. With nothing in the app group and "dev-main" in the standard
// preferences, "dev-main" is copied over and resolved as development; the next call finds it in
// the app group. An app group value that doesn't resolve is overwritten the same way if a standard
// one exists, and otherwise stays while production is returned.
ConvexEnvironmentOption currentEnvironment(const Preferences& appGroup, const Preferences& standard,
                                           const QList<ConvexEnvironmentOption>& options) {
    const QString key = environmentKey();
    if (const auto stored = appGroup.string(key)) {
        if (auto resolved = resolveEnvironment(*stored, options))
            return *std::move(resolved);
    }
    const auto legacy = standard.string(key);
    if (!legacy)
        return fallbackProductionEnvironment(options);
    // Older builds kept the choice in the standard preferences; copy it over as it is.
    appGroup.setString(key, *legacy);
    if (auto resolved = resolveEnvironment(*legacy, options))
        return *std::move(resolved);
    return fallbackProductionEnvironment(options);
}

ConvexEnvironmentOption currentEnvironment() {
    return currentEnvironment(appGroupDefaults(), Preferences::standard(), availableEnvironments());
}

void setCurrentEnvironment(const ConvexEnvironmentOption& option) {
    Q_UNUSED(option);
    appGroupDefaults().setString(environmentKey(), fallbackProductionEnvironment(availableEnvironments()).id);
}

Url convexDeploymentURL() {
    return currentEnvironment().deploymentURL;
}

Url convexSocketURL(qint64 connectionGeneration) {
    Q_UNUSED(connectionGeneration);
    return convexDeploymentURL();
}

// Swaps the client domain suffix of the host for the HTTP actions one: with suffixes
// ".client.test" and ".http.test", "x.client.test" becomes "x.http.test". A host without the
// suffix, a missing host or components that form no URL give the deployment URL back unchanged.
Url convexHTTPBaseURL(const Url& deploymentURL) {
    const auto host = deploymentURL.host();
    const QString clientSuffix = convexClientDomainSuffix();
    if (host && host->endsWith(clientSuffix)) {
        QString httpHost = *host;
        httpHost.replace(clientSuffix, convexHTTPActionsDomainSuffix());
        UrlComponents components(deploymentURL);
        components.setHost(httpHost);
        if (auto url = components.url())
            return *std::move(url);
    }
    return deploymentURL;
}

Url convexHTTPBaseURL() {
    return convexHTTPBaseURL(currentEnvironment().deploymentURL);
}

// Worked out anew from the current environment on each call, so a copy kept by a caller doesn't
// follow a later change of the stored choice.
Url convexAuthBaseURL() {
    return convexHTTPBaseURL().appendingPathComponent(QStringLiteral("auth"));
}

Url convexAttributionAppOpenURL() {
    return convexHTTPBaseURL()
        .appendingPathComponent(QStringLiteral("attribution"))
        .appendingPathComponent(QStringLiteral("app-open"));
}

} // namespace VeskConstants
} // namespace vesk
