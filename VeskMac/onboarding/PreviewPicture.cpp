/*
 * Shows an image cropped to fill a fixed rounded frame, or just the soft accent fill when the
 * image is null.
 */
#include "VeskMac/onboarding/OnboardingViewParts.h"

#include <QPainter>
#include <QPainterPath>

#include <utility>

namespace vesk::onboardingView {

PreviewPicture::PreviewPicture(QImage image) : m_image(std::move(image)) {
    setFixedSize(250, 170);
    setObjectName(QStringLiteral("onboarding.preview.picture"));
}

void PreviewPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 12, 12);
    painter.setClipPath(clip);
    painter.fillRect(rect(), VeskPalette::accentSoft().current());
    if (!m_image.isNull()) {
        // Scaled to cover, then centred: a 1000x500 image becomes 340x170, is drawn at x = -45,
        // and the clip cuts 45 pixels off each side.
        const QImage scaled =
            m_image.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        painter.drawImage(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    }
}

} // namespace vesk::onboardingView
