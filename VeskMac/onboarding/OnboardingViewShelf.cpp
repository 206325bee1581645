// The shelf step: a link to practise a drop on the shelf, and the open-at-login row.

#include "VeskMac/onboarding/OnboardingView.h"

#include "VeskMac/onboarding/OnboardingViewParts.h"
#include "VeskMac/shell/AppPreferences.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vesk {

using namespace onboardingView;

QWidget* OnboardingView::buildShelf() {
    auto& model = *m_model;
    auto* explainer = onboardingLabel(
        localText("Drag this link toward the right edge of your screen and drop it on the shelf."), 13,
        QFont::Normal, &VeskPalette::textSecondary());
    explainer->setWordWrap(true);
    QList<QWidget*> practice{onboardingLabel(localText("Try it now"), 14, QFont::Bold, nullptr), explainer,
                             new PracticeChip([view = QPointer<OnboardingView>(this)](bool dragging) {
                                 if (view)
                                     view->onPracticeDrag(dragging);
                             })};
    if (model.shelfPracticed()) {
        auto* found =
            row(6, {symbolLine(OnboardingSymbol::Kind::checkmarkCircleFill, 14, VeskPalette::success()),
                    onboardingLabel(localText("You found the shelf"), 13, QFont::DemiBold,
                                    &VeskPalette::success())});
        found->setObjectName(QStringLiteral("onboarding.shelf.practiced"));
        found->setAccessibleName(localText("You found the shelf"));
        practice << found;
    }
    auto* practiceColumn = column(8, practice);
    practiceColumn->setFixedWidth(460);
    auto* top = new QWidget;
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(18);
    topLayout->addWidget(new ShelfIllustration, 0, Qt::AlignTop);
    topLayout->addWidget(practiceColumn, 0, Qt::AlignTop);
    QList<QWidget*> parts{top};
    if (m_preferences) {
        auto* loginRow = new RoundedPanel(VeskPalette::surface(), 12, &VeskPalette::border());
        loginRow->setObjectName(QStringLiteral("onboarding.loginItemRow"));
        auto* rowLayout = new QHBoxLayout(loginRow);
        rowLayout->setContentsMargins(14, 11, 14, 11);
        rowLayout->setSpacing(16);
        auto* detail =
            onboardingLabel(localText("Vesk waits in the tray, so the shelf is ready when you drag."), 12,
                            QFont::Normal, &VeskPalette::textTertiary());
        detail->setWordWrap(true);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(onboardingLabel(localText("Open Vesk at login"), 13, QFont::Medium, nullptr));
        texts->addWidget(detail);
        rowLayout->addLayout(texts, 1);
        auto* toggle = new LoginSwitch;
        toggle->setChecked(m_preferences->opensAtLogin());
        QPointer<AppPreferences> preferences = m_preferences;
        connect(toggle, &QAbstractButton::clicked, toggle, [preferences, toggle](bool wanted) {
            if (!preferences)
                return;
            preferences->setOpensAtLogin(wanted);
            // Shows what the system kept: a refused change springs back.
            toggle->setChecked(preferences->opensAtLogin());
        });
        rowLayout->addWidget(toggle, 0, Qt::AlignVCenter);
        loginRow->setFixedWidth(704);
        parts << loginRow;
    }
    auto* m = m_model.get();
    return new OnboardingPage(
        localText("Save from anywhere"),
        localText("Start dragging in any app and Vesk slides in from the edge of your screen. Drop on it and "
                  "it's saved."),
        positionOf(model), column(14, parts),
        quietButton(localText("Skip for now"), "onboarding.skip", [m] { m->advance(R::shelfSkip); }),
        makeContinueButton(localText("Continue"), model.shelfPracticed(),
                           [m] { m->advance(R::shelfContinue); }));
}

} // namespace vesk
