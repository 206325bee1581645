// The preview step: the first item as the library will show it.

#include "VeskMac/onboarding/OnboardingView.h"

#include "VeskAPI/features/ContentKindStyle.h"
#include "VeskMac/onboarding/OnboardingViewParts.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QTimer>

namespace vesk {

using namespace onboardingView;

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

} // namespace vesk
