/*
 * Adds and strips the prefix with one shared boundary test, so both directions agree on which
 * paths lie under it.
 */
#include "VeskConstants/LinkPaths.h"

namespace vesk::LinkPaths {
namespace {

// The added slash keeps the match on whole segments: "/local" covers "/local/s" but not "/locale".
bool equalsOrIsUnder(const QString& path, const QString& prefix) {
    return path == prefix || path.startsWith(prefix + QLatin1Char('/'));
}

} // namespace

QString localUniversalLinkPathPrefix() {
    return QStringLiteral("/local");
}

QString buildPrefixedPath(const QString& path, const QString& prefix) {
    const QString p = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    if (prefix.isEmpty() || equalsOrIsUnder(p, prefix))
        return p;
    return prefix + p;
}

std::optional<QString> canonicalUniversalLinkPath(const QString& path, const QString& prefix) {
    const bool isLocal = equalsOrIsUnder(path, localUniversalLinkPathPrefix());
    if (!prefix.isEmpty()) {
        if (!equalsOrIsUnder(path, prefix))
            return std::nullopt;
        // With the prefix "/local", "/local/s/abc" gives "/s/abc", and "/local" alone leaves
        // nothing, so it becomes "/".
        const QString rest = path.mid(prefix.size());
        return rest.isEmpty() ? QStringLiteral("/") : rest;
    }
    if (isLocal)
        return std::nullopt;
    return path;
}

} // namespace vesk::LinkPaths
