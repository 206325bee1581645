// The phone step: the code to the phone app.

#include "VeskMac/onboarding/OnboardingView.h"

#include "VeskMac/onboarding/OnboardingViewParts.h"
#include "VeskMac/shell/PhoneQRCodeView.h"
#include "platform/foundation/Localization.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vesk {

using namespace onboardingView;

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
