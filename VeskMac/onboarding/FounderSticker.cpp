/*
 * Shows a named PNG from the bundle's images folder, scaled and then turned. Without a readable
 * image it keeps its object name and stays without a picture.
 */
#include "VeskMac/onboarding/OnboardingViewParts.h"

namespace vesk::onboardingView {

std::optional<QString> FounderSticker::imagePath(const QString& name) {
    return ResourceBundle::main().pathForResource(name, QStringLiteral("png"), QStringLiteral("images"));
}

FounderSticker::FounderSticker(const QString& name, double rotation, int height) {
    setObjectName(QStringLiteral("onboarding.sticker.") + name);
    const auto path = imagePath(name);
    if (!path)
        return;
    const QImage image(*path);
    if (image.isNull())
        return;
    // Shrinks but never enlarges: asked for 120, an image 80 high stays at 80.
    QPixmap pixmap =
        QPixmap::fromImage(image.scaledToHeight(std::min(height, image.height()), Qt::SmoothTransformation));
    QTransform turn;
    turn.rotate(rotation);
    setPixmap(pixmap.transformed(turn, Qt::SmoothTransformation));
}

} // namespace vesk::onboardingView
