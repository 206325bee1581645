#pragma once
// A page of the hosted web application that the library window shows, with its path under
// "/my" in both directions. The origin it is loaded from is the library's (LibraryWebOrigin.h).

#include <QString>

#include <optional>

namespace vesk {

class LibraryRoute {
public:
    // Declaration order is the hashing discriminator.
    enum class Kind { recents, map, upcoming, search, list, vesk };

    static LibraryRoute recents() { return LibraryRoute(Kind::recents, {}); }
    static LibraryRoute map() { return LibraryRoute(Kind::map, {}); }
    static LibraryRoute upcoming() { return LibraryRoute(Kind::upcoming, {}); }
    static LibraryRoute search() { return LibraryRoute(Kind::search, {}); }
    static LibraryRoute list(QString id) { return LibraryRoute(Kind::list, std::move(id)); }
    static LibraryRoute vesk(QString id) { return LibraryRoute(Kind::vesk, std::move(id)); }
    // A page without an id (for list and vesk an empty one).
    static LibraryRoute of(Kind kind) { return LibraryRoute(kind, {}); }

    // The route of a URL's path (still percent-encoded: the id is decoded here, once);
    // none when the path names no page.
    static std::optional<LibraryRoute> fromPath(const QString& path);

    Kind kind() const { return m_kind; }
    // The list or item id; empty for the fixed pages.
    const QString& id() const { return m_id; }
    // The web path, the id escaped as one segment.
    QString path() const;

    friend bool operator==(const LibraryRoute&, const LibraryRoute&) = default;

private:
    LibraryRoute(Kind kind, QString id) : m_kind(kind), m_id(std::move(id)) {}
    Kind m_kind;
    QString m_id;
};

size_t qHash(const LibraryRoute& route, size_t seed = 0);

// The id as exactly one path segment: everything outside the path-allowed characters, and
// "/", percent-encoded.
QString escapedPathComponent(const QString& id);

} // namespace vesk
