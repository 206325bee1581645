/*
 * Maps web paths under "/my" to route values and back. fromPath cuts the path into segments before
 * it decodes the id, and path escapes the id again, so "/my/lists/a%2Fb" becomes a list with id
 * "a/b" and returns to the same text. An empty id does not survive the trip: "/my/lists/" has only
 * two segments and names no page.
 */
#include "VeskMac/pagechannel/LibraryRoute.h"

#include "platform/foundation/Url.h"

#include <QHash>
#include <QStringList>

namespace vesk {

std::optional<LibraryRoute> LibraryRoute::fromPath(const QString& path) {
    // Empty parts are dropped, so "/my/" and "//my" both read as "/my".
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts == QStringList{QStringLiteral("my")})
        return recents();
    if (parts.size() == 2 && parts[0] == QLatin1String("my")) {
        if (parts[1] == QLatin1String("map"))
            return map();
        if (parts[1] == QLatin1String("upcoming"))
            return upcoming();
        if (parts[1] == QLatin1String("search"))
            return search();
        return std::nullopt;
    }
    if (parts.size() != 3 || parts[0] != QLatin1String("my"))
        return std::nullopt;
    // An invalid escape keeps the segment as it came.
    const QString id = url::percentDecode(parts[2]).value_or(parts[2]);
    if (parts[1] == QLatin1String("lists"))
        return list(id);
    if (parts[1] == QLatin1String("vesks"))
        return vesk(id);
    return std::nullopt;
}

QString LibraryRoute::path() const {
    switch (m_kind) {
    case Kind::recents:
        return QStringLiteral("/my");
    case Kind::map:
        return QStringLiteral("/my/map");
    case Kind::upcoming:
        return QStringLiteral("/my/upcoming");
    case Kind::search:
        return QStringLiteral("/my/search");
    case Kind::list:
        return QStringLiteral("/my/lists/") + escapedPathComponent(m_id);
    case Kind::vesk:
        return QStringLiteral("/my/vesks/") + escapedPathComponent(m_id);
    }
    return QStringLiteral("/my");
}

size_t qHash(const LibraryRoute& route, size_t seed) {
    // Both fields that equality compares go into the hash, so equal routes hash alike.
    return qHashMulti(seed, static_cast<int>(route.kind()), route.id());
}

QString escapedPathComponent(const QString& id) {
    return url::encodePathSegment(id);
}

} // namespace vesk
