#pragma once
// The program's named colours. Each answers one of two fixed sRGB colours depending on the
// appearance it is drawn in: the dark value only when the appearance's best match is dark,
// the light value in every other case. Every member is made once (thread-safe function-local
// statics) and the same object is returned afterwards, so it may be read from any thread.

#include <QColor>
#include <QPalette>
#include <QRgb>

#include <optional>

namespace vesk {

// The best match of a drawing appearance among dark and light; none when it matches neither.
enum class AppearanceMatch { light, dark };

class DynamicColor {
public:
    constexpr DynamicColor(QRgb light, QRgb dark, double alpha = 1.0)
        : m_light(light), m_dark(dark), m_alpha(alpha) {}

    QColor resolved(std::optional<AppearanceMatch> match) const;
    // The colour for the application's current palette.
    QColor current() const;
    QColor light() const { return resolved(AppearanceMatch::light); }
    QColor dark() const { return resolved(AppearanceMatch::dark); }
    double alpha() const { return m_alpha; }

private:
    QRgb m_light;
    QRgb m_dark;
    double m_alpha;
};

// Dark when the window colour of the palette is dark; Qt has no appearance name of its own.
AppearanceMatch appearanceOf(const QPalette& palette);
// The application's palette's appearance.
AppearanceMatch currentAppearance();

struct VeskPalette {
    static const DynamicColor& background();
    static const DynamicColor& surface();
    static const DynamicColor& surfaceSubtle();
    static const DynamicColor& disabledFill();
    static const DynamicColor& border();
    static const DynamicColor& borderStrong();
    static const DynamicColor& track();
    static const DynamicColor& textPrimary();
    static const DynamicColor& textSecondary();
    static const DynamicColor& textTertiary();
    static const DynamicColor& disabledText();
    static const DynamicColor& accent();
    static const DynamicColor& accentSoft();
    static const DynamicColor& accentSoftTranslucent();
    static const DynamicColor& accentText();
    static const DynamicColor& accentDeep();
    static const DynamicColor& accentDash();
    static const DynamicColor& success();
    static const DynamicColor& noticeBackground();
    static const DynamicColor& noticeText();
    static const DynamicColor& noticeIcon();
    static const DynamicColor& problemBackground();
    static const DynamicColor& problemText();
};

} // namespace vesk
