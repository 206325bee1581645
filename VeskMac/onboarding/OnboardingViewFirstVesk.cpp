// The first-item step: a drop area with the ways to add an item, and the skip confirmation.

#include "VeskMac/onboarding/OnboardingView.h"

#include "VeskMac/onboarding/OnboardingViewParts.h"

#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace vesk {

using namespace onboardingView;

QWidget* OnboardingView::buildFirstVesk() {
    auto& model = *m_model;
    const auto state = model.firstVesk();
    const bool saved = state.kind == FirstVeskState::Case::saved;
    QWidget* zoneContent = nullptr;
    switch (state.kind) {
    case FirstVeskState::Case::saving:
        zoneContent = column(10, {new BusyIndicator(16), zoneText(localText("Saving"))}, Qt::AlignHCenter);
        break;
    case FirstVeskState::Case::saved:
        zoneContent =
            column(10,
                   {symbolLine(OnboardingSymbol::Kind::checkmarkCircleFill, 28, VeskPalette::success()),
                    zoneText(localText("Saved"))},
                   Qt::AlignHCenter);
        break;
    case FirstVeskState::Case::idle:
    case FirstVeskState::Case::failed: {
        auto* m = m_model.get();
        zoneContent =
            column(10,
                   {symbolLine(OnboardingSymbol::Kind::arrowDownToLine, 22, VeskPalette::accent()),
                    zoneText(localText("Drop it here")),
                    row(8, {secondaryButton(localText("Choose a File\u2026"), "onboarding.chooseFile",
                                            [m] { m->chooseFirstVeskFile(); }),
                            secondaryButton(localText("Paste a Link"), "onboarding.pasteLink",
                                            [this, m] { m->acceptFirstVeskDrop(readClipboard()); })})},
                   Qt::AlignHCenter);
        break;
    }
    }
    auto model_ = m_model;
    auto* area = dropArea(
        172, [model_](const DropPasteboard& pb) { model_->acceptFirstVeskDrop(pb); }, zoneContent);
    QList<QWidget*> parts{area};
    if (state.kind == FirstVeskState::Case::failed)
        parts << errorLine(state.text, "onboarding.firstVesk.error");
    parts << column(0, {new OnboardingCheckRow(localText("Vesk reads it and pulls out the details")),
                        new OnboardingCheckRow(localText("Automatically tagged and categorized")),
                        new OnboardingCheckRow(localText("Searchable and organized in your collection"))});
    auto* content = column(12, parts);
    content->layout()->itemAt(0)->setAlignment({});
    content->setMinimumWidth(704);

    auto* m = m_model.get();
    QWidget* skip = saved ? nullptr : quietButton(localText("Skip for now"), "onboarding.skip", [m] {
        m->setShowsSkipConfirmation(true);
    });
    auto* page = new OnboardingPage(
        saved ? localText("You're all set") : localText("Pick something to save"),
        saved ? localText("Your first Vesk is processing. We'll have it ready in a moment!")
              : localText("Drag a link, an image, or a PDF onto this window. A recipe, an article, a "
                          "screenshot, anything you "
                          "want to remember."),
        positionOf(model), content, skip,
        makeContinueButton(localText("Continue"), model.canContinueFirstVesk(),
                           [m] { m->advance(R::firstVeskContinue); }));
    QTimer::singleShot(0, this, &OnboardingView::syncSkipConfirmation);
    return page;
}

void OnboardingView::syncSkipConfirmation() {
    const bool wanted = m_model->showsSkipConfirmation() && m_model->step() == OnboardingStep::firstVesk;
    if (!wanted) {
        if (m_skipAlert)
            m_skipAlert->done(QMessageBox::Cancel);
        return;
    }
    if (m_skipAlert)
        return;
    auto* alert = new QMessageBox(this);
    alert->setObjectName(QStringLiteral("onboarding.skipConfirmation"));
    alert->setText(localText("Save something to create your first Vesk. It only takes a few seconds!"));
    alert->setWindowModality(Qt::WindowModal);
    auto* stay = alert->addButton(localText("Continue setup"), QMessageBox::RejectRole);
    stay->setObjectName(QStringLiteral("onboarding.skipConfirmation.continue"));
    auto* skip = alert->addButton(localText("Skip"), QMessageBox::AcceptRole);
    skip->setObjectName(QStringLiteral("onboarding.skipConfirmation.skip"));
    alert->setEscapeButton(stay);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    m_skipAlert = alert;
    auto model = m_model;
    connect(alert, &QMessageBox::finished, this, [model, alert, skip] {
        const bool skipped = alert->clickedButton() == skip;
        if (skipped)
            model->confirmSkipFirstVesk();
        else
            model->setShowsSkipConfirmation(false);
    });
    alert->open();
}

} // namespace vesk
