#pragma once
// A URL value that keeps links as they were written, over Boost.URL: the text is kept exactly as
// written (scheme and host keep their case; QUrl would lower-case them), equality is by text,
// and parsing is strict RFC 3986 (no blanks, no bad percent escapes, ASCII only).
// Convert with toQUrl() only where Qt networking takes the URL; never let QUrl decide link rules.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstddef>
#include <optional>
#include <string>

namespace vesk {

struct UrlQueryItem {
    QString name;
    std::optional<QString> value; // none when the item has no "="

    friend bool operator==(const UrlQueryItem&, const UrlQueryItem&) = default;
};

class Url {
public:
    // A URI or a relative reference. None for empty text, blanks, control characters,
    // non-ASCII characters, malformed percent escapes, bad IP literals or ports above 65535.
    static std::optional<Url> parse(const QString& text);

    // The text as written.
    const QString& toString() const { return m_text; }
    // For QNetworkRequest and friends (strict mode; case of scheme and host is lost there).
    QUrl toQUrl() const;

    // Empty when the text is a relative reference.
    QString scheme() const;
    // Percent-decoded, case as written, IPv6 without brackets; none without an authority or
    // with an empty host ("file:///x", "mailto:a@b").
    std::optional<QString> host() const;
    std::optional<int> port() const;
    std::optional<QString> user() const;
    std::optional<QString> password() const;

    // Percent-decoded path, as written otherwise (a trailing "/" is kept). Where decoding
    // gives no valid UTF-8 the encoded path is returned.
    QString path() const;
    QString percentEncodedPath() const;
    // Path components as stored links list them: "/" first for an absolute path, then the
    // non-empty pieces of the decoded path ("https://a/b//c/" -> ["/", "b", "c"]).
    QStringList pathComponents() const;
    // The path's segments, each decoded on its own (so "%2F" stays inside its segment), empty
    // ones kept: "/b//c/" -> ["b", "", "c", ""]. The leading "/" of an absolute path is no segment.
    QStringList pathSegments() const;
    // The final component ("" for no path, "/" for the root).
    QString lastPathComponent() const;

    // Raw query text without "?"; none when there is no "?".
    std::optional<QString> query() const;
    // Items in order, split at "&" and the first "=", names and values percent-decoded,
    // "+" left as "+". None when there is no query or it does not decode to UTF-8.
    std::optional<QList<UrlQueryItem>> queryItems() const;
    // Raw fragment text without "#".
    std::optional<QString> fragment() const;

    // Appends one component with exactly one "/" between the existing path and it; the
    // component is percent-encoded as a single segment ("/" inside becomes %2F).
    // Query and fragment are kept.
    Url appendingPathComponent(const QString& component) const;
    // Appends an already encoded segment (must be valid segment text); none when it is not.
    std::optional<Url> appendingPathSegmentEncoded(const QString& encodedSegment) const;

    // The host passes url::isLoopbackHost.
    bool isLoopback() const;

    friend bool operator==(const Url& a, const Url& b) { return a.m_text == b.m_text; }

private:
    Url(QString text, std::string ascii);
    QString m_text;
    std::string m_ascii; // the same text, for Boost.URL views
};

size_t qHash(const Url& url, size_t seed = 0) noexcept;

// Builds a URL from parts, percent-encoding each part for its place, in RFC 3986 order:
// scheme ":", "//" host (when a host is set, even an empty one), ":" port, path, "?" query,
// "#" fragment. url() gives none when the parts cannot form a URL (bad scheme, a host with
// characters a host may not hold, a path not starting with "/" beside a host, a path starting
// with "//" without one, a port out of range).
class UrlComponents {
public:
    UrlComponents() = default;
    // The parts of an existing URL, encoded text kept as written.
    explicit UrlComponents(const Url& url);

    UrlComponents& setScheme(const QString& scheme);
    UrlComponents& setUser(const std::optional<QString>& user);
    UrlComponents& setPassword(const std::optional<QString>& password);
    // Written as given when it is a valid host (reg-name, IPv4, or IPv6 in brackets).
    UrlComponents& setHost(const std::optional<QString>& host);
    UrlComponents& setPort(std::optional<int> port);
    // Decoded path; "/" kept, everything a path may not hold percent-encoded.
    UrlComponents& setPath(const QString& path);
    UrlComponents& setPercentEncodedPath(const QString& encodedPath);
    // Absolute path of single segments, each encoded on its own ("/" inside becomes %2F).
    UrlComponents& setPathSegments(const QStringList& segments);
    // None removes the query; an empty list leaves a bare "?".
    // Names and values are encoded as query text: unreserved, sub-delimiters other than
    // "&" and "=", ":", "@", "/" and "?" stay; everything else becomes %XX (space is %20, never "+").
    UrlComponents& setQueryItems(const std::optional<QList<UrlQueryItem>>& items);
    UrlComponents& setPercentEncodedQuery(const std::optional<QString>& query);
    UrlComponents& setFragment(const std::optional<QString>& fragment);

    QString scheme() const { return m_scheme; }
    std::optional<QString> percentEncodedHost() const { return m_host; }
    QString percentEncodedPath() const { return m_path; }
    std::optional<QString> percentEncodedQuery() const { return m_query; }

    std::optional<Url> url() const;

private:
    QString m_scheme;
    std::optional<QString> m_user;
    std::optional<QString> m_password;
    std::optional<QString> m_host;
    std::optional<int> m_port;
    // "host:" with nothing after the colon, kept as written until a port is set.
    bool m_emptyPort = false;
    QString m_path;
    std::optional<QString> m_query;
    std::optional<QString> m_fragment;
};

namespace url {
// Percent-encoding for each place, %XX upper-case over UTF-8.
QString encodePathSegment(const QString& segment);
QString encodePath(const QString& path);
QString encodeQueryComponent(const QString& text);
QString encodeFragment(const QString& text);
// None for malformed escapes or bytes that are not UTF-8.
std::optional<QString> percentDecode(const QString& text);
// The one rule for where plain http and ws may go: a host (as a URL holds it; an IPv6
// address with or without brackets) that is 127.0.0.0/8 in dotted decimal, ::1 in any
// spelling, or "localhost" in any case. Nothing that another parser could read differently
// counts (short or octal IPv4 forms, a trailing dot, a zone, IPv4-mapped IPv6).
bool isLoopbackHost(QStringView host);
} // namespace url

} // namespace vesk
