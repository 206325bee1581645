/*
 * Turns the drop vocabulary into strings and back, and sorts dropped text into usable values. The
 * enum-to-string switches are the single source of the wire names, and the parsers search through
 * them, so both directions stay in step. DropItem keeps a case tag beside a variant payload; its
 * accessors here read the payload that the tag implies, and the wrong accessor throws. The free
 * functions at the end decide whether text is blank and whether a URL counts as a web link.
 */
#include "VeskMac/capture/DropItem.h"

#include "platform/foundation/Text.h"

namespace vesk {

DropHandling::~DropHandling() = default;

QString rawValue(DropSurface surface) {
    switch (surface) {
    case DropSurface::shelf:
        return QStringLiteral("macos_shelf");
    case DropSurface::window:
        return QStringLiteral("macos_window");
    case DropSurface::dock:
        return QStringLiteral("macos_dock");
    case DropSurface::menuBar:
        return QStringLiteral("macos_menu_bar");
    }
    // The switch has no default, so a compiler can warn when a new surface lacks a string. Getting
    // here takes a value outside the enum, which is undefined behaviour.
    Q_UNREACHABLE();
}

// fromRawValue searches this list, so a surface left out of it would still be written by rawValue
// but could no longer be parsed back.
QList<DropSurface> allDropSurfaces() {
    return {DropSurface::shelf, DropSurface::window, DropSurface::dock, DropSurface::menuBar};
}

// The match is exact and case-sensitive: "macos_dock" gives dock, while "Dock" or an empty string
// gives none.
template <> std::optional<DropSurface> fromRawValue<DropSurface>(const QString& raw) {
    for (DropSurface surface : allDropSurfaces()) {
        if (rawValue(surface) == raw)
            return surface;
    }
    return std::nullopt;
}

QString rawValue(DropItemKind kind) {
    switch (kind) {
    case DropItemKind::link:
        return QStringLiteral("link");
    case DropItemKind::image:
        return QStringLiteral("image");
    case DropItemKind::pdf:
        return QStringLiteral("pdf");
    case DropItemKind::text:
        return QStringLiteral("text");
    case DropItemKind::unsupported:
        return QStringLiteral("unsupported");
    }
    Q_UNREACHABLE();
}

template <> std::optional<DropItemKind> fromRawValue<DropItemKind>(const QString& raw) {
    // This list must name each kind, for the same reason as allDropSurfaces.
    for (DropItemKind kind : {DropItemKind::link, DropItemKind::image, DropItemKind::pdf, DropItemKind::text,
                              DropItemKind::unsupported}) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

DropItemKind DropItem::itemKind() const {
    switch (m_case) {
    case Case::link:
        return DropItemKind::link;
    case Case::image:
        return DropItemKind::image;
    case Case::pdf:
        return DropItemKind::pdf;
    case Case::text:
        return DropItemKind::text;
    // Three cases share one kind, so code that must tell a failed read from a failed copy has to
    // look at kind() instead.
    case Case::unsupported:
    case Case::unreadable:
    case Case::uncopied:
        return DropItemKind::unsupported;
    }
    Q_UNREACHABLE();
}

const std::optional<QString>& DropItem::typeIdentifier() const {
    return std::get<Unsupported>(m_payload).typeIdentifier;
}

// Each of these payloads has its own name field, so the tag picks the struct to read. For link,
// image, pdf and text the last std::get throws std::bad_variant_access.
const std::optional<QString>& DropItem::name() const {
    if (m_case == Case::unreadable)
        return std::get<Unreadable>(m_payload).name;
    if (m_case == Case::uncopied)
        return std::get<Uncopied>(m_payload).name;
    return std::get<Unsupported>(m_payload).name;
}

namespace {
// The quotes keep an empty string, printed as "", apart from an absent one, printed as nil.
QString describe(const std::optional<QString>& value) {
    return value ? QStringLiteral("\"") + *value + QStringLiteral("\"") : QStringLiteral("nil");
}
} // namespace

QString DropItem::debugDescription() const {
    switch (m_case) {
    case Case::link: {
        const DroppedLink& l = linkValue();
        return QStringLiteral("link(") + l.url.toString() + QStringLiteral(", title: ") + describe(l.title) +
               QStringLiteral(", sharedText: ") + describe(l.sharedText) + QStringLiteral(")");
    }
    case Case::image: {
        const DroppedImage& i = imageValue();
        // For held bytes just the type identifier is printed. Dereferencing type() is valid there
        // because isFile() is false exactly when a type is set.
        const QString source =
            i.source.isFile() ? QStringLiteral("file(") + i.source.filePath() + QStringLiteral(")")
                              : QStringLiteral("data(") + i.source.type()->identifier() + QStringLiteral(")");
        return QStringLiteral("image(") + source + QStringLiteral(", filename: ") + describe(i.filename) +
               QStringLiteral(", webAddress: ") +
               describe(i.webAddress ? std::optional<QString>(i.webAddress->toString()) : std::nullopt) +
               QStringLiteral(")");
    }
    case Case::pdf:
        return QStringLiteral("pdf(") + pdfPath() + QStringLiteral(")");
    case Case::text:
        return QStringLiteral("text(") + describe(textValue()) + QStringLiteral(")");
    case Case::unsupported:
        return QStringLiteral("unsupported(") + describe(typeIdentifier()) + QStringLiteral(", ") +
               describe(name()) + QStringLiteral(")");
    case Case::unreadable:
        return QStringLiteral("unreadable(") + describe(name()) + QStringLiteral(")");
    case Case::uncopied:
        // For example, the name a.png with error 28 prints as uncopied("a.png", errno: 28).
        return QStringLiteral("uncopied(") + describe(name()) + QStringLiteral(", errno: ") +
               QString::number(systemError()) + QStringLiteral(")");
    }
    Q_UNREACHABLE();
}

std::optional<QString> nonEmptyTrimmed(const QString& text) {
    QString trimmed = text::trimmed(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

bool isWebURL(const Url& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return false;
    // A missing host and an empty one are both refused, so a scheme alone does not make a web
    // link.
    const std::optional<QString> host = url.host();
    return host && !host->isEmpty();
}

// The text is parsed as given, without trimming, so callers strip surrounding white space first. A
// well-formed ftp address parses but is still dropped.
std::optional<Url> webURL(const QString& text) {
    std::optional<Url> url = Url::parse(text);
    if (!url || !isWebURL(*url))
        return std::nullopt;
    return url;
}

} // namespace vesk
