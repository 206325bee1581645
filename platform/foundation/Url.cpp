/*
 * Keeps a URL as its exact text and answers questions about it by parsing that text again with
 * Boost.URL on each call, so no split parts are stored in Url. Url::parse is the gate: the
 * accessors rely on its having accepted the text. UrlComponents goes the other way: it copies the
 * encoded parts out, its setters change them, and url() checks and joins them and sends the result
 * through Url::parse again. Most setters encode their input, while scheme, host and the
 * percent-encoded ones store it raw until url() checks it.
 */
#include "platform/foundation/Url.h"

#include <QStringDecoder>

#include <boost/url/ipv4_address.hpp>
#include <boost/url/ipv6_address.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <algorithm>

namespace vesk {

namespace {

namespace urls = boost::urls;

// Copies the characters, so the result outlives the view and the string behind it. Latin-1 is
// enough because parsed text is ASCII, one byte per character.
QString fromView(boost::core::string_view view) {
    return QString::fromLatin1(view.data(), static_cast<qsizetype>(view.size()));
}

bool isUnreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool isSubDelim(char c) {
    switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
        return true;
    default:
        return false;
    }
}

bool isPchar(char c) {
    return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@';
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Needs a character that passed isHexDigit; whatever is neither a digit nor a lower-case letter is
// computed as upper-case. 'F' gives 15.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// Works byte by byte on UTF-8, so "é" (C3 A9) becomes "%C3%A9". No caller allows "%", so text that
// is already encoded is encoded again: "%20" turns into "%2520".
template <typename Allowed> QString encode(const QString& text, Allowed allowed) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        if (allowed(c)) {
            out.append(c);
        } else {
            // Plain char may be signed, and shifting a negative value would index before the start
            // of the hex table.
            const auto byte = static_cast<unsigned char>(c);
            out.append('%');
            out.append(hex[byte >> 4]);
            out.append(hex[byte & 0xF]);
        }
    }
    return QString::fromLatin1(out);
}

// Text that already is encoded for a place: allowed characters and well-formed escapes only.
template <typename Allowed> bool isEncodedAs(const QString& text, Allowed allowed) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        // Has to come before the narrowing cast: U+0141 would otherwise be cut to 0x41 and pass as
        // "A".
        if (u > 0x7F)
            return false;
        const char c = static_cast<char>(u);
        if (c == '%') {
            // An escape needs two more characters: in "%4" i + 2 is 2, equal to the size, so the
            // text is refused before anything past its end is read.
            if (i + 2 >= text.size() || text[i + 1].unicode() > 0x7F || text[i + 2].unicode() > 0x7F ||
                !isHexDigit(static_cast<char>(text[i + 1].unicode())) ||
                !isHexDigit(static_cast<char>(text[i + 2].unicode())))
                return false;
            i += 2;
        } else if (!allowed(c)) {
            return false;
        }
    }
    return true;
}

// The first character must be a letter; digits, "+", "-" and "." count only after it, so "h2"
// passes and "2h" does not.
bool isSchemeText(const QString& scheme) {
    if (scheme.isEmpty())
        return false;
    for (qsizetype i = 0; i < scheme.size(); ++i) {
        const char16_t c = scheme[i].unicode();
        const bool alpha = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        const bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
        if (!(alpha || (i > 0 && other)))
            return false;
    }
    return true;
}

// The view borrows the characters of ascii, so the caller must keep that string alive while using
// it; a temporary argument would leave the view dangling.
urls::url_view viewOf(const std::string& ascii) {
    // Only texts that parsed are ever stored, so this cannot fail.
    return urls::parse_uri_reference(ascii).value();
}

// Drops one leading "/" and no more: "/a/" gives "a" and "", "//a" gives "" and "a". Segments stay
// encoded, so the caller can decode each without an escaped slash acting as a separator.
QStringList splitSegments(const QString& encodedPath) {
    QString rest = encodedPath;
    if (rest.startsWith(u'/'))
        rest.remove(0, 1);
    // Splitting an empty string would give one empty segment, so "" and "/" are answered here with
    // no segments.
    if (rest.isEmpty())
        return {};
    return rest.split(u'/');
}

} // namespace

namespace url {

QString encodePathSegment(const QString& segment) {
    return encode(segment, isPchar);
}

QString encodePath(const QString& path) {
    // A "/" within a name passes through as a separator; encodePathSegment is the one that escapes
    // it.
    return encode(path, [](char c) { return isPchar(c) || c == '/'; });
}

QString encodeQueryComponent(const QString& text) {
    return encode(text, [](char c) {
        // Both are sub-delimiters, so they must be refused before isSubDelim lets them through. A
        // raw "&" in a value would be read back by queryItems as the start of another item.
        if (c == '&' || c == '=')
            return false;
        return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/' || c == '?';
    });
}

QString encodeFragment(const QString& text) {
    return encode(text, [](char c) { return isPchar(c) || c == '/' || c == '?'; });
}

// Gathers all bytes first and decodes them together, since one character may span several escapes.
// In "a%20b" the plain "a" is flushed at i = 1, byte 32 is added, plainStart becomes 4, and the
// last flush adds "b".
std::optional<QString> percentDecode(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype plainStart = 0;
    const auto flushPlain = [&](qsizetype end) {
        if (end > plainStart)
            bytes.append(QStringView(text).mid(plainStart, end - plainStart).toUtf8());
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u == u'%') {
            flushPlain(i);
            if (i + 2 >= text.size())
                return std::nullopt;
            const char16_t h = text[i + 1].unicode();
            const char16_t l = text[i + 2].unicode();
            if (h > 0x7F || l > 0x7F || !isHexDigit(static_cast<char>(h)) ||
                !isHexDigit(static_cast<char>(l)))
                return std::nullopt;
            bytes.append(
                static_cast<char>(hexValue(static_cast<char>(h)) * 16 + hexValue(static_cast<char>(l))));
            // Leaves i on the second hex digit; the loop's own step moves past it, to where the
            // next plain run starts.
            i += 2;
            plainStart = i + 1;
        }
    }
    flushPlain(text.size());
    // Stateless makes a sequence cut off at the end, such as "%C3" alone, an error instead of
    // something held back for a later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Qt decodes when the result is converted to QString, so hasError() means something only after
    // this line.
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

bool isLoopbackHost(QStringView host) {
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    const std::string text = host.toLatin1().toStdString();
    // A colon cannot occur in dotted decimal, so it alone decides which address parser is asked.
    if (host.contains(u':')) {
        const auto v6 = urls::parse_ipv6_address(text);
        return v6.has_value() && v6->is_loopback();
    }
    // RFC 3986 dotted decimal only: four parts, no leading zeros.
    const auto v4 = urls::parse_ipv4_address(text);
    return v4.has_value() && v4->is_loopback();
}

} // namespace url

Url::Url(QString text, std::string ascii) : m_text(std::move(text)), m_ascii(std::move(ascii)) {}

std::optional<Url> Url::parse(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    // RFC 3986 text is ASCII; anything else (and every control character) is refused here so
    // Boost.URL never sees it.
    for (const QChar c : text)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
            return std::nullopt;
    // After the loop above each character is one byte, so this string and the QString hold the
    // same text at the same positions.
    std::string ascii = text.toStdString();
    const auto parsed = urls::parse_uri_reference(ascii);
    if (!parsed)
        return std::nullopt;
    const urls::url_view view = *parsed;
    // Boost.URL 1.81 ends an IPv4 or IPv6 host early and reads the rest as a rootless path
    // ("http://127.0.0.1.evil/" gives host 127.0.0.1): refuse such text rather than trust the split.
    const auto path = view.encoded_path();
    if (view.has_authority() && !path.empty() && path.front() != '/')
        return std::nullopt;
    if (view.has_port() && !view.port().empty()) {
        const auto port = view.port();
        // The length is tested first so that std::stoi sees five digits at most and cannot
        // overflow. "65536" fails by value, "000080" by length.
        if (port.size() > 5 || std::stoi(std::string(port)) > 65535)
            return std::nullopt;
    }
    // The move comes last because parsed, view and path all point into ascii.
    return Url(text, std::move(ascii));
}

QUrl Url::toQUrl() const {
    return QUrl(m_text, QUrl::StrictMode);
}

QString Url::scheme() const {
    return fromView(viewOf(m_ascii).scheme());
}

std::optional<QString> Url::host() const {
    const auto view = viewOf(m_ascii);
    if (!view.has_authority())
        return std::nullopt;
    const QString encoded = fromView(view.encoded_host_address());
    if (encoded.isEmpty())
        return std::nullopt;
    if (view.host_type() == urls::host_type::ipv6 || view.host_type() == urls::host_type::ipvfuture)
        return encoded;
    return url::percentDecode(encoded).value_or(encoded);
}

std::optional<int> Url::port() const {
    const auto view = viewOf(m_ascii);
    if (!view.has_port() || view.port().empty())
        return std::nullopt;
    return static_cast<int>(view.port_number());
}

std::optional<QString> Url::user() const {
    const auto view = viewOf(m_ascii);
    // An "@" with nothing before it gives an empty user, not none.
    if (!view.has_userinfo())
        return std::nullopt;
    const QString encoded = fromView(view.encoded_user());
    return url::percentDecode(encoded).value_or(encoded);
}

std::optional<QString> Url::password() const {
    const auto view = viewOf(m_ascii);
    // "u:@h" has an empty password, "u@h" has none.
    if (!view.has_password())
        return std::nullopt;
    const QString encoded = fromView(view.encoded_password());
    return url::percentDecode(encoded).value_or(encoded);
}

QString Url::percentEncodedPath() const {
    return fromView(viewOf(m_ascii).encoded_path());
}

QString Url::path() const {
    const QString encoded = percentEncodedPath();
    return url::percentDecode(encoded).value_or(encoded);
}

// Splits after decoding, so an escaped slash separates here: "/a%2Fb" gives "/", "a", "b", where
// pathSegments gives the single segment "a/b".
QStringList Url::pathComponents() const {
    const QString decoded = path();
    QStringList components;
    if (decoded.startsWith(u'/'))
        components.append(QStringLiteral("/"));
    for (const auto& piece : decoded.split(u'/', Qt::SkipEmptyParts))
        components.append(piece);
    return components;
}

QStringList Url::pathSegments() const {
    QStringList segments;
    // Each segment falls back on its own, so one that is not UTF-8 stays encoded without affecting
    // the others.
    for (const QString& encoded : splitSegments(percentEncodedPath()))
        segments.append(url::percentDecode(encoded).value_or(encoded));
    return segments;
}

// A trailing slash adds no component, so "/a/b/" gives "b".
QString Url::lastPathComponent() const {
    const QStringList components = pathComponents();
    return components.isEmpty() ? QString() : components.last();
}

std::optional<QString> Url::query() const {
    const auto view = viewOf(m_ascii);
    if (!view.has_query())
        return std::nullopt;
    return fromView(view.encoded_query());
}

std::optional<QList<UrlQueryItem>> Url::queryItems() const {
    const auto raw = query();
    if (!raw)
        return std::nullopt;
    QList<UrlQueryItem> items;
    // A bare "?" has no items; splitting the empty text would give one item with an empty name.
    if (raw->isEmpty())
        return items;
    // Empty pieces are kept: "a=1&&b" gives three items, the middle one with an empty name and no
    // value.
    const QStringList pieces = raw->split(u'&');
    items.reserve(pieces.size());
    for (const QString& piece : pieces) {
        // Only the first "=" separates, so "k=a=b" has the name "k" and the value "a=b".
        const qsizetype equals = piece.indexOf(u'=');
        const auto name = url::percentDecode(equals < 0 ? piece : piece.left(equals));
        // One piece that does not decode voids the whole list, so a caller never gets a partial
        // one.
        if (!name)
            return std::nullopt;
        UrlQueryItem item{*name, std::nullopt};
        if (equals >= 0) {
            item.value = url::percentDecode(piece.mid(equals + 1));
            if (!item.value)
                return std::nullopt;
        }
        items.append(std::move(item));
    }
    return items;
}

std::optional<QString> Url::fragment() const {
    const auto view = viewOf(m_ascii);
    if (!view.has_fragment())
        return std::nullopt;
    return fromView(view.encoded_fragment());
}

std::optional<Url> Url::appendingPathSegmentEncoded(const QString& encodedSegment) const {
    if (!isEncodedAs(encodedSegment, isPchar))
        return std::nullopt;
    UrlComponents components(*this);
    QString path = components.percentEncodedPath();
    const bool hasAuthority = viewOf(m_ascii).has_authority();
    if (!path.endsWith(u'/') && (!path.isEmpty() || hasAuthority))
        path.append(u'/');
    path.append(encodedSegment);
    components.setPercentEncodedPath(path);
    return components.url();
}

Url Url::appendingPathComponent(const QString& component) const {
    // Encoded segments always fit, so the only failure left would be a relative reference whose
    // first segment gains a ":"; keep the URL unchanged then.
    return appendingPathSegmentEncoded(url::encodePathSegment(component)).value_or(*this);
}

// Passes the host undecoded, so "%6Cocalhost" does not count as loopback although host() returns
// "localhost" for it.
bool Url::isLoopback() const {
    const auto view = viewOf(m_ascii);
    return view.has_authority() && url::isLoopbackHost(fromView(view.encoded_host()));
}

size_t qHash(const Url& url, size_t seed) noexcept {
    return qHash(url.toString(), seed);
}

UrlComponents::UrlComponents(const Url& url) {
    // A named local, because the view below points into it until the constructor ends.
    const std::string ascii = url.toString().toStdString();
    const auto view = viewOf(ascii);
    m_scheme = fromView(view.scheme());
    if (view.has_authority()) {
        if (view.has_userinfo())
            m_user = fromView(view.encoded_user());
        if (view.has_password())
            m_password = fromView(view.encoded_password());
        m_host = fromView(view.encoded_host());
        if (view.has_port() && !view.port().empty())
            m_port = static_cast<int>(view.port_number());
        m_emptyPort = view.has_port() && view.port().empty();
    }
    m_path = fromView(view.encoded_path());
    if (view.has_query())
        m_query = fromView(view.encoded_query());
    if (view.has_fragment())
        m_fragment = fromView(view.encoded_fragment());
}

UrlComponents& UrlComponents::setScheme(const QString& scheme) {
    m_scheme = scheme;
    return *this;
}

UrlComponents& UrlComponents::setUser(const std::optional<QString>& user) {
    // ":" is escaped because a raw one would begin the password: "a:b" becomes "a%3Ab".
    m_user = user ? std::optional(encode(*user, [](char c) { return isUnreserved(c) || isSubDelim(c); }))
                  : std::nullopt;
    return *this;
}

UrlComponents& UrlComponents::setPassword(const std::optional<QString>& password) {
    m_password =
        password ? std::optional(
                       encode(*password, [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; }))
                 : std::nullopt;
    return *this;
}

UrlComponents& UrlComponents::setHost(const std::optional<QString>& host) {
    // Stored without encoding. None drops the whole authority, while an empty string still writes
    // "//".
    m_host = host;
    return *this;
}

UrlComponents& UrlComponents::setPort(std::optional<int> port) {
    m_port = port;
    // Cleared for none as well, so setPort(std::nullopt) also removes the lone colon of "h:".
    m_emptyPort = false;
    return *this;
}

UrlComponents& UrlComponents::setPath(const QString& path) {
    m_path = url::encodePath(path);
    return *this;
}

UrlComponents& UrlComponents::setPercentEncodedPath(const QString& encodedPath) {
    m_path = encodedPath;
    return *this;
}

UrlComponents& UrlComponents::setPathSegments(const QStringList& segments) {
    // An empty list leaves an empty path; a last segment of "" gives a trailing slash.
    m_path.clear();
    for (const QString& segment : segments)
        m_path += u'/' + url::encodePathSegment(segment);
    return *this;
}

UrlComponents& UrlComponents::setQueryItems(const std::optional<QList<UrlQueryItem>>& items) {
    if (!items) {
        m_query.reset();
        return *this;
    }
    QString query;
    for (qsizetype i = 0; i < items->size(); ++i) {
        const UrlQueryItem& item = items->at(i);
        if (i > 0)
            query += u'&';
        query += url::encodeQueryComponent(item.name);
        // "k" and "k=" stay distinct, as queryItems reads them. A single item with empty name and
        // no value, however, writes an empty query, which reads back as no items.
        if (item.value)
            query += u'=' + url::encodeQueryComponent(*item.value);
    }
    m_query = query;
    return *this;
}

UrlComponents& UrlComponents::setPercentEncodedQuery(const std::optional<QString>& query) {
    m_query = query;
    return *this;
}

UrlComponents& UrlComponents::setFragment(const std::optional<QString>& fragment) {
    m_fragment = fragment ? std::optional(url::encodeFragment(*fragment)) : std::nullopt;
    return *this;
}

// Checks the parts in the order they are written, because raw setters accept anything and a
// delimiter in the wrong part would shift the split.
std::optional<Url> UrlComponents::url() const {
    QString text;
    if (!m_scheme.isEmpty()) {
        if (!isSchemeText(m_scheme))
            return std::nullopt;
        text += m_scheme + u':';
    }
    const auto pathOk = [](char c) { return isPchar(c) || c == '/'; };
    if (!isEncodedAs(m_path, pathOk))
        return std::nullopt;
    if (m_host) {
        // A bracketed host skips the character check; the closing Url::parse judges the address.
        const bool ipLiteral = m_host->startsWith(u'[');
        if (!ipLiteral && !isEncodedAs(*m_host, [](char c) { return isUnreserved(c) || isSubDelim(c); }))
            return std::nullopt;
        // Host "h" and path "x" would join to "//hx" and read as the host "hx".
        if (!m_path.isEmpty() && !m_path.startsWith(u'/'))
            return std::nullopt;
        if (m_port && (*m_port < 0 || *m_port > 65535))
            return std::nullopt;
        text += QStringLiteral("//");
        if (m_user) {
            text += *m_user;
            if (m_password)
                text += u':' + *m_password;
            text += u'@';
        } else if (m_password) {
            // A password can be written only after a user, though that user may be empty.
            return std::nullopt;
        }
        text += *m_host;
        if (m_port)
            text += u':' + QString::number(*m_port);
        else if (m_emptyPort)
            text += u':';
    } else {
        // These parts have no place in the text without a host, so they are refused rather than
        // dropped.
        if (m_user || m_password || m_port)
            return std::nullopt;
        // "//a" without an authority would read as the host "a".
        if (m_path.startsWith(QStringLiteral("//")))
            return std::nullopt;
        // Without a scheme a ":" in the first segment would read as one.
        if (m_scheme.isEmpty() && m_path.section(u'/', 0, 0).contains(u':'))
            return std::nullopt;
    }
    text += m_path;
    if (m_query) {
        // Catches a raw "#" from setPercentEncodedQuery, which would otherwise begin the fragment.
        if (!isEncodedAs(*m_query, [](char c) { return isPchar(c) || c == '/' || c == '?'; }))
            return std::nullopt;
        text += u'?' + *m_query;
    }
    if (m_fragment) {
        if (!isEncodedAs(*m_fragment, [](char c) { return isPchar(c) || c == '/' || c == '?'; }))
            return std::nullopt;
        text += u'#' + *m_fragment;
    }
    // Parsing the joined text keeps Url's rule that only accepted text is stored. With no parts
    // set the text is empty and the result is none.
    return Url::parse(text);
}

} // namespace vesk
