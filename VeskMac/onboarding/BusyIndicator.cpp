/*
 * Draws three dots in a row and moves the full-strength one along every 300 ms: the timer steps
 * m_phase through 0, 1, 2 and asks for a repaint, which reads it.
 */
#include "VeskMac/onboarding/OnboardingViewParts.h"

#include <QPainter>
#include <QTimer>

namespace vesk::onboardingView {

BusyIndicator::BusyIndicator(int size, QWidget* parent) : QWidget(parent) {
    setFixedSize(size * 2, size);
    setObjectName(QStringLiteral("onboarding.progress"));
    m_timer.setInterval(300);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
        m_phase = (m_phase + 1) % 3;
        update();
    });
    m_timer.start();
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // At size 10 the widget is 20 by 10: dots 4 across, centred at x 3.3, 10 and 16.7.
    const double d = height() / 2.5;
    for (int i = 0; i < 3; ++i) {
        QColor c = VeskPalette::accent().current();
        c.setAlphaF(i == m_phase ? 1.0 : 0.35);
        painter.setBrush(c);
        painter.drawEllipse(QPointF(width() / 6.0 + i * width() / 3.0, height() / 2.0), d / 2, d / 2);
    }
}

} // namespace vesk::onboardingView
