#include "VeskMac/app/WindowWiring.h"

#include "VeskMac/app/HostingWindowController.h"
#include "VeskMac/onboarding/OnboardingModel.h"
#include "VeskMac/onboarding/WelcomeSheet.h"
#include "VeskMac/shell/AppPreferences.h"

#include "platform/foundation/async/Detached.h"
#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>

namespace vesk {

namespace {

template <typename Target, typename Source> void assignIfSet(Target& target, const Source& source) {
    if (source) {
        target = source;
    }
}

} // namespace

WelcomeSheetWindow::WelcomeSheetWindow(WelcomeSheet* sheet) : m_sheet(sheet) {}

WelcomeSheetWindow::~WelcomeSheetWindow() {
    if (m_sheet) {
        if (!m_closed) {
            m_sheet->end();
        }
        m_sheet->deleteLater();
    }
}

void WelcomeSheetWindow::show() {
    if (m_sheet && !m_closed) {
        m_sheet->begin();
    }
}

void WelcomeSheetWindow::close() {
    if (m_closed) {
        return;
    }
    m_closed = true;
    if (m_sheet) {
        m_sheet->end();
    }
    onClose();
}

QWidget* WelcomeSheetWindow::widget() const {
    return m_sheet;
}

QWidget* makeLoginItemRow(AppPreferences& preferences) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("welcome.loginItemRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* toggle = new QCheckBox(QCoreApplication::translate("VeskMac", "Open Vesk at login"));
    toggle->setObjectName(QStringLiteral("loginItem.toggle"));
    toggle->setChecked(preferences.opensAtLogin());
    layout->addWidget(toggle);
    QPointer<AppPreferences> held(&preferences);
    QObject::connect(toggle, &QAbstractButton::clicked, toggle, [held, toggle](bool wanted) {
        if (!held) {
            return;
        }
        held->setOpensAtLogin(wanted);
        toggle->setChecked(held->opensAtLogin());
    });
    return row;
}

std::optional<MacReviewPrompt::Reason> reviewReason(const QString& name) {
    using Reason = MacReviewPrompt::Reason;
    static const QList<std::pair<QString, Reason>> reasons{
        {QStringLiteral("vesk_count_milestone"), Reason::veskCountMilestone},
        {QStringLiteral("list_created"), Reason::listCreated},
        {QStringLiteral("vesk_added_to_list"), Reason::veskAddedToList}};
    for (const auto& [known, reason] : reasons) {
        if (known == name) {
            return reason;
        }
    }
    return std::nullopt;
}

OnboardingWindowAdapter::OnboardingWindowAdapter(std::shared_ptr<OnboardingModel> model,
                                                 std::unique_ptr<HostingWindowController> window)
    : m_model(std::move(model)), m_window(std::move(window)) {
    m_window->onClose = [this] {
        m_model->detach();
        onClose();
    };
}

OnboardingWindowAdapter::~OnboardingWindowAdapter() {
    m_model->detach();
    m_window->onClose = [] {};
}

void OnboardingWindowAdapter::show() {
    m_window->show();
}

void OnboardingWindowAdapter::close() {
    m_window->close();
}

QWidget* OnboardingWindowAdapter::widget() const {
    return m_window->widget();
}

void OnboardingWindowAdapter::notePracticeDrop() {
    m_model->notePracticeDrop();
}

// The window holds its drop handler weakly; the model's pipeline outlives the window, so a
// forwarder owned here stands for it.

SettingsActions settingsActions(const SettingsActionHandlers& handlers) {
    SettingsActions actions;
    assignIfSet(actions.signOut, handlers.signOut);
    assignIfSet(actions.signIn, handlers.signIn);
    assignIfSet(actions.reloadVesks, handlers.reloadVesks);
    assignIfSet(actions.deleteAccount, handlers.deleteAccount);
    assignIfSet(actions.setAutoEventReminders, handlers.setAutoEventReminders);
    assignIfSet(actions.setEngagementPush, handlers.setEngagementPush);
    assignIfSet(actions.setPreferSourceImage, handlers.setPreferSourceImage);
    assignIfSet(actions.showPhoneQRCode, handlers.showPhoneQRCode);
    assignIfSet(actions.showWaysToSave, handlers.showWaysToSave);
    assignIfSet(actions.replayWelcome, handlers.replayWelcome);
    assignIfSet(actions.contactSupport, handlers.contactSupport);
    assignIfSet(actions.resetOnboarding, handlers.resetOnboarding);
    assignIfSet(actions.resetFreshInstall, handlers.resetFreshInstall);
    assignIfSet(actions.checkForUpdates, handlers.checkForUpdates);
    assignIfSet(actions.restartToUpdate, handlers.restartToUpdate);
    return actions;
}

} // namespace vesk
