/*
 * Turns one screenshot intent into a selectable card: a title over a wrapping subtitle, with the
 * fill and edge showing selection. The constructor takes the selected state once and stores it
 * both as the button's checked state and in m_selected, and painting reads m_selected.
 */
#include "VeskMac/onboarding/OnboardingViewParts.h"

#include <QPainter>
#include <QVBoxLayout>

namespace vesk::onboardingView {

IntentTile::IntentTile(ScreenshotSuggestionIntent intent, bool selected) : m_selected(selected) {
    setObjectName(QStringLiteral("onboarding.intent.") + rawValue(intent));
    setCheckable(true);
    setChecked(selected);
    setAccessibleName(ScreenshotSuggestionIntents::title(intent));
    setFixedHeight(92);
    // An explicit minimum replaces the one the inner layout would ask for, so a long title can't
    // stop tiles in a row from shrinking.
    setMinimumWidth(10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(4);
    auto* title = onboardingLabel(ScreenshotSuggestionIntents::title(intent), 13, QFont::Bold,
                                  &VeskPalette::textPrimary(), this);
    auto* subtitle = onboardingLabel(ScreenshotSuggestionIntents::subtitle(intent), 11, QFont::Normal,
                                     &VeskPalette::textSecondary(), this);
    subtitle->setWordWrap(true);
    // Without this attribute a click on the text would land on the label instead of the button
    // under it.
    for (auto* label : {title, subtitle}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(label);
    }
    layout->addStretch(1);
    takesKeyboardFocus(this);
}

void IntentTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_selected ? VeskPalette::accentSoft().current()
                                : VeskPalette::surfaceSubtle().current());
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
    painter.setPen(
        QPen(m_selected ? VeskPalette::accent().current() : VeskPalette::surfaceSubtle().current(), 2));
    painter.setBrush(Qt::NoBrush);
    // A pen 2 wide is centred on its path, so the inset of 1 keeps the whole stroke inside the
    // tile, and radius 11 (12 - 1) follows the fill's corner.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11, 11);
    // A selected tile's edge is already the accent: the ring sits inside it, in the text colour.
    if (m_selected)
        drawFocusRing(painter, *this, QRectF(rect()).adjusted(2, 2, -2, -2), 10,
                      VeskPalette::textPrimary().current());
    else
        drawFocusRing(painter, *this, QRectF(rect()), 12);
}

} // namespace vesk::onboardingView
