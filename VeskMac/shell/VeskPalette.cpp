#include "VeskMac/shell/VeskPalette.h"

#include <QGuiApplication>

namespace vesk {

QColor DynamicColor::resolved(std::optional<AppearanceMatch> match) const {
    QColor color = QColor::fromRgb(match == AppearanceMatch::dark ? m_dark : m_light);
    color.setAlphaF(static_cast<float>(m_alpha));
    return color;
}

QColor DynamicColor::current() const {
    return resolved(currentAppearance());
}

AppearanceMatch appearanceOf(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128 ? AppearanceMatch::dark : AppearanceMatch::light;
}

AppearanceMatch currentAppearance() {
    // Without a GUI platform (a plain core application) there is no palette to read.
    if (QGuiApplication::platformName().isEmpty()) {
        return AppearanceMatch::light;
    }
    return appearanceOf(QGuiApplication::palette());
}

#define VESK_PALETTE_MEMBER(name, light, dark, alpha)                                                        \
    const DynamicColor& VeskPalette::name() {                                                                \
        static const DynamicColor color(light, dark, alpha);                                                 \
        return color;                                                                                        \
    }

VESK_PALETTE_MEMBER(background, 0xFCFBFE, 0x201E28, 1.0)
VESK_PALETTE_MEMBER(surface, 0xFFFFFF, 0x2A2833, 1.0)
VESK_PALETTE_MEMBER(surfaceSubtle, 0xF3F1F7, 0x2A2833, 1.0)
VESK_PALETTE_MEMBER(disabledFill, 0xF3F1F7, 0x2A2833, 1.0)
VESK_PALETTE_MEMBER(border, 0xE6E3EE, 0x3A3746, 1.0)
VESK_PALETTE_MEMBER(borderStrong, 0xDAD6E4, 0x4A4656, 1.0)
VESK_PALETTE_MEMBER(track, 0xDAD6E4, 0x4A4656, 1.0)
VESK_PALETTE_MEMBER(textPrimary, 0x1B1924, 0xF3F1F8, 1.0)
VESK_PALETTE_MEMBER(textSecondary, 0x4A4658, 0xCFCAD9, 1.0)
VESK_PALETTE_MEMBER(textTertiary, 0x5F5B6B, 0xB2ADBE, 1.0)
VESK_PALETTE_MEMBER(disabledText, 0x6B6779, 0x8E8A9C, 1.0)
VESK_PALETTE_MEMBER(accent, 0x7859E3, 0x9C84F2, 1.0)
VESK_PALETTE_MEMBER(accentSoft, 0xEFEBFC, 0x2F2850, 1.0)
VESK_PALETTE_MEMBER(accentSoftTranslucent, 0xEFEBFC, 0x2F2850, 0.94)
VESK_PALETTE_MEMBER(accentText, 0x3D2A99, 0xD3C8FA, 1.0)
VESK_PALETTE_MEMBER(accentDeep, 0x7A42CF, 0x5B33A8, 1.0)
VESK_PALETTE_MEMBER(accentDash, 0xB3A8E6, 0x6E62A8, 1.0)
VESK_PALETTE_MEMBER(success, 0x1E7A46, 0x63D293, 1.0)
VESK_PALETTE_MEMBER(noticeBackground, 0xFFF4DE, 0x3A2F17, 1.0)
VESK_PALETTE_MEMBER(noticeText, 0x4A3300, 0xF4DDA9, 1.0)
VESK_PALETTE_MEMBER(noticeIcon, 0x6B4A00, 0xE9C67A, 1.0)
VESK_PALETTE_MEMBER(problemBackground, 0xFDECEC, 0x3D1F22, 1.0)
VESK_PALETTE_MEMBER(problemText, 0x7A1D1D, 0xF6C3C3, 1.0)

#undef VESK_PALETTE_MEMBER

} // namespace vesk
