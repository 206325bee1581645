#include "VeskMac/library/SidebarListRow.h"

#include "VeskMac/library/LibrarySymbols.h"
#include "VeskMac/shell/VeskPalette.h"
#include "VeskMac/shell/VeskStyles.h"
#include "platform/foundation/Localization.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace vesk {

namespace {

constexpr int ringOutset = 4;
constexpr qreal hotRingWidth = 2.0;
constexpr qreal ringRadius = 6.0;

} // namespace

SidebarListRow::SidebarListRow(ListTarget list, bool isHot, QWidget* parent)
    : QWidget(parent), m_list(std::move(list)), m_isHot(isHot), m_ringWidth(isHot ? hotRingWidth : 0.0),
      m_icon(new QLabel(this)), m_title(new QLabel(this)), m_count(new QLabel(this)) {
    m_ringAnimation.setDuration(ringDuration);
    m_ringAnimation.setEasingCurve(easeOutCurve());
    connect(&m_ringAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_ringWidth = value.toReal();
        update();
    });
    setObjectName(QStringLiteral("library.list.") + m_list.id);
    auto* row = new QHBoxLayout(this);
    // Room for the ring around the row itself: the widget is the row plus the ring's outset.
    row->setContentsMargins(ringOutset, ringOutset + 2, ringOutset, ringOutset + 2);
    row->setSpacing(8);
    m_icon->setPixmap(librarySymbol(QStringLiteral("square.grid.2x2")).pixmap(16, 16));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setMinimumWidth(0);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont countFont = font();
    countFont.setPixelSize(12);
    m_count->setFont(countFont);
    setTextColor(m_count, VeskPalette::textTertiary());
    row->addWidget(m_icon);
    row->addWidget(m_title, 1);
    row->addSpacing(4);
    row->addWidget(m_count);
    setCursor(Qt::PointingHandCursor);
    refresh();
}

QRect SidebarListRow::rowRect() const {
    return rect().adjusted(ringOutset, ringOutset, -ringOutset, -ringOutset);
}

QString SidebarListRow::accessibilityText(const ListTarget& list) {
    return localizedFormat(localization::VeskMac, "%@, %lld Vesks", list.title, list.veskCount);
}

void SidebarListRow::setList(const ListTarget& list) {
    if (list == m_list)
        return;
    m_list = list;
    refresh();
}

void SidebarListRow::setHot(bool hot, bool animate) {
    if (hot == m_isHot)
        return;
    m_isHot = hot;
    m_ringAnimation.stop();
    const qreal target = hot ? hotRingWidth : 0.0;
    if (!animate) {
        m_ringWidth = target;
        update();
        return;
    }
    m_ringAnimation.setStartValue(m_ringWidth);
    m_ringAnimation.setEndValue(target);
    m_ringAnimation.start();
}

void SidebarListRow::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void SidebarListRow::refresh() {
    // Titles are the user's own text: never a localization key, never rich text.
    const QString elided = m_title->fontMetrics().elidedText(m_list.title, Qt::ElideRight, m_title->width());
    m_title->setText(m_title->width() > 0 ? elided : m_list.title);
    m_title->setToolTip(m_list.title);
    m_count->setText(QLocale().toString(m_list.veskCount));
    setAccessibleName(accessibilityText(m_list));
}

void SidebarListRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(VeskPalette::accentSoft().resolved(appearanceOf(palette())));
        painter.drawRoundedRect(QRectF(rowRect()).adjusted(-2, 0, 2, 0), ringRadius, ringRadius);
    }
    if (m_ringWidth <= 0)
        return;
    // Stroked inside its border, 4 points outside the row.
    const qreal width = m_ringWidth;
    const QRectF ring = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    QPen pen(VeskPalette::accent().resolved(appearanceOf(palette())), width);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(ring, ringRadius, ringRadius);
}

void SidebarListRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        onClick();
}

void SidebarListRow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    onGeometryChange();
}

void SidebarListRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
    onGeometryChange();
}

void SidebarListRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange)
        refresh();
}

} // namespace vesk
