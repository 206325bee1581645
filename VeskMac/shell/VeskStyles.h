#pragma once
// The wordmark and the two button styles every own view of the program draws with.
// Buttons paint themselves from the palette; the whole frame is the hit area, not only
// the label.

#include "VeskMac/shell/VeskPalette.h"

#include <QAbstractButton>
#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QLabel>
#include <QPalette>

#include <functional>

#include <optional>

class QPainter;

namespace vesk {

// The system face at a size in design points; one point is drawn as one pixel, which the
// layouts are measured in.
QFont systemFont(qreal points, QFont::Weight weight = QFont::Normal);
// The default face at a size in typographic points, which the shelf is measured in.
QFont pointFont(qreal points, QFont::Weight weight);
// A copy of base at a size in pixels.
QFont sizedFont(const QFont& base, int pixelSize, QFont::Weight weight = QFont::Normal);
// The widget's text colour, resolved for the appearance its palette shows, and resolved again
// whenever that palette changes (a light/dark switch reaches every widget as one).
void setTextColor(QWidget* widget, const DynamicColor& color);
// The same for any role of the widget's palette. A widget's own Window colour does not decide
// its appearance: that comes from its parent (or the application, for a window).
void setPaletteColor(QWidget* widget, QPalette::ColorRole role, const DynamicColor& color);
// Runs apply now and again after every palette change of the view, for colours a view puts
// into styles, stylesheets or child widgets itself. Palette changes that apply makes do not
// run it again.
void followPalette(QWidget* view, std::function<void()> apply);
// The appearance a widget is drawn in, leaving out a Window colour set by setPaletteColor.
AppearanceMatch appearanceFor(const QWidget* widget);

// The ease-out timing curve of the program's animations (cubic Bézier 0, 0, 0.58, 1).
QEasingCurve easeOutCurve();

// Keyboard focus of the program's own painted controls: reached with Tab (a click does not
// take focus, as with the desktop's own buttons), and while focused they draw an accent ring
// just inside their frame.
void takesKeyboardFocus(QWidget* control);
// color: the ring's colour where the accent would not show (on an accent fill).
void drawFocusRing(QPainter& painter, const QWidget& control, const QRectF& frame, qreal radius,
                   std::optional<QColor> color = std::nullopt);

// Sizes the window to its contents, centres it on its screen's free area, shows it in front
// and activates it.
void presentCentred(QWidget* window);

// The product name "vesk" in the display face "Pacifico-Regular" at a fixed size. The face is
// registered by the resource-font catalogue; when it is not installed the wordmark falls back
// to the system's cursive face, italic, so it still reads as a wordmark.
class VeskWordmark final : public QLabel {
    Q_OBJECT
public:
    VeskWordmark(double size, QColor color, QWidget* parent = nullptr);

    static const QString& fontName();
    // Whether the display face is known to the font database.
    static bool hasDisplayFace();

    double wordmarkSize() const { return m_size; }
    QColor color() const { return m_color; }

private:
    double m_size;
    QColor m_color;
};

class VeskButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Style { primary, secondary };

    VeskButton(Style style, const QString& text, bool fillsWidth = false, QWidget* parent = nullptr);

    Style style() const { return m_style; }
    bool fillsWidth() const { return m_fillsWidth; }
    // Horizontal padding on each side of the label.
    int horizontalPadding() const;
    int minimumButtonHeight() const;
    // The colours the button draws with in its current state and appearance.
    QColor fillColor() const;
    QColor labelColor() const;
    // The secondary style's outline; none for the primary one.
    std::optional<QColor> outlineColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void changeEvent(QEvent* event) override;

private:
    AppearanceMatch appearance() const { return appearanceOf(palette()); }

    Style m_style;
    bool m_fillsWidth;
};

// VeskButton(Style::primary, ...): accent fill, white label; disabledFill and disabledText when
// disabled (the pressed state is then ignored); accent at 0.85 opacity while pressed.
class VeskPrimaryButton final : public VeskButton {
    Q_OBJECT
public:
    explicit VeskPrimaryButton(const QString& text, bool fillsWidth = false, QWidget* parent = nullptr)
        : VeskButton(Style::primary, text, fillsWidth, parent) {}
};

// Surface fill (surfaceSubtle while pressed), textPrimary label, borderStrong outline. It does
// not read the enabled state: disabled it looks the same and only stops reacting.
class VeskSecondaryButton final : public VeskButton {
    Q_OBJECT
public:
    explicit VeskSecondaryButton(const QString& text, bool fillsWidth = false, QWidget* parent = nullptr)
        : VeskButton(Style::secondary, text, fillsWidth, parent) {}
};

} // namespace vesk
