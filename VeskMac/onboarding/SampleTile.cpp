/*
 * Shows one sample screenshot as a rounded tile whose look follows two flags, picked and saving.
 * The constructor loads the image and disables the tile during a save; painting then layers the
 * cropped image, the dimming, the border and the focus ring in that order.
 */
#include "VeskMac/onboarding/OnboardingViewParts.h"

#include "platform/foundation/Localization.h"

#include <QPainter>
#include <QPainterPath>

namespace vesk::onboardingView {

SampleTile::SampleTile(const SampleScreenshot& sample, const ResourceBundle& bundle, bool picked, bool saving)
    : m_picked(picked), m_saving(saving) {
    setObjectName(QStringLiteral("onboarding.sample.") + sample.id);
    setAccessibleName(localizedFormat(localization::VeskMac, "Sample: %@", sample.displayName));
    setEnabled(!saving);
    setFixedHeight(150);
    setMinimumWidth(10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without a path, or with a file that does not load, the image stays null and painting leaves
    // it out.
    if (const auto path = sample.bundleURL(bundle))
        m_image = QImage(*path);
    takesKeyboardFocus(this);
}

void SampleTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    painter.setClipPath(shape);
    if (!m_image.isNull()) {
        const QImage scaled =
            m_image.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        painter.drawImage(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    }
    // Saving disables the tile either way, but the dimming marks just the picked one.
    if (m_picked && m_saving)
        painter.fillRect(rect(), QColor(0, 0, 0, qRound(0.35 * 255)));
    painter.setClipping(false);
    const double line = m_picked ? 3 : 1;
    painter.setPen(QPen(m_picked ? VeskPalette::accent().current() : VeskPalette::border().current(), line));
    painter.setBrush(Qt::NoBrush);
    // The inset is half the pen width, 1.5 for a picked tile and 0.5 otherwise, so the border is
    // not cut off at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2), 10, 10);
    drawFocusRing(painter, *this, QRectF(rect()).adjusted(line, line, -line, -line), 9,
                  m_picked ? std::optional<QColor>(Qt::white) : std::nullopt);
}

} // namespace vesk::onboardingView
