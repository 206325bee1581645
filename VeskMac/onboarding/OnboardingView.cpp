#include "VeskMac/onboarding/OnboardingView.h"

#include "VeskAPI/features/ContentKindStyle.h"
#include "VeskConstants/VeskConstants.h"
#include "VeskMac/onboarding/OnboardingViewParts.h"
#include "VeskMac/shell/AppPreferences.h"
#include "VeskMac/shell/PhoneQRCodeView.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/async/Detached.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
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

QWidget* OnboardingView::buildThanks() {
    auto& model = *m_model;
    auto* stickers = new QWidget;
    auto* stickerLayout = new QHBoxLayout(stickers);
    stickerLayout->setContentsMargins(0, 0, 0, 0);
    stickerLayout->setSpacing(-10);
    stickerLayout->addWidget(new FounderSticker(QStringLiteral("review-appeal-founder-robot"), -4, 160), 0,
                             Qt::AlignBottom);
    stickerLayout->addWidget(new FounderSticker(QStringLiteral("review-appeal-founder-karate"), 0, 176), 0,
                             Qt::AlignBottom);
    stickerLayout->addWidget(new FounderSticker(QStringLiteral("review-appeal-founder-saber"), 4, 160), 0,
                             Qt::AlignBottom);
    stickers->setAccessibleName(localText("The three Vesk founders as kids, in costumes"));
    auto* note = onboardingLabel(
        localText("Welcome to Vesk! We're three best friends building the app we always wanted. "
                  "Thanks for trying it, it truly means the world to our little team."),
        15, QFont::Normal, &VeskPalette::textSecondary());
    note->setWordWrap(true);
    note->setObjectName(QStringLiteral("onboarding.thanks.note"));
    auto* signature = new QLabel(QStringLiteral("\u00A0\u2014 Ari, Noa & Sam\u00A0"));
    QFont script(VeskWordmark::fontName());
    script.setPixelSize(18);
    if (!VeskWordmark::hasDisplayFace()) {
        script.setStyleHint(QFont::Cursive);
        script.setItalic(true);
    }
    signature->setFont(script);
    QPalette p = signature->palette();
    p.setColor(QPalette::WindowText, VeskPalette::accent().current());
    signature->setPalette(p);
    signature->setAccessibleName(localText("Signed, Ari, Noa, and Sam"));
    signature->setObjectName(QStringLiteral("onboarding.thanks.signature"));
    auto* noteColumn = column(14, {note, signature});
    noteColumn->setFixedWidth(360);
    auto* content = new QWidget;
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(28);
    layout->addStretch(1);
    layout->addWidget(stickers, 0, Qt::AlignVCenter);
    layout->addWidget(noteColumn, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    content->setFixedSize(704, 320);
    auto* m = m_model.get();
    return new OnboardingPage(localText("Vesk is made by 3 best friends"), std::nullopt, positionOf(model),
                              content, nullptr,
                              makeContinueButton(model.record().firstVeskID ? localText("See your first Vesk")
                                                                            : localText("Get Started"),
                                                 true, [m] { m->advance(R::indieThanksContinue); }));
}

QWidget* OnboardingView::buildPreview() {
    auto& model = *m_model;
    const auto& preview = model.preview();
    const std::optional<Url> url = preview ? preview->thumbnailURL : std::nullopt;
    if (url != m_thumbnailURL) {
        m_thumbnailURL = url;
        m_thumbnail = QImage();
        if (url)
            QTimer::singleShot(0, this, [this, u = *url] { onThumbnailWanted(u); });
    }
    auto* card = new RoundedPanel(VeskPalette::surfaceSubtle(), 16);
    card->setObjectName(QStringLiteral("onboarding.preview.card"));
    auto* cardLayout = new QHBoxLayout(card);
    cardLayout->setContentsMargins(14, 14, 14, 14);
    cardLayout->setSpacing(18);
    cardLayout->addWidget(new PreviewPicture(m_thumbnail));
    QList<QWidget*> text;
    const bool ready = preview && !preview->isProcessing && preview->title;
    if (ready) {
        auto* chip = new RoundedPanel(VeskPalette::accentSoft(), 11);
        auto* chipLayout = new QHBoxLayout(chip);
        chipLayout->setContentsMargins(9, 0, 9, 0);
        auto* kind = onboardingLabel(ContentKindStyle::displayName(preview->kind), 11, QFont::DemiBold,
                                     &VeskPalette::accentText());
        kind->setObjectName(QStringLiteral("onboarding.preview.kind"));
        chipLayout->addWidget(kind);
        chip->setFixedHeight(22);
        text << chip;
        auto* title = onboardingLabel(*preview->title, 19, QFont::Bold, nullptr);
        title->setObjectName(QStringLiteral("onboarding.preview.title"));
        title->setWordWrap(true);
        text << title;
        if (preview->summary) {
            auto* summary = new LineLimitedLabel(*preview->summary, 4);
            summary->setFont(systemFont(13, QFont::Normal));
            QPalette colours = summary->palette();
            colours.setColor(QPalette::WindowText, VeskPalette::textSecondary().current());
            summary->setPalette(colours);
            summary->setObjectName(QStringLiteral("onboarding.preview.summary"));
            text << summary;
        }
    } else {
        auto* working = onboardingLabel(localText("Working out what this is"), 14, QFont::DemiBold, nullptr);
        working->setObjectName(QStringLiteral("onboarding.preview.processing"));
        text << new BusyIndicator(12) << working;
    }
    auto* textColumn = column(8, text);
    textColumn->setFixedWidth(380);
    // The wrapped lines take the column's whole width; only the kind chip keeps its own.
    for (int i = 0; i < textColumn->layout()->count(); ++i) {
        QLayoutItem* entry = textColumn->layout()->itemAt(i);
        if (qobject_cast<QLabel*>(entry->widget()))
            entry->setAlignment({});
    }
    cardLayout->addWidget(textColumn, 0, Qt::AlignVCenter);
    cardLayout->addStretch(1);
    card->setFixedWidth(704);
    auto* m = m_model.get();
    return new OnboardingPage(
        localText("Your first Vesk is ready"),
        localText("We worked a little magic to turn what you saved into something clear and useful."),
        positionOf(model), column(0, {card}),
        secondaryButton(localText("View Vesk"), "onboarding.viewVesk", [m] { m->viewFirstVesk(); }),
        makeContinueButton(localText("Continue"), true, [m] { m->advance(R::previewContinue); }));
}

QWidget* OnboardingView::buildBulk() {
    auto& model = *m_model;
    const auto& bulk = model.bulk();
    QWidget* zoneContent = nullptr;
    switch (bulk.kind) {
    case BulkUploadState::Case::saving:
        zoneContent = column(10,
                             {new BusyIndicator(16),
                              zoneText(localizedFormat(localization::VeskMac, "Queueing %lld Vesks\u2026",
                                                       qint64(bulk.count)))},
                             Qt::AlignHCenter);
        break;
    case BulkUploadState::Case::submitted:
        zoneContent = column(
            10,
            {symbolLine(OnboardingSymbol::Kind::checkmarkCircleFill, 28, VeskPalette::success()),
             zoneText(localizedFormat(localization::VeskMac, "%lld Vesks on the way", qint64(bulk.count)),
                      "onboarding.bulk.submitted")},
            Qt::AlignHCenter);
        break;
    case BulkUploadState::Case::idle:
    case BulkUploadState::Case::failed: {
        auto* m = m_model.get();
        QLabel* last =
            bulk.kind == BulkUploadState::Case::failed
                ? errorLine(bulk.message, "onboarding.bulk.error")
                : onboardingLabel(
                      localText("Opens your Pictures folder, where your computer keeps screenshots."), 12,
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

QWidget* OnboardingView::buildPush() {
    auto& model = *m_model;
    auto* heading =
        onboardingLabel(localText("Here's what we'll notify you about"), 13, QFont::DemiBold, nullptr);
    heading->setContentsMargins(0, 0, 0, 6);
    auto* content =
        column(0, {heading, new OnboardingCheckRow(localText("When a Vesk is ready")),
                   new OnboardingCheckRow(localText("When something you saved is coming up soon")),
                   new OnboardingCheckRow(localText("If something needs your attention"))});
    auto model_ = m_model;
    auto* m = m_model.get();
    return new OnboardingPage(
        localText("Stay on top of your Vesks"),
        localText("Turn on notifications for Vesk updates, reminders, and important activity."),
        positionOf(model), content,
        quietButton(localText("Not now"), "onboarding.skip", [m] { m->skipPushPermission(); }),
        makeContinueButton(localText("Turn on notifications"), true, [model_] {
            spawnDetached(QStringLiteral("onboarding notifications"),
                          [model_] { return model_->enableNotifications(); });
        }));
}

QWidget* OnboardingView::buildPhone() {
    auto& model = *m_model;
    QList<QWidget*> lines;
    for (const auto& instruction : PhoneInstruction::all()) {
        auto* number =
            onboardingLabel(localizedFormat(localization::VeskMac, "%lld", qint64(instruction.number)), 12,
                            QFont::Bold, &VeskPalette::accentText());
        number->setFixedSize(22, 22);
        number->setAlignment(Qt::AlignCenter);
        number->setStyleSheet(QStringLiteral("background: %1; border-radius: 11px;")
                                  .arg(VeskPalette::accentSoft().current().name()));
        auto* text = onboardingLabel(instruction.text, 14, QFont::Normal, &VeskPalette::textPrimary());
        auto* line = row(10, {number, text});
        line->setObjectName(QStringLiteral("onboarding.phone.instruction.%1").arg(instruction.number));
        lines << line;
    }
    auto* code = new QWidget;
    code->setObjectName(QStringLiteral("onboarding.phone.code"));
    code->setAutoFillBackground(false);
    code->setFixedSize(190, 190);
    code->setStyleSheet(
        QStringLiteral("#onboarding\\.phone\\.code { background: white; border-radius: 12px; }"));
    code->setAttribute(Qt::WA_StyledBackground);
    auto* codeLayout = new QVBoxLayout(code);
    codeLayout->setContentsMargins(10, 10, 10, 10);
    auto* qr = new AppStoreQRCode(170, code);
    qr->setAccessibleName(localText("QR code to the App Store"));
    codeLayout->addWidget(qr);
    auto* content = new QWidget;
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(28);
    layout->addStretch(1);
    layout->addWidget(column(12, lines), 0, Qt::AlignVCenter);
    layout->addWidget(code, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    content->setFixedSize(704, 300);
    auto* m = m_model.get();
    return new OnboardingPage(
        localText("Get Vesk on your iPhone"),
        localText("Save from Instagram, TikTok, Maps, and any other app with the Share button. "
                  "Everything you save shows up here too."),
        positionOf(model), content, nullptr,
        makeContinueButton(localText("Done"), true, [m] { m->advance(R::phoneDone); }));
}

} // namespace vesk
