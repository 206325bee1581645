#pragma once
// The hosted backend deployment the program talks to: the options a build offers, the rule
// that picks one from the shared preferences (legacy values included) and the addresses
// derived from it. Nothing is cached: every read sees the preference as it is now.
//
// No option ever carries a development token compiled into the build; a development build
// that needs one reads it at run time from a local, untracked source.

#include "platform/foundation/RawValue.h"

#include "platform/foundation/Preferences.h"
#include "platform/foundation/Url.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

enum class ConvexEnvironmentKind {
    development,
    production,
};

QString rawValue(ConvexEnvironmentKind kind);
template <> std::optional<ConvexEnvironmentKind> fromRawValue<ConvexEnvironmentKind>(const QString& raw);

struct ConvexEnvironmentOption {
    QString id;
    QString displayName;
    Url deploymentURL;
    ConvexEnvironmentKind kind;
    std::optional<QString> devAuthToken;

    friend bool operator==(const ConvexEnvironmentOption&, const ConvexEnvironmentOption&) = default;
};

namespace VeskConstants {

// The build's options; never empty. The shipped build offers only "prod".
const QList<ConvexEnvironmentOption>& availableEnvironments();

// The option the selection rule picks; migrates a value older builds kept in the standard
// preferences into the app-group suite.
ConvexEnvironmentOption currentEnvironment();
// Stores the production fallback's id, whatever option is given (there is only one).
void setCurrentEnvironment(const ConvexEnvironmentOption& option);

Url convexDeploymentURL();
// The same URL for every generation.
Url convexSocketURL(qint64 connectionGeneration);
// Base of the plain-HTTP routes; reads the current option once.
Url convexHTTPBaseURL();
Url convexAuthBaseURL();
Url convexAttributionAppOpenURL();

// Where the "local" option points: a loopback http(s) URL named at run time (the development
// backend on a port of its choosing, "VESK_LOCAL_DEPLOYMENT_URL"), else the build's. Anything
// else named is refused with a log line and the build's URL kept.
Url localDeploymentURL(const QString& chosen);

// The rule's parts over any option list (which must not be empty).
ConvexEnvironmentOption fallbackDevelopmentEnvironment(const QList<ConvexEnvironmentOption>& options);
ConvexEnvironmentOption fallbackProductionEnvironment(const QList<ConvexEnvironmentOption>& options);
// Nothing when the stored text is unresolved.
std::optional<ConvexEnvironmentOption> resolveEnvironment(const QString& stored,
                                                          const QList<ConvexEnvironmentOption>& options);
// The whole read, against explicit stores.
ConvexEnvironmentOption currentEnvironment(const Preferences& appGroup, const Preferences& standard,
                                           const QList<ConvexEnvironmentOption>& options);
// The client-domain suffix of the host swapped for the HTTP-actions suffix; otherwise the
// deployment URL unchanged.
Url convexHTTPBaseURL(const Url& deploymentURL);

QString convexClientDomainSuffix();
QString convexHTTPActionsDomainSuffix();
QString preferredDeveloperEnvironmentID();
QString legacyDeveloperEnvironmentID();
QString legacyDevelopmentDeploymentName();

} // namespace VeskConstants
} // namespace vesk
