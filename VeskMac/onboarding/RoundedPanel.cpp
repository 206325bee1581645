/*
 * Paints a rounded background whose colours are looked up at each paint, with an optional 1-pixel
 * border.
 */
#include "VeskMac/onboarding/OnboardingViewParts.h"

#include <QPainter>

namespace vesk::onboardingView {

// The stroke is kept as a pointer, so that colour must outlive the panel; null means no border.
RoundedPanel::RoundedPanel(const DynamicColor& fill, double radius, const DynamicColor* stroke)
    : m_fill(fill), m_radius(radius), m_stroke(stroke) {}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(m_fill.current());
    if (m_stroke)
        painter.setPen(QPen(m_stroke->current(), 1));
    else
        painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
}

} // namespace vesk::onboardingView
