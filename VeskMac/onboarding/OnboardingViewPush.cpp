// The notifications step.

#include "VeskMac/onboarding/OnboardingView.h"

#include "VeskMac/onboarding/OnboardingViewParts.h"
#include "platform/foundation/async/Detached.h"

namespace vesk {

using namespace onboardingView;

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

} // namespace vesk
