#pragma once
// Adapters between the application model's interfaces and the real windows and stores the
// composition root builds them from.

#include "VeskMac/app/AppCollaborators.h"
#include "VeskMac/app/AppWindows.h"
#include "VeskMac/app/SettingsActionHandlers.h"
#include "VeskMac/library/GettingStartedState.h"
#include "VeskMac/library/MacReviewPrompt.h"
#include "VeskMac/onboarding/OnboardingStore.h"
#include "VeskMac/shell/SettingsModel.h"

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <memory>

namespace vesk {

// The per-user onboarding flags as the onboarding flow itself stores them.
class OnboardingStoreRecords final : public OnboardingRecords {
public:
    explicit OnboardingStoreRecords(OnboardingStore store) : m_store(std::move(store)) {}

    bool isComplete(const QString& userID) const override { return m_store.isComplete(userID); }
    bool welcomeSeen(const QString& userID) const override { return m_store.welcomeSeen(userID); }
    void setWelcomeSeen(const QString& userID) override { m_store.setWelcomeSeen(userID); }
    bool hasStoredStep(const QString& userID) const override {
        return m_store.record(userID).step.has_value();
    }
    void reset(const QString& userID) override { m_store.reset(userID); }

private:
    OnboardingStore m_store;
};

// The model's settings state is the settings window's own model, so the window sees every
// change the model makes and the model reads what the window changed.
class SettingsModelState final : public AppSettingsState {
public:
    SettingsModelState() = default;

    SettingsModel& model() { return m_model; }

    SettingsTab tab() const override { return m_model.tab(); }
    void setTab(SettingsTab tab) override { m_model.setTab(tab); }
    std::optional<QString> statusMessage() const override { return m_model.statusMessage(); }
    void setStatusMessage(std::optional<QString> message) override {
        m_model.setStatusMessage(std::move(message));
    }
    bool showsDeleteSheet() const override { return m_model.showsDeleteSheet(); }
    void setShowsDeleteSheet(bool shows) override { m_model.setShowsDeleteSheet(shows); }

private:
    SettingsModel m_model;
};

class AppPreferences;
class HostingWindowController;
class OnboardingModel;
class WelcomeSheet;

// A window that is its own top-level widget, with present() and an onClose of its own. The
// widget goes with the adapter.
template <typename W> class OwnWindow final : public AppWindow {
public:
    explicit OwnWindow(W* window) : m_window(window) {
        m_window->onClose = [this] { onClose(); };
    }
    ~OwnWindow() override {
        if (m_window) {
            m_window->onClose = [] {};
            m_window->deleteLater();
        }
    }
    void show() override {
        if (m_window) {
            m_window->present();
        }
    }
    void close() override {
        if (m_window) {
            m_window->close();
        }
    }
    QWidget* widget() const override { return m_window; }

private:
    QPointer<W> m_window;
};

// The welcome sheet on the library window: shown by begin(), closed only by end().
class WelcomeSheetWindow final : public AppWindow {
public:
    explicit WelcomeSheetWindow(WelcomeSheet* sheet);
    ~WelcomeSheetWindow() override;

    void show() override;
    void close() override;
    QWidget* widget() const override;

private:
    QPointer<WelcomeSheet> m_sheet;
    bool m_closed = false;
};

// The welcome sheet's "Open Vesk at login" row over the preferences; a change the system
// refused springs back.
QWidget* makeLoginItemRow(AppPreferences& preferences);

// The model's review occasions by name; none for a name it does not send.
std::optional<MacReviewPrompt::Reason> reviewReason(const QString& name);

// The onboarding window over its model: closing the window, or the model letting it go,
// detaches the model first so nothing the flow still runs reaches the store.
class OnboardingWindowAdapter final : public AppOnboardingWindow {
public:
    OnboardingWindowAdapter(std::shared_ptr<OnboardingModel> model,
                            std::unique_ptr<HostingWindowController> window);
    ~OnboardingWindowAdapter() override;

    OnboardingModel& model() const { return *m_model; }

    void show() override;
    void close() override;
    QWidget* widget() const override;
    void notePracticeDrop() override;

private:
    std::shared_ptr<OnboardingModel> m_model;
    std::unique_ptr<HostingWindowController> m_window;
};

// The window's record of closures over the model's handlers; a handler left empty keeps the
// window's harmless default.
SettingsActions settingsActions(const SettingsActionHandlers& handlers);

} // namespace vesk
