/*
 * Maps the text name of a content kind to its labels, icon, emoji and colours, and compares kind
 * names written loosely. One constant table has a row per kind, and its row order doubles as the
 * sort order; lookups scan it and fall back when no row matches. Colours come from a second table
 * of light and dark shades, then are thinned by opacity or, for borders, mixed with black in
 * Oklab. ContentKindTag trims and lowercases names to fit the table's lowercase keys, while the
 * static lookups of ContentKindStyle take the text exactly as given.
 */
#include "VeskAPI/features/ContentKindStyle.h"

#include "VeskAPI/resources/ResourceBundle.h"
#include "VeskAPI/resources/VeskAPILocalization.h"
#include "platform/foundation/Text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace vesk {

namespace {

// displayName and headerName are source texts, marked for extraction by QT_TRANSLATE_NOOP and
// translated only when asked for. The other texts are never translated.
struct KindRow {
    const char16_t* raw;
    const char* displayName;
    const char* headerName;
    const char16_t* icon;
    PaletteColor accent;
    const char16_t* emoji;
};

using P = PaletteColor;

// The canonical order of the kinds.
const std::array<KindRow, 28> kRows{{
    {u"restaurant", QT_TRANSLATE_NOOP("VeskAPI", "Restaurant"), QT_TRANSLATE_NOOP("VeskAPI", "Restaurants"),
     u"fork.knife", P::orange, u"\U0001F37D\uFE0F"},
    {u"brand", QT_TRANSLATE_NOOP("VeskAPI", "Brand"), QT_TRANSLATE_NOOP("VeskAPI", "Brands"), u"tag",
     P::purple, u"\U0001F3F7\uFE0F"},
    {u"band", QT_TRANSLATE_NOOP("VeskAPI", "Band"), QT_TRANSLATE_NOOP("VeskAPI", "Bands"), u"music.mic",
     P::indigo, u"\U0001F3B5"},
    {u"person", QT_TRANSLATE_NOOP("VeskAPI", "Person"), QT_TRANSLATE_NOOP("VeskAPI", "People"),
     u"person.fill", P::cyan, u"\U0001F9D1"},
    {u"product", QT_TRANSLATE_NOOP("VeskAPI", "Product"), QT_TRANSLATE_NOOP("VeskAPI", "Products"),
     u"shippingbox", P::green, u"\U0001F6CD\uFE0F"},
    {u"receipt", QT_TRANSLATE_NOOP("VeskAPI", "Receipt"), QT_TRANSLATE_NOOP("VeskAPI", "Receipts"),
     u"receipt", P::gray, u"\U0001F9FE"},
    {u"clothing", QT_TRANSLATE_NOOP("VeskAPI", "Clothing"), QT_TRANSLATE_NOOP("VeskAPI", "Clothing"),
     u"tshirt", P::pink, u"\U0001F455"},
    {u"diy_project", QT_TRANSLATE_NOOP("VeskAPI", "DIY Project"),
     QT_TRANSLATE_NOOP("VeskAPI", "DIY Projects"), u"hammer", P::yellow, u"\U0001F6E0\uFE0F"},
    {u"gardening", QT_TRANSLATE_NOOP("VeskAPI", "Gardening"), QT_TRANSLATE_NOOP("VeskAPI", "Gardening"),
     u"leaf", P::green, u"\U0001F331"},
    {u"workout", QT_TRANSLATE_NOOP("VeskAPI", "Workout"), QT_TRANSLATE_NOOP("VeskAPI", "Workouts"),
     u"figure.strengthtraining.traditional", P::cyan, u"\U0001F4AA"},
    {u"message", QT_TRANSLATE_NOOP("VeskAPI", "Message"), QT_TRANSLATE_NOOP("VeskAPI", "Messages"),
     u"bubble.left.and.bubble.right", P::blue, u"\U0001F4AC"},
    {u"place", QT_TRANSLATE_NOOP("VeskAPI", "Place"), QT_TRANSLATE_NOOP("VeskAPI", "Places"),
     u"mappin.and.ellipse", P::teal, u"\U0001F4CD"},
    {u"article", QT_TRANSLATE_NOOP("VeskAPI", "Article"), QT_TRANSLATE_NOOP("VeskAPI", "Articles"),
     u"doc.text", P::brown, u"\U0001F4F0"},
    {u"self_help", QT_TRANSLATE_NOOP("VeskAPI", "Self Improvement"),
     QT_TRANSLATE_NOOP("VeskAPI", "Self Improvement"), u"heart.text.square", P::purple, u"\U0001F49A"},
    {u"art", QT_TRANSLATE_NOOP("VeskAPI", "Art"), QT_TRANSLATE_NOOP("VeskAPI", "Art"), u"paintpalette",
     P::blue, u"\U0001F3A8"},
    {u"event", QT_TRANSLATE_NOOP("VeskAPI", "Event"), QT_TRANSLATE_NOOP("VeskAPI", "Events"), u"calendar",
     P::pink, u"\U0001F4C5"},
    {u"news_event", QT_TRANSLATE_NOOP("VeskAPI", "News Event"), QT_TRANSLATE_NOOP("VeskAPI", "News Events"),
     u"newspaper", P::red, u"\U0001F4F0"},
    {u"recipe", QT_TRANSLATE_NOOP("VeskAPI", "Recipe"), QT_TRANSLATE_NOOP("VeskAPI", "Recipes"), u"book",
     P::mint, u"\U0001F958"},
    {u"book", QT_TRANSLATE_NOOP("VeskAPI", "Book"), QT_TRANSLATE_NOOP("VeskAPI", "Books"), u"book", P::yellow,
     u"\U0001F4DA"},
    {u"podcast", QT_TRANSLATE_NOOP("VeskAPI", "Podcast"), QT_TRANSLATE_NOOP("VeskAPI", "Podcasts"), u"mic",
     P::purple, u"\U0001F3B5"},
    {u"movie", QT_TRANSLATE_NOOP("VeskAPI", "Movie"), QT_TRANSLATE_NOOP("VeskAPI", "Movies"), u"film", P::red,
     u"\U0001F3AC"},
    {u"tv_show", QT_TRANSLATE_NOOP("VeskAPI", "TV Show"), QT_TRANSLATE_NOOP("VeskAPI", "TV Shows"), u"tv",
     P::pink, u"\U0001F4FA"},
    {u"album", QT_TRANSLATE_NOOP("VeskAPI", "Album"), QT_TRANSLATE_NOOP("VeskAPI", "Albums"), u"square.stack",
     P::indigo, u"\U0001F3B5"},
    {u"playlist", QT_TRANSLATE_NOOP("VeskAPI", "Playlist"), QT_TRANSLATE_NOOP("VeskAPI", "Playlists"),
     u"music.note.list", P::teal, u"\U0001F3B5"},
    {u"song", QT_TRANSLATE_NOOP("VeskAPI", "Song"), QT_TRANSLATE_NOOP("VeskAPI", "Songs"), u"music.note",
     P::blue, u"\U0001F3B5"},
    {u"board_game", QT_TRANSLATE_NOOP("VeskAPI", "Board Game"), QT_TRANSLATE_NOOP("VeskAPI", "Board Games"),
     u"die.face.5", P::green, u"\U0001F3B2"},
    {u"video_game", QT_TRANSLATE_NOOP("VeskAPI", "Video Game"), QT_TRANSLATE_NOOP("VeskAPI", "Video Games"),
     u"gamecontroller", P::orange, u"\U0001F3AE"},
    {u"other", QT_TRANSLATE_NOOP("VeskAPI", "Other"), QT_TRANSLATE_NOOP("VeskAPI", "Other"), u"sparkles",
     P::gray, u"\u2728"},
}};

// Exact and case-sensitive: "Restaurant" finds nothing, "restaurant" does. The pointer leads into
// a constant table and stays valid; for an unknown kind it is null, and each caller supplies its
// own fallback.
const KindRow* rowFor(const QString& kind) {
    for (const KindRow& row : kRows) {
        if (kind == QStringView(row.raw))
            return &row;
    }
    return nullptr;
}

// QRgb is laid out as 0xAARRGGBB, so a leading FF makes a shade opaque; transparency is added
// later by withOpacity.
struct Shades {
    QRgb light;
    QRgb dark;
};

// Our own palette, indexed by PaletteColor.
constexpr std::array<Shades, 13> kPalette{{
    {0xFFE8772E, 0xFFF28C45}, // orange
    {0xFF9A4FD0, 0xFFB46FE6}, // purple
    {0xFF5558D6, 0xFF6F72EA}, // indigo
    {0xFF2FA8D8, 0xFF52C0EC}, // cyan
    {0xFF2E9E4F, 0xFF3FBE63}, // green
    {0xFF8A8A90, 0xFF9C9CA2}, // gray
    {0xFFE0457A, 0xFFF06492}, // pink
    {0xFFE0B000, 0xFFF2C62A}, // yellow
    {0xFF2F7BE0, 0xFF4A93F2}, // blue
    {0xFF2C9C9A, 0xFF45B8B5}, // teal
    {0xFF9A7350, 0xFFB08A66}, // brown
    {0xFFD8403A, 0xFFEE5A52}, // red
    {0xFF3DBFA4, 0xFF5AD6BD}, // mint
}};

// Multiplies the alpha already there instead of replacing it: 0.8 thinned by 0.5 gives 0.4. The
// colour is a copy, so the caller's stays unchanged.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// Undoes the sRGB curve, because the Oklab matrices expect linear light: 0.5 becomes about 0.214.
// Near zero the curve is a straight line.
double toLinear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
// The inverse of toLinear, taking 0.214 back to about 0.5. Negative input falls into the straight
// part, so pow never gets a negative base, which would yield NaN.
double fromLinear(double c) {
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

// Black is 0, 0, 0, and white is about 1, 0, 0; greys have a and b close to 0.
struct Oklab {
    double L, a, b;
};

// Each of the first three rows of factors sums to about 1, so a grey gives three equal roots,
// which then cancel out in a and b. Alpha is not part of the result; the caller carries it
// separately.
Oklab toOklab(const QColor& c) {
    const double r = toLinear(c.redF()), g = toLinear(c.greenF()), bl = toLinear(c.blueF());
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * bl);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * bl);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * bl);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

// Reverses toOklab step by step, with cubes undoing the cube roots, so the factors of both
// functions belong together and must change together.
QColor fromOklab(const Oklab& o, double alpha) {
    const double l = std::pow(o.L + 0.3963377774 * o.a + 0.2158037573 * o.b, 3);
    const double m = std::pow(o.L - 0.1055613458 * o.a - 0.0638541728 * o.b, 3);
    const double s = std::pow(o.L - 0.0894841775 * o.a - 1.2914855480 * o.b, 3);
    // A point in Oklab can lie outside what sRGB can show, so each channel is clamped before it
    // reaches QColor.
    const auto channel = [](double v) { return float(std::clamp(fromLinear(v), 0.0, 1.0)); };
    return QColor::fromRgbF(channel(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
                            channel(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
                            channel(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s),
                            float(std::clamp(alpha, 0.0, 1.0)));
}

} // namespace

QColor paletteColor(PaletteColor color, Appearance appearance) {
    // The enumerator is used directly as an index, so kPalette needs one entry per PaletteColor,
    // in the enum's order.
    const Shades& shades = kPalette[size_t(color)];
    return QColor::fromRgba(appearance == Appearance::dark ? shades.dark : shades.light);
}

// A fraction of 0 gives a and 1 gives b, apart from rounding. The fraction itself is not clamped,
// and alpha is blended along the same straight line.
QColor mixedInOklab(const QColor& a, const QColor& b, double fraction) {
    const Oklab x = toOklab(a), y = toOklab(b);
    const auto mix = [fraction](double p, double q) { return p + (q - p) * fraction; };
    return fromOklab({mix(x.L, y.L), mix(x.a, y.a), mix(x.b, y.b)}, mix(a.alphaF(), b.alphaF()));
}

// accent is computed from the member kind, since k has already been moved from. Members are
// initialised in declaration order, so the class must declare kind before accent.
ContentKindStyle::ContentKindStyle(QString k) : kind(std::move(k)), accent(accentColor(kind)) {}

// An unknown kind is shown under its own raw text, untranslated.
QString ContentKindStyle::displayName(const QString& kind) {
    const KindRow* row = rowFor(kind);
    return row ? VeskAPILocalization::text(row->displayName) : kind;
}

QString ContentKindStyle::headerName(const QString& kind) {
    const KindRow* row = rowFor(kind);
    return row ? VeskAPILocalization::text(row->headerName) : kind;
}

// The fallback is the same symbol as in the row for "other", just as accentColor falls back to
// that row's gray.
QString ContentKindStyle::iconName(const QString& kind) {
    const KindRow* row = rowFor(kind);
    return row ? QString::fromUtf16(row->icon) : QStringLiteral("sparkles");
}

PaletteColor ContentKindStyle::accentColor(const QString& kind) {
    const KindRow* row = rowFor(kind);
    return row ? row->accent : PaletteColor::gray;
}

// "cafe" has no row, so it is tested first; otherwise it would get the sparkle. Everywhere else it
// counts as unknown, with a gray accent and its raw text as name.
QString ContentKindStyle::nearbyEmoji(const QString& kind) {
    if (kind == u"cafe")
        return QStringLiteral("\u2615");
    const KindRow* row = rowFor(kind);
    return QString::fromUtf16(row ? row->emoji : u"\u2728");
}

const QList<QString>& ContentKindStyle::orderedKinds() {
    // Built on the first call and then shared by reference; C++ makes this initialisation safe
    // across threads.
    static const QList<QString> kinds = [] {
        QList<QString> out;
        for (const KindRow& row : kRows)
            out.append(QString::fromUtf16(row.raw));
        return out;
    }();
    return kinds;
}

// Counts along the same rows as orderedKinds, from 0 for "restaurant" to 27 for "other". Inserting
// a row shifts the later numbers.
std::optional<int> ContentKindStyle::orderIndex(const QString& kind) {
    for (size_t i = 0; i < kRows.size(); ++i) {
        if (kind == QStringView(kRows[i].raw))
            return int(i);
    }
    return std::nullopt;
}

// Expects a symbol name, such as iconName returns, and not a kind.
std::optional<QString> ContentKindStyle::iconResourcePath(const QString& symbolName) {
    return VeskAPIResources::bundle().pathForResource(symbolName, QStringLiteral("svg"),
                                                      QStringLiteral("icons"));
}

QColor ContentKindStyle::text(Appearance appearance) const {
    return paletteColor(accent, appearance);
}

QColor ContentKindStyle::background(Appearance appearance) const {
    return withOpacity(paletteColor(accent, appearance), 0.25);
}

// Only the opacity differs from background, so a selected item keeps its hue.
QColor ContentKindStyle::selectedBackground(Appearance appearance) const {
    return withOpacity(paletteColor(accent, appearance), 0.3);
}

QColor ContentKindStyle::border(Appearance appearance) const {
    // Black is zero in all three Oklab values, so a fraction of 0.15 scales the accent's to 85
    // percent. Alpha moves from 0.8 towards 1 and ends near 0.83.
    return mixedInOklab(withOpacity(paletteColor(accent, appearance), 0.8), QColor(Qt::black), 0.15);
}

// Accepts any text: " Movie " becomes "movie" and a blank becomes "other". A name without a row is
// kept as it is and not turned into "other".
ContentKindTag::ContentKindTag(const QString& rawValue)
    : m_rawValue(normalize(rawValue).value_or(QStringLiteral("other"))) {}

const QList<ContentKindTag>& ContentKindTag::allTags() {
    static const QList<ContentKindTag> tags = [] {
        QList<ContentKindTag> out;
        for (const QString& kind : ContentKindStyle::orderedKinds())
            out.append(ContentKindTag(kind));
        return out;
    }();
    return tags;
}

// Absent and blank text both give no value. Trimming comes before the emptiness test, so that text
// of spaces alone counts as blank.
std::optional<QString> ContentKindTag::normalize(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    // The parameter hides the namespace of the same name, but a name before :: is looked up only
    // among namespaces and types, so this still reaches the helper.
    const QString trimmed = text::trimmed(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return text::lowercased(trimmed);
}

// Unlike the constructor, this reports blank input instead of answering "other". The constructor
// normalizes again, which changes nothing the second time.
std::optional<ContentKindTag> ContentKindTag::from(const std::optional<QString>& text) {
    const auto normalized = normalize(text);
    if (!normalized)
        return std::nullopt;
    return ContentKindTag(*normalized);
}

// A missing kind matches no tag, not even "other", although building a tag from blank text gives
// "other".
bool ContentKindTag::matches(const std::optional<QString>& kind) const {
    const auto normalized = normalize(kind);
    return normalized && *normalized == m_rawValue;
}

bool ContentKindTag::matches(const std::optional<QString>& kind, const QSet<ContentKindTag>& tags) {
    // An empty set means no filter, so even a missing kind passes; once there is a tag, a missing
    // kind is rejected below.
    if (tags.isEmpty())
        return true;
    const auto normalized = normalize(kind);
    if (!normalized)
        return false;
    for (const ContentKindTag& tag : tags) {
        if (tag.m_rawValue == *normalized)
            return true;
    }
    return false;
}

// Pairs compare by position first and by name second. Kinds without a row share the largest
// number, so they sort after "other" and by display name among themselves.
std::pair<qint64, QString> ContentKindTag::sortOrder(const ContentKindTag& tag) {
    const auto index = ContentKindStyle::orderIndex(tag.m_rawValue);
    return {index ? qint64(*index) : std::numeric_limits<qint64>::max(), tag.displayName()};
}

} // namespace vesk
