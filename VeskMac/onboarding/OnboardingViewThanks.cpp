// The thanks step: the founders' note.

#include "VeskMac/onboarding/OnboardingView.h"

#include "VeskMac/onboarding/OnboardingViewParts.h"

#include <QHBoxLayout>

namespace vesk {

using namespace onboardingView;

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

} // namespace vesk
