// The first-list step: its form updates in place, so typing keeps its focus.

#include "VeskMac/onboarding/OnboardingView.h"

#include "VeskMac/onboarding/OnboardingViewParts.h"
#include "platform/foundation/Text.h"

#include <QCheckBox>
#include <QLineEdit>

namespace vesk {

using namespace onboardingView;

QWidget* OnboardingView::buildFirstList() {
    auto& model = *m_model;
    auto model_ = m_model;
    QList<QWidget*> parts;
    const auto suggestions = ScreenshotSuggestionIntents::firstListSuggestions(model.selectedIntents(), 3);
    if (!suggestions.isEmpty()) {
        QList<QWidget*> chips;
        for (const auto& suggestion : suggestions) {
            auto* chip = secondaryButton(suggestion.title, nullptr, [model_, suggestion] {
                model_->setListTitle(suggestion.title);
                model_->setListDescription(suggestion.description);
            });
            chip->setObjectName(QStringLiteral("onboarding.list.suggestion.") + suggestion.id);
            chips << chip;
        }
        auto* chipRow = row(8, chips);
        chipRow->setObjectName(QStringLiteral("onboarding.list.suggestions"));
        parts << chipRow;
    }
    auto* name = new QLineEdit(model.listTitle());
    name->setObjectName(QStringLiteral("onboarding.list.name"));
    name->setPlaceholderText(localText("Name"));
    auto* description = new QLineEdit(model.listDescription());
    description->setObjectName(QStringLiteral("onboarding.list.description"));
    description->setAccessibleName(localText("Description"));
    description->setPlaceholderText(localText("Optional - helps us organize for you"));
    auto* todo = new QCheckBox(localText("Check off Vesks in this list as completed"));
    todo->setObjectName(QStringLiteral("onboarding.list.todo"));
    todo->setChecked(model.listIsTodo());
    connect(name, &QLineEdit::textEdited, name, [model_](const QString& t) { model_->setListTitle(t); });
    connect(description, &QLineEdit::textEdited, description,
            [model_](const QString& t) { model_->setListDescription(t); });
    connect(todo, &QCheckBox::toggled, todo, [model_](bool on) { model_->setListIsTodo(on); });
    auto* error = errorLine(model.listError().value_or(QString()), "onboarding.list.error");
    error->setVisible(model.listError().has_value());
    parts << name << description << todo << error;
    m_listError = error;
    auto* form = column(12, parts);
    form->setFixedWidth(520);
    for (auto* field : {name, description})
        field->setMinimumWidth(520);

    auto* m = m_model.get();
    auto* create = makeContinueButton(localText("Create List"), false, [m] { m->createFirstList(); });
    m_createButton = create;
    return new OnboardingPage(
        localText("Create your first list"),
        localText("Group related Vesks into lists for trips, recipes, products, places, and ideas."),
        positionOf(model), form,
        quietButton(localText("Skip for now"), "onboarding.skip", [m] { m->advance(R::firstListSkip); }),
        create);
}

void OnboardingView::updateFirstListForm() {
    if (m_model->step() != OnboardingStep::firstList || !m_page)
        return;
    if (m_createButton) {
        m_createButton->setEnabled(text::graphemeClusters(text::trimmed(m_model->listTitle())).size() >= 3 &&
                                   !m_model->isCreatingList());
    }
    if (auto* error = qobject_cast<QLabel*>(m_listError.data())) {
        error->setText(m_model->listError().value_or(QString()));
        error->setVisible(m_model->listError().has_value());
    }
    // A chip fills the fields: show what the model now holds unless the user is typing it.
    if (auto* name = m_page->findChild<QLineEdit*>(QStringLiteral("onboarding.list.name"));
        name && name->text() != m_model->listTitle())
        name->setText(m_model->listTitle());
    if (auto* description = m_page->findChild<QLineEdit*>(QStringLiteral("onboarding.list.description"));
        description && description->text() != m_model->listDescription())
        description->setText(m_model->listDescription());
}

} // namespace vesk
