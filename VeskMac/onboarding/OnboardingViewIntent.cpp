// The intent step: the kinds of things the user saves.

#include "VeskMac/onboarding/OnboardingView.h"

#include "VeskMac/onboarding/OnboardingViewParts.h"

#include <QGridLayout>

namespace vesk {

using namespace onboardingView;

QWidget* OnboardingView::buildIntent() {
    auto& model = *m_model;
    QGridLayout* layout = nullptr;
    auto* grid = tileGrid(layout);
    const auto& intents = ScreenshotSuggestionIntents::allCases();
    auto model_ = m_model;
    for (int i = 0; i < intents.size(); ++i) {
        const auto intent = intents.at(i);
        auto* tile = new IntentTile(intent, model.selectedIntents().contains(intent));
        connect(tile, &QAbstractButton::clicked, tile, [model_, intent] { model_->toggleIntent(intent); });
        layout->addWidget(tile, i / 5, i % 5);
    }
    for (int c = 0; c < 5; ++c)
        layout->setColumnStretch(c, 1);
    grid->setFixedWidth(704);
    auto* m = m_model.get();
    QWidget* back = model.step() == OnboardingStep::intent && !model.history().isEmpty()
                        ? quietButton(localText("Back"), nullptr, [m] { m->goBack(); })
                        : nullptr;
    return new OnboardingPage(
        localText("What kinds of things do you usually save?"), localText("Pick as many as you want"),
        positionOf(model), column(0, {grid}), back,
        makeContinueButton(localText("Continue"), true, [m] { m->continueFromIntents(); }));
}

} // namespace vesk
