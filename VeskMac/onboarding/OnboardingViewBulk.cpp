// The bulk step: more screenshots at once.

#include "VeskMac/onboarding/OnboardingView.h"

#include "VeskMac/onboarding/OnboardingViewParts.h"
#include "platform/foundation/Localization.h"

#include <QLayout>

namespace vesk {

using namespace onboardingView;

QString OnboardingView::bulkQueueingText(qint64 count) {
    if (count == 1)
        return localText("Queueing 1 Vesk\u2026");
    return localizedFormat(localization::VeskMac, "Queueing %lld Vesks\u2026", count);
}

QString OnboardingView::bulkSubmittedText(qint64 count) {
    if (count == 1)
        return localText("1 Vesk on the way");
    return localizedFormat(localization::VeskMac, "%lld Vesks on the way", count);
}

QWidget* OnboardingView::buildBulk() {
    auto& model = *m_model;
    const auto& bulk = model.bulk();
    QWidget* zoneContent = nullptr;
    switch (bulk.kind) {
    case BulkUploadState::Case::saving:
        zoneContent =
            column(10, {new BusyIndicator(16), zoneText(bulkQueueingText(bulk.count))}, Qt::AlignHCenter);
        break;
    case BulkUploadState::Case::submitted:
        zoneContent =
            column(10,
                   {symbolLine(OnboardingSymbol::Kind::checkmarkCircleFill, 28, VeskPalette::success()),
                    zoneText(bulkSubmittedText(bulk.count), "onboarding.bulk.submitted")},
                   Qt::AlignHCenter);
        break;
    case BulkUploadState::Case::idle:
    case BulkUploadState::Case::failed: {
        auto* m = m_model.get();
        QLabel* last =
            bulk.kind == BulkUploadState::Case::failed
                ? errorLine(bulk.message, "onboarding.bulk.error")
                : onboardingLabel(OnboardingModel::screenshotsFolderHint(model.bulkScreenshotsFolder()), 12,
                                  QFont::Normal, &VeskPalette::textSecondary());
        zoneContent =
            column(10,
                   {symbolLine(OnboardingSymbol::Kind::photo, 22, VeskPalette::accent()),
                    zoneText(localText("Drop screenshots here")),
                    secondaryButton(localText("Choose Screenshots\u2026"), "onboarding.chooseScreenshots",
                                    [m] { m->chooseBulkScreenshots(); }),
                    last},
                   Qt::AlignHCenter);
        break;
    }
    }
    auto model_ = m_model;
    auto* area = dropArea(
        168, [model_](const DropPasteboard& pb) { model_->acceptBulkDrop(pb); }, zoneContent);
    auto* content =
        column(12, {area, column(0, {new OnboardingCheckRow(localText("Each one becomes its own Vesk")),
                                     new OnboardingCheckRow(localText(
                                         "Recipes, restaurants, workouts, and events, all sorted"))})});
    content->layout()->itemAt(0)->setAlignment({});
    content->setMinimumWidth(704);
    auto* m = m_model.get();
    return new OnboardingPage(
        localText("Got more screenshots?"),
        localText("Pick up to 10 more screenshots, and we'll turn each one into a Vesk. You can always add "
                  "more later."),
        positionOf(model), content,
        quietButton(localText("Maybe later"), "onboarding.skip", [m] { m->advance(R::bulkScreenshotSkip); }),
        makeContinueButton(localText("Continue"), bulk.kind == BulkUploadState::Case::submitted,
                           [m] { m->advance(R::bulkScreenshotContinue); }));
}

} // namespace vesk
