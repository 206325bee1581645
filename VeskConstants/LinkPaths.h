#pragma once
// The build's web-link path prefix, added and removed. Pure: the prefix is a parameter
// (empty when the build has none; the "/" setting is already turned into empty text).
// All comparisons are exact and case-sensitive.

#include <QString>

#include <optional>

namespace vesk::LinkPaths {

// "/local"
QString localUniversalLinkPathPrefix();

// Adds the prefix to a path, once: "s/abc" and "/s/abc" give prefix + "/s/abc".
QString buildPrefixedPath(const QString& path, const QString& prefix);
// The inverse, for incoming links: the path without the prefix, or nothing when the path lies
// outside this build's namespace (and, without a prefix, for a "/local" path).
std::optional<QString> canonicalUniversalLinkPath(const QString& path, const QString& prefix);

} // namespace vesk::LinkPaths
