#pragma once
// How a content kind looks: names, icon, accent colour with its tints, emoji, and the fixed
// order of the kinds. ContentKindTag is a normalised kind for filters and sorting.

#include <QColor>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

namespace vesk {

// Our own named colours; each has a light and a dark shade.
enum class PaletteColor {
    orange,
    purple,
    indigo,
    cyan,
    green,
    gray,
    pink,
    yellow,
    blue,
    teal,
    brown,
    red,
    mint
};
enum class Appearance { light, dark };

QColor paletteColor(PaletteColor color, Appearance appearance = Appearance::light);
// a and b mixed in the Oklab space: fraction 0 gives a, 1 gives b; alpha is mixed linearly.
QColor mixedInOklab(const QColor& a, const QColor& b, double fraction);

struct ContentKindStyle {
    QString kind; // as given, not normalised
    PaletteColor accent = PaletteColor::gray;

    explicit ContentKindStyle(QString kind);

    // Lookups compare the raw value exactly (case-sensitive, no trimming).
    static QString displayName(const QString& kind);
    static QString headerName(const QString& kind);
    static QString iconName(const QString& kind);
    static PaletteColor accentColor(const QString& kind);
    static QString nearbyEmoji(const QString& kind);
    static const QList<QString>& orderedKinds();
    static QString fallbackKind() { return QStringLiteral("other"); }
    static std::optional<int> orderIndex(const QString& kind);

    // The path of our drawing of a symbol name (":/vesk/VeskAPI/icons/<name>.svg"); none for
    // a name we have no drawing of.
    static std::optional<QString> iconResourcePath(const QString& symbolName);

    QString iconName() const { return iconName(kind); }
    QColor text(Appearance appearance = Appearance::light) const;
    QColor background(Appearance appearance = Appearance::light) const;
    QColor selectedBackground(Appearance appearance = Appearance::light) const;
    QColor border(Appearance appearance = Appearance::light) const;
};

class ContentKindTag {
public:
    // Never fails: the normalised text, or "other" when nothing is left after trimming.
    explicit ContentKindTag(const QString& rawValue);

    const QString& rawValue() const { return m_rawValue; }
    const QString& id() const { return m_rawValue; }
    QString displayName() const { return ContentKindStyle::displayName(m_rawValue); }
    QString headerDisplayName() const { return ContentKindStyle::headerName(m_rawValue); }
    ContentKindStyle style() const { return ContentKindStyle(m_rawValue); }

    static const QList<ContentKindTag>& allTags();
    // Trimmed and fully lower-cased; none for none or blank text.
    static std::optional<QString> normalize(const std::optional<QString>& text);
    static std::optional<ContentKindTag> from(const std::optional<QString>& text);
    bool matches(const std::optional<QString>& kind) const;
    // An empty set matches everything.
    static bool matches(const std::optional<QString>& kind, const QSet<ContentKindTag>& tags);
    // (row in the table, or the largest integer; localised display name).
    static std::pair<qint64, QString> sortOrder(const ContentKindTag& tag);

    friend bool operator==(const ContentKindTag&, const ContentKindTag&) = default;
    friend size_t qHash(const ContentKindTag& tag, size_t seed = 0) { return ::qHash(tag.m_rawValue, seed); }

private:
    QString m_rawValue;
};

} // namespace vesk
