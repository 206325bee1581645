#include "VeskMac/onboarding/OnboardingView.h"

#include "VeskConstants/VeskConstants.h"
#include "VeskMac/onboarding/OnboardingViewParts.h"
#include "VeskMac/shell/AppPreferences.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLayout>
#include <QMimeData>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace vesk {

using namespace onboardingView;

const Url& PracticeLink::url() {
    static const Url link = Url::parse(QStringLiteral("https://") + VeskConstants::universalLinkHost() +
                                       QStringLiteral("/how-it-works"))
                                .value();
    return link;
}

QMimeData* PracticeLink::mimeData() {
    auto* mime = new QMimeData;
    mime->setUrls({QUrl(url().toString())});
    return mime;
}

QString PracticeLink::label() {
    return VeskConstants::universalLinkHost() + QStringLiteral("/how-it-works");
}

OnboardingView::OnboardingView(std::shared_ptr<OnboardingModel> model, AppPreferences* preferences,
                               QWidget* parent)
    : QWidget(parent), m_model(std::move(model)), m_preferences(preferences) {
    setFixedSize(pageSize);
    setAutoFillBackground(true);
    setPaletteColor(this, QPalette::Window, VeskPalette::background());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    readClipboard = [] { return DropPasteboard::fromClipboard(*QGuiApplication::clipboard()); };

    auto* m = m_model.get();
    for (auto signal :
         {&OnboardingModel::stepChanged, &OnboardingModel::contextChanged, &OnboardingModel::firstVeskChanged,
          &OnboardingModel::canContinueFirstVeskChanged, &OnboardingModel::pickedSampleIDChanged,
          &OnboardingModel::previewChanged, &OnboardingModel::bulkChanged,
          &OnboardingModel::shelfPracticedChanged, &OnboardingModel::selectedIntentsChanged})
        connect(m, signal, this, &OnboardingView::scheduleRebuild);
    connect(m, &OnboardingModel::showsSkipConfirmationChanged, this, &OnboardingView::syncSkipConfirmation);
    for (auto signal : {&OnboardingModel::listFormChanged, &OnboardingModel::listErrorChanged,
                        &OnboardingModel::isCreatingListChanged})
        connect(m, signal, this, &OnboardingView::updateFirstListForm);
    rebuildNow();
    // The page's colours are read as it is built: a new appearance builds it again.
    followPalette(this, [this, built = false]() mutable {
        if (std::exchange(built, true))
            rebuildNow();
    });
}

OnboardingView::~OnboardingView() = default;

void OnboardingView::setPreviewThumbnail(const QImage& image) {
    m_thumbnail = image;
    if (m_model->step() == OnboardingStep::preview)
        scheduleRebuild();
}

void OnboardingView::scheduleRebuild() {
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_rebuildPending)
            rebuildNow();
    });
}

void OnboardingView::rebuildNow() {
    m_rebuildPending = false;
    const auto step = m_model->step();
    // A page entered afresh starts without a hovering drag.
    if (m_builtStep != step)
        m_isTargeted = false;
    m_builtStep = step;
    QWidget* next = nullptr;
    switch (step) {
    case OnboardingStep::firstVesk:
        next = buildFirstVesk();
        break;
    case OnboardingStep::sampleScreenshot:
        next = buildSample();
        break;
    case OnboardingStep::intent:
        next = buildIntent();
        break;
    case OnboardingStep::shelf:
        next = buildShelf();
        break;
    case OnboardingStep::firstList:
        next = buildFirstList();
        break;
    case OnboardingStep::indieThanks:
        next = buildThanks();
        break;
    case OnboardingStep::preview:
        next = buildPreview();
        break;
    case OnboardingStep::bulkScreenshot:
        next = buildBulk();
        break;
    case OnboardingStep::pushPermission:
        next = buildPush();
        break;
    case OnboardingStep::phone:
        next = buildPhone();
        break;
    }
    next->setObjectName(QStringLiteral("onboarding.") + rawValue(step));
    next->setFixedSize(pageSize);
    if (m_page) {
        layout()->removeWidget(m_page);
        m_page->hide();
        // Possibly inside the old page's own event handler: let it finish first.
        m_page->deleteLater();
    }
    m_page = next;
    layout()->addWidget(m_page);
    m_page->show();
    updateFirstListForm();
}

QWidget* OnboardingView::dropArea(int height, std::function<void(const DropPasteboard&)> onDrop,
                                  QWidget* zoneContent) {
    auto* zone = new DashedDropZone(m_isTargeted, height);
    zone->setObjectName(QStringLiteral("onboarding.dropZone"));
    zone->contentHolder()->layout()->addWidget(zoneContent);
    m_zone = zone;
    QPointer<OnboardingView> self(this);
    auto* area = new PasteboardDropArea(
        [self](bool hovering) {
            if (!self)
                return;
            self->m_isTargeted = hovering;
            if (self->m_zone)
                self->m_zone->setTargeted(hovering);
        },
        std::move(onDrop), zone);
    area->setFixedHeight(height);
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return area;
}

} // namespace vesk
