/*
 * Draws a link chip and turns a left-button move past the drag threshold into a copy drag of the
 * practice link. The press position is kept so that later moves can be measured from it. The
 * callback hears true just before the drag runs and false once it has ended, however the drop
 * turned out; exec blocks in between while other events are still handled.
 */
#include "VeskMac/onboarding/OnboardingViewParts.h"

#include "VeskMac/onboarding/OnboardingView.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include <utility>

namespace vesk::onboardingView {

PracticeChip::PracticeChip(std::function<void(bool)> onDrag) : m_onDrag(std::move(onDrag)) {
    setObjectName(QStringLiteral("onboarding.shelf.link"));
    setAccessibleDescription(localText("Drag to the shelf"));
    setAccessibleName(PracticeLink::label());
    setCursor(Qt::OpenHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(6);
    layout->addWidget(
        new OnboardingSymbol(OnboardingSymbol::Kind::link, 14, VeskPalette::textPrimary(), this));
    layout->addWidget(
        onboardingLabel(PracticeLink::label(), 12, QFont::DemiBold, &VeskPalette::textPrimary(), this));
    setFixedHeight(34);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PracticeChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(VeskPalette::surface().current());
    painter.setPen(QPen(VeskPalette::borderStrong().current(), 1));
    // Half a pixel in on each side, the 1-pixel border lies wholly inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
}

void PracticeChip::mousePressEvent(QMouseEvent* event) {
    m_pressedAt = event->position().toPoint();
}

void PracticeChip::mouseMoveEvent(QMouseEvent* event) {
    // With a threshold of 10, a move from (5, 5) to (11, 8) counts 9 and is ignored; (11, 9)
    // counts 10 and starts the drag.
    if (!(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - m_pressedAt).manhattanLength() < QApplication::startDragDistance())
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(PracticeLink::mimeData());
    drag->setPixmap(grab());
    // The drop may rebuild the page, and this chip with it, before exec returns.
    const std::function<void(bool)> onDrag = m_onDrag;
    onDrag(true);
    drag->exec(Qt::CopyAction);
    onDrag(false);
}

} // namespace vesk::onboardingView
