#include "VeskMac/shell/VeskStyles.h"

#include "platform/desktop/DesktopWindows.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>
#include <vector>

namespace vesk {

void takesKeyboardFocus(QWidget* control) {
    control->setFocusPolicy(Qt::TabFocus);
}

void drawFocusRing(QPainter& painter, const QWidget& control, const QRectF& frame, qreal radius,
                   std::optional<QColor> color) {
    if (!control.hasFocus())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ring = color.value_or(VeskPalette::accent().resolved(appearanceOf(control.palette())));
    painter.setPen(QPen(ring, 2));
    painter.setBrush(Qt::NoBrush);
    painter.setOpacity(1.0);
    painter.drawRoundedRect(frame.adjusted(1, 1, -1, -1), std::max<qreal>(0, radius - 1),
                            std::max<qreal>(0, radius - 1));
    painter.restore();
}

void presentCentred(QWidget* window) {
    window->adjustSize();
    if (QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    bringForward(*window);
}

QFont systemFont(qreal points, QFont::Weight weight) {
    return sizedFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont), qRound(points), weight);
}

QFont pointFont(qreal points, QFont::Weight weight) {
    QFont font;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QFont sizedFont(const QFont& base, int pixelSize, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

namespace {

// Keeps a widget's palette colours and view styles in step with its appearance.
class PaletteFollower final : public QObject {
public:
    explicit PaletteFollower(QWidget* widget) : QObject(widget), m_widget(widget) {
        widget->installEventFilter(this);
    }

    static PaletteFollower* of(QWidget* widget) {
        for (QObject* child : widget->children()) {
            if (auto* follower = dynamic_cast<PaletteFollower*>(child))
                return follower;
        }
        return new PaletteFollower(widget);
    }

    bool ownsWindowColor() const {
        return std::any_of(m_colors.begin(), m_colors.end(),
                           [](const auto& entry) { return entry.first == QPalette::Window; });
    }

    void setColor(QPalette::ColorRole role, const DynamicColor& color) {
        m_colors.removeIf([role](const auto& entry) { return entry.first == role; });
        m_colors.append({role, color});
        run([this] { resolveColors(); });
    }

    void addApply(std::function<void()> apply) {
        m_applies.push_back(std::move(apply));
        run(m_applies.back());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_widget && event->type() == QEvent::PaletteChange && !m_running) {
            run([this] {
                resolveColors();
                // A copy: an apply may add followers of its own.
                const std::vector<std::function<void()>> applies = m_applies;
                for (const auto& apply : applies)
                    apply();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    template <typename Work> void run(const Work& work) {
        if (m_running)
            return;
        m_running = true;
        work();
        m_running = false;
    }

    void resolveColors() {
        if (m_colors.isEmpty())
            return;
        // Set from a parent's own palette change, the widget still shows the parent's former
        // palette; setting ours takes in the parent's new one, and the change that brings it
        // comes while we run: resolve once more for the appearance it brought.
        for (int pass = 0; pass < 2; ++pass) {
            const AppearanceMatch match = appearanceFor(m_widget);
            QPalette palette = m_widget->palette();
            for (const auto& [role, color] : std::as_const(m_colors))
                palette.setColor(role, color.resolved(match));
            m_widget->setPalette(palette);
            if (appearanceFor(m_widget) == match)
                break;
        }
    }

    QWidget* m_widget;
    QList<std::pair<QPalette::ColorRole, DynamicColor>> m_colors;
    std::vector<std::function<void()>> m_applies;
    bool m_running = false;
};

} // namespace

AppearanceMatch appearanceFor(const QWidget* widget) {
    for (QObject* child : widget->children()) {
        if (auto* follower = dynamic_cast<PaletteFollower*>(child); follower && follower->ownsWindowColor()) {
            if (const QWidget* parent = widget->parentWidget())
                return appearanceFor(parent);
            return currentAppearance();
        }
    }
    return appearanceOf(widget->palette());
}

void setTextColor(QWidget* widget, const DynamicColor& color) {
    setPaletteColor(widget, QPalette::WindowText, color);
}

void setPaletteColor(QWidget* widget, QPalette::ColorRole role, const DynamicColor& color) {
    PaletteFollower::of(widget)->setColor(role, color);
}

void followPalette(QWidget* view, std::function<void()> apply) {
    PaletteFollower::of(view)->addApply(std::move(apply));
}

QEasingCurve easeOutCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

namespace {

QFont buttonFont() {
    QFont font;
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

VeskWordmark::VeskWordmark(double size, QColor color, QWidget* parent)
    : QLabel(QStringLiteral("vesk"), parent), m_size(size), m_color(color) {
    QFont font;
    if (hasDisplayFace()) {
        font.setFamily(QStringLiteral("Pacifico"));
    } else {
        font.setStyleHint(QFont::Cursive);
        font.setItalic(true);
        font.setWeight(QFont::Bold);
    }
    // A fixed pixel size: the wordmark does not follow the user's text size.
    font.setPixelSize(qMax(1, qRound(size)));
    setFont(font);
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, color);
    setPalette(colors);
    setAccessibleName(QStringLiteral("Vesk"));
}

const QString& VeskWordmark::fontName() {
    static const QString name = QStringLiteral("Pacifico-Regular");
    return name;
}

bool VeskWordmark::hasDisplayFace() {
    return QFontDatabase::families().contains(QStringLiteral("Pacifico"));
}

VeskButton::VeskButton(Style style, const QString& text, bool fillsWidth, QWidget* parent)
    : QAbstractButton(parent), m_style(style), m_fillsWidth(fillsWidth) {
    setText(text);
    setFont(buttonFont());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(fillsWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    takesKeyboardFocus(this);
}

int VeskButton::horizontalPadding() const {
    if (m_style == Style::primary) {
        return 22;
    }
    return m_fillsWidth ? 0 : 14;
}

int VeskButton::minimumButtonHeight() const {
    return m_style == Style::primary ? 36 : 34;
}

QColor VeskButton::fillColor() const {
    const AppearanceMatch match = appearance();
    if (m_style == Style::primary) {
        if (!isEnabled()) {
            return VeskPalette::disabledFill().resolved(match);
        }
        QColor fill = VeskPalette::accent().resolved(match);
        if (isDown()) {
            fill.setAlphaF(0.85F);
        }
        return fill;
    }
    return (isDown() ? VeskPalette::surfaceSubtle() : VeskPalette::surface()).resolved(match);
}

QColor VeskButton::labelColor() const {
    if (m_style == Style::primary) {
        return isEnabled() ? QColor(Qt::white) : VeskPalette::disabledText().resolved(appearance());
    }
    return VeskPalette::textPrimary().resolved(appearance());
}

std::optional<QColor> VeskButton::outlineColor() const {
    if (m_style == Style::primary) {
        return std::nullopt;
    }
    return VeskPalette::borderStrong().resolved(appearance());
}

QSize VeskButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const int width = metrics.horizontalAdvance(text()) + 2 * horizontalPadding();
    const int height = qMax(minimumButtonHeight(), metrics.height());
    return {width, height};
}

void VeskButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(frame, 10, 10);
    p.fillPath(shape, fillColor());
    if (const auto outline = outlineColor()) {
        // Stroked inside the edge: half a pixel in from the frame.
        QPainterPath inner;
        inner.addRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 9.5, 9.5);
        p.setPen(QPen(*outline, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(inner);
    }
    p.setPen(labelColor());
    p.setFont(font());
    const QRect labelArea = rect().adjusted(horizontalPadding(), 0, -horizontalPadding(), 0);
    p.drawText(labelArea, Qt::AlignCenter, text());
    // On the accent fill the ring takes the label's colour, a little further in.
    if (m_style == Style::primary)
        drawFocusRing(p, *this, frame.adjusted(2, 2, -2, -2), 8, labelColor());
    else
        drawFocusRing(p, *this, frame, 10);
}

void VeskButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange) {
        update();
    }
    QAbstractButton::changeEvent(event);
}

} // namespace vesk
