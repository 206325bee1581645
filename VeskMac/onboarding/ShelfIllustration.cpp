/*
 * Paints a small fixed picture of a screen: a window, a tilted item being dragged from it, and the
 * shelf at the right edge.
 */
#include "VeskMac/onboarding/OnboardingViewParts.h"

#include <QPainter>
#include <QPainterPath>

namespace vesk::onboardingView {

ShelfIllustration::ShelfIllustration() {
    setFixedSize(212, 140);
    setAccessibleName(localText("A screen with the Vesk shelf at its right edge"));
}

void ShelfIllustration::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 12, 12);
    painter.setClipPath(clip);
    painter.setBrush(VeskPalette::accentSoft().current());
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
    painter.setBrush(VeskPalette::surface().current());
    painter.drawRoundedRect(QRectF(16, 28, 104, 78), 8, 8);
    painter.save();
    // The origin moves to the item's centre, (124, 67), so it tilts about its own middle;
    // restore() keeps the shelf upright.
    painter.translate(96 + 28, 58 + 9);
    painter.rotate(-4);
    painter.drawRoundedRect(QRectF(-28, -9, 56, 18), 5, 5);
    painter.restore();
    QPainterPath shelf;
    shelf.addRoundedRect(QRectF(172, 18, 60, 104), 10, 10);
    painter.setBrush(VeskPalette::accent().current());
    // The shelf is 60 wide but 40 show, up to the widget's edge at 212, so its left corners are
    // round and its right side is straight.
    painter.setClipRect(QRectF(172, 18, 40, 104));
    painter.drawPath(shelf);
}

} // namespace vesk::onboardingView
