#include "VeskMac/onboarding/OnboardingViewParts.h"

#include "platform/foundation/Localization.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <utility>

namespace vesk::onboardingView {

QString localText(const char* text) {
    return localized(localization::VeskMac, text);
}

OnboardingStepPosition positionOf(const OnboardingModel& model) {
    const auto steps = model.shownSteps();
    const auto at = steps.indexOf(model.step());
    return {at < 0 ? 1 : static_cast<int>(at) + 1, static_cast<int>(steps.size())};
}

QWidget* column(int spacing, QList<QWidget*> parts, Qt::Alignment alignment) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (auto* part : parts) {
        if (part)
            layout->addWidget(part, 0, alignment);
    }
    layout->addStretch(1);
    return holder;
}

OnboardingQuietButton* quietButton(const QString& text, const char* id, std::function<void()> action) {
    auto* button = new OnboardingQuietButton(text);
    if (id)
        button->setObjectName(QString::fromLatin1(id));
    QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] { action(); });
    return button;
}

VeskSecondaryButton* secondaryButton(const QString& text, const char* id, std::function<void()> action) {
    auto* button = new VeskSecondaryButton(text);
    if (id)
        button->setObjectName(QString::fromLatin1(id));
    QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] { action(); });
    return button;
}

QLabel* errorLine(const QString& text, const char* id) {
    auto* label = onboardingLabel(text, 12, QFont::Normal, &VeskPalette::problemText());
    label->setWordWrap(true);
    if (id)
        label->setObjectName(QString::fromLatin1(id));
    return label;
}

QWidget* symbolLine(OnboardingSymbol::Kind kind, int size, const DynamicColor& color) {
    return new OnboardingSymbol(kind, size, color);
}

QLabel* zoneText(const QString& text, const char* id) {
    auto* label = onboardingLabel(text, 16, QFont::Bold, &VeskPalette::textPrimary());
    if (id)
        label->setObjectName(QString::fromLatin1(id));
    return label;
}

QWidget* row(int spacing, QList<QWidget*> parts) {
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (auto* part : parts)
        layout->addWidget(part);
    return holder;
}

QWidget* tileGrid(QGridLayout*& layout) {
    auto* holder = new QWidget;
    layout = new QGridLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(10);
    layout->setVerticalSpacing(10);
    return holder;
}

} // namespace vesk::onboardingView
