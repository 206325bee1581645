// The sample step: our own screenshots to save one of.

#include "VeskMac/onboarding/OnboardingView.h"

#include "VeskMac/onboarding/OnboardingViewParts.h"

#include <QGridLayout>

namespace vesk {

using namespace onboardingView;

QWidget* OnboardingView::buildSample() {
    auto& model = *m_model;
    QGridLayout* layout = nullptr;
    auto* grid = tileGrid(layout);
    const bool saving = model.firstVesk().kind == FirstVeskState::Case::saving;
    const auto& samples = OnboardingSampleScreenshotCatalog::all();
    auto model_ = m_model;
    for (int i = 0; i < samples.size(); ++i) {
        const auto& sample = samples.at(i);
        auto* tile =
            new SampleTile(sample, ResourceBundle::main(), model.pickedSampleID() == sample.id, saving);
        connect(tile, &QAbstractButton::clicked, tile, [model_, sample] { model_->pickSample(sample); });
        layout->addWidget(tile, i / 8, i % 8);
    }
    for (int c = 0; c < 8; ++c)
        layout->setColumnStretch(c, 1);
    grid->setFixedWidth(704);
    QList<QWidget*> parts{grid};
    if (model.firstVesk().kind == FirstVeskState::Case::failed)
        parts << errorLine(model.firstVesk().text, nullptr);
    auto* m = m_model.get();
    return new OnboardingPage(
        localText("No screenshots handy?"),
        localText("Pick one of ours to see how Vesk works. You can always save your own screenshots or links "
                  "later."),
        positionOf(model), column(10, parts),
        quietButton(localText("No thanks"), "onboarding.skip", [m] { m->advance(R::sampleScreenshotSkip); }),
        makeContinueButton(localText("Continue"), model.canContinueFirstVesk(),
                           [m] { m->advance(R::sampleScreenshotContinue); }));
}

} // namespace vesk
