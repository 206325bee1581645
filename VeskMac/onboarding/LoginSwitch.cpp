/*
 * Draws a checkable button as a pill-shaped switch, taking track colour and knob side from
 * isChecked() at each paint.
 */
#include "VeskMac/onboarding/OnboardingViewParts.h"

#include <QPainter>

namespace vesk::onboardingView {

LoginSwitch::LoginSwitch() {
    setCheckable(true);
    setFixedSize(38, 22);
    setObjectName(QStringLiteral("loginItem.toggle"));
    setAccessibleName(localText("Open Vesk at login"));
    takesKeyboardFocus(this);
}

void LoginSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? VeskPalette::accent().current() : VeskPalette::track().current());
    painter.drawRoundedRect(QRectF(rect()), 11, 11);
    painter.setBrush(Qt::white);
    // The knob is 18 wide: off it spans 2 to 20, on it spans 18 to 36, leaving a margin of 2 in
    // the 38-wide track.
    painter.drawEllipse(QRectF(isChecked() ? 18 : 2, 2, 18, 18));
    drawFocusRing(painter, *this, QRectF(rect()), 11,
                  isChecked() ? std::optional<QColor>(VeskPalette::textPrimary().current()) : std::nullopt);
}

} // namespace vesk::onboardingView
