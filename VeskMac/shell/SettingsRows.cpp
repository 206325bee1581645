#include "VeskMac/shell/SettingsRows.h"
#include "VeskMac/shell/VeskStyles.h"

#include "VeskMac/shell/VeskPalette.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

// Title at 13 pt medium over an optional detail at 12 pt in textTertiary that wraps onto as
// many lines as it needs.
QVBoxLayout* titleAndDetail(QWidget* owner, const QString& title, const std::optional<QString>& detail,
                            QLabel** detailLabel) {
    auto* labels = new QVBoxLayout();
    labels->setSpacing(2);
    auto* titleLabel = new QLabel(title, owner);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(sizedFont(titleLabel->font(), 13, QFont::Medium));
    labels->addWidget(titleLabel);
    if (detail) {
        auto* label = new QLabel(*detail, owner);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(sizedFont(label->font(), 12));
        setTextColor(label, VeskPalette::textTertiary());
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        label->setSizePolicy(policy);
        labels->addWidget(label);
        if (detailLabel) {
            *detailLabel = label;
        }
    }
    return labels;
}

QPainterPath gearPath(const QRectF& r) {
    const QPointF c = r.center();
    const double outer = r.width() * 0.46;
    const double inner = r.width() * 0.34;
    QPainterPath path;
    constexpr int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
        const double a0 = (i * M_PI) / teeth;
        const double a1 = ((i + 1) * M_PI) / teeth;
        const double radius = (i % 2 == 0) ? outer : inner;
        const QPointF p0(c.x() + radius * std::cos(a0), c.y() + radius * std::sin(a0));
        const QPointF p1(c.x() + radius * std::cos(a1), c.y() + radius * std::sin(a1));
        if (i == 0) {
            path.moveTo(p0);
        } else {
            path.lineTo(p0);
        }
        path.lineTo(p1);
    }
    path.closeSubpath();
    path.addEllipse(c, r.width() * 0.13, r.width() * 0.13);
    return path;
}

QPainterPath starPath(const QPointF& c, double radius) {
    QPainterPath path;
    for (int i = 0; i < 8; ++i) {
        const double angle = i * M_PI / 4 - M_PI / 2;
        const double length = (i % 2 == 0) ? radius : radius * 0.3;
        const QPointF p(c.x() + length * std::cos(angle), c.y() + length * std::sin(angle));
        if (i == 0) {
            path.moveTo(p);
        } else {
            path.lineTo(p);
        }
    }
    path.closeSubpath();
    return path;
}

} // namespace

bool paintSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color) {
    const double side = std::min(rect.width(), rect.height());
    const QRectF r(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    const double stroke = std::max(1.2, side / 12);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const double u = side / 24;
    auto at = [&](double x, double y) { return QPointF(r.left() + x * u, r.top() + y * u); };
    bool drawn = true;
    if (name == QLatin1String("gearshape")) {
        painter.drawPath(gearPath(r));
    } else if (name == QLatin1String("person.crop.circle")) {
        painter.drawEllipse(r.adjusted(stroke, stroke, -stroke, -stroke));
        painter.drawEllipse(at(12, 9.5), 3.5 * u, 3.5 * u);
        QPainterPath shoulders;
        shoulders.moveTo(at(5.5, 19));
        shoulders.cubicTo(at(7, 15), at(17, 15), at(18.5, 19));
        painter.drawPath(shoulders);
    } else if (name == QLatin1String("bell.badge")) {
        QPainterPath bell;
        bell.moveTo(at(5, 17));
        bell.lineTo(at(19, 17));
        bell.cubicTo(at(17, 15), at(17.5, 13), at(17.5, 10));
        bell.cubicTo(at(17.5, 6), at(15, 4), at(12, 4));
        bell.cubicTo(at(9, 4), at(6.5, 6), at(6.5, 10));
        bell.cubicTo(at(6.5, 13), at(7, 15), at(5, 17));
        painter.drawPath(bell);
        painter.drawLine(at(10, 20), at(14, 20));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(at(18.5, 5), 3 * u, 3 * u);
    } else if (name == QLatin1String("sparkles")) {
        painter.drawPath(starPath(at(10, 13), 8 * u));
        painter.drawPath(starPath(at(19, 5), 3.5 * u));
    } else if (name == QLatin1String("questionmark.circle")) {
        painter.drawEllipse(r.adjusted(stroke, stroke, -stroke, -stroke));
        QPainterPath hook;
        hook.moveTo(at(9, 9.5));
        hook.cubicTo(at(9, 6), at(15, 6), at(15, 9.5));
        hook.cubicTo(at(15, 12), at(12, 12), at(12, 14.5));
        painter.drawPath(hook);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(at(12, 17.5), 1.2 * u, 1.2 * u);
    } else if (name == QLatin1String("hammer")) {
        painter.drawLine(at(6, 20), at(14, 10));
        QPainterPath head;
        head.moveTo(at(10, 6));
        head.lineTo(at(15, 3.5));
        head.lineTo(at(21, 9.5));
        head.lineTo(at(17.5, 12.5));
        head.closeSubpath();
        painter.drawPath(head);
    } else if (name == QLatin1String("bag")) {
        QPainterPath body;
        body.moveTo(at(5, 8));
        body.lineTo(at(19, 8));
        body.lineTo(at(18, 21));
        body.lineTo(at(6, 21));
        body.closeSubpath();
        painter.drawPath(body);
        QPainterPath handle;
        handle.moveTo(at(9, 8));
        handle.lineTo(at(9, 6));
        handle.arcTo(QRectF(at(9, 3), at(15, 9)), 180, -180);
        handle.lineTo(at(15, 8));
        painter.drawPath(handle);
    } else {
        drawn = false;
    }
    painter.restore();
    return drawn;
}

SettingsButtonRow::SettingsButtonRow(const QString& title, const std::optional<QString>& detail,
                                     const QString& button, const QString& identifier,
                                     SettingsButtonRole role, std::function<void()> action, QWidget* parent)
    : QWidget(parent), m_role(role) {
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addLayout(titleAndDetail(this, title, detail, &m_detail), 1);
    row->addSpacing(8);
    m_button = new QPushButton(button, this);
    m_button->setObjectName(identifier);
    m_button->setAutoDefault(false);
    if (role == SettingsButtonRole::destructive) {
        setPaletteColor(m_button, QPalette::ButtonText, VeskPalette::problemText());
    }
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    connect(m_button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
}

SettingsButtonRow* makeSettingsLinkRow(const QString& title, const std::optional<QString>& detail,
                                       const QString& button, const QUrl& url, const QString& identifier,
                                       std::function<void(const QUrl&)> openURL, QWidget* parent) {
    return new SettingsButtonRow(
        title, detail, button, identifier, SettingsButtonRole::none,
        [url, openURL = std::move(openURL)] { openURL(url); }, parent);
}

SettingsToggleRow::SettingsToggleRow(const QString& title, const QString& detail, BoolBinding isOn,
                                     const QString& identifier, QWidget* parent)
    : QWidget(parent), m_isOn(std::move(isOn)) {
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addLayout(titleAndDetail(this, title, detail, nullptr), 1);
    m_toggle = new QCheckBox(this);
    m_toggle->setObjectName(identifier);
    m_toggle->setAccessibleName(title);
    row->addWidget(m_toggle, 0, Qt::AlignVCenter);
    refresh();
    connect(m_toggle, &QCheckBox::clicked, this, [this](bool on) {
        m_isOn.set(on);
        refresh();
    });
}

void SettingsToggleRow::refresh() {
    const bool on = m_isOn.get();
    if (m_toggle->isChecked() != on) {
        m_toggle->setChecked(on);
    }
}

SettingsTabButton::SettingsTabButton(SettingsTab tab, bool isSelected, std::function<void()> action,
                                     QWidget* parent)
    : QAbstractButton(parent), m_tab(tab) {
    setObjectName(SettingsTabs::buttonIdentifier(tab));
    setText(SettingsTabs::title(tab));
    setAccessibleName(SettingsTabs::title(tab));
    // Checked is how Qt tells assistive technology that the button is the selected one.
    setCheckable(true);
    setChecked(isSelected);
    setFixedSize(84, 48);
    setCursor(Qt::PointingHandCursor);
    takesKeyboardFocus(this);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

QColor SettingsTabButton::foreground() const {
    return isSelected() ? VeskPalette::accent().current() : VeskPalette::textSecondary().current();
}

QColor SettingsTabButton::background() const {
    return isSelected() ? VeskPalette::accentSoft().current() : QColor(Qt::transparent);
}

void SettingsTabButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background());
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    // Symbol at 17 in a frame 20 high, 3 above the 11 pt title; the pair is centred.
    const QFont titleFont = sizedFont(font(), 11);
    const QFontMetrics metrics(titleFont);
    const int contentHeight = 20 + 3 + metrics.height();
    const int top = (height() - contentHeight) / 2;
    paintSymbol(painter, SettingsTabs::symbolName(m_tab), QRectF((width() - 17) / 2.0, top + 1.5, 17, 17),
                foreground());
    painter.setPen(foreground());
    painter.setFont(titleFont);
    painter.drawText(QRect(0, top + 23, width(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop, text());
    drawFocusRing(painter, *this, QRectF(rect()), 8);
}

} // namespace vesk
