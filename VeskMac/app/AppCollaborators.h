#pragma once
// What the application model reaches besides its windows, each through the smallest seam it
// needs: the drop pipeline, the shelf, the per-user onboarding records, the settings window's
// state, and the services outside the model (analytics, error reporting, the web views' data,
// the desktop). The composition root fills them with the real components; tests record.

#include "VeskAPI/auth/AuthUser.h"
#include "VeskMac/app/MacErrorReporter.h"
#include "VeskMac/capture/DragSessionMonitor.h"
#include "VeskMac/capture/DropItem.h"
#include "VeskMac/capture/DropPasteboard.h"
#include "VeskMac/capture/DropPasteboardEntry.h"
#include "VeskMac/capture/ListTarget.h"
#include "VeskMac/capture/SaveRecords.h"
#include "VeskMac/shell/NotificationRoute.h"
#include "platform/foundation/Instant.h"
#include "platform/foundation/Url.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// Where the pipeline sends the user after a drop.
struct DropRoutes {
    std::function<void(const QString& id)> openVesk = [](const QString&) {};
    std::function<void()> openLibrary = [] {};
    std::function<void()> signIn = [] {};
    std::function<void(const QList<SavedVesk>& items, DropSurface surface,
                       const std::optional<QString>& listID)>
        saved = [](const QList<SavedVesk>&, DropSurface, const std::optional<QString>&) {};
    // Items an undo has deleted.
    std::function<void(const QStringList& ids)> removed = [](const QStringList&) {};
};

// Every drop and paste goes through it.
class AppDropPipeline : public DropHandling {
public:
    ~AppDropPipeline() override;
    // Entries read already (files opened from outside, chosen files); returns at once.
    virtual void process(QList<DropPasteboardEntry> entries, DropSurface surface,
                         std::optional<QString> listID) = 0;
    // Saves the items as one drop without a list; what was saved.
    virtual QCoro::Task<QList<SavedVesk>> saveItems(QList<DropItem> items, DropSurface surface) = 0;
    virtual void setRoutes(DropRoutes routes) = 0;
    // The onboarding's practice link: a drop of it counts as the practice drop.
    virtual void setPracticeLink(std::optional<Url> link) = 0;
    virtual void setOnPractice(std::function<void()> onPractice) = 0;
};

// The shelf panel, as the model drives it.
class AppShelf {
public:
    virtual ~AppShelf();
    // The shelf's own list offers: the recent targets first, then every list.
    virtual void setListTargets(const QList<ListTarget>& recent, const QList<ListTarget>& all) = 0;
    // Shows a failure that did not come from a drop (hot zone cleared, phase failed, result
    // shown with the shelf's auto-hide, announced).
    virtual void showFailure(const QString& message) = 0;
    // The "dismissed" visibility event.
    virtual void dismiss() = 0;
    // Drag sessions seen by the drag monitor.
    virtual void dragSessionDidBegin() = 0;
    virtual void dragSessionDidMove(double distance) = 0;
    virtual void dragSessionDidEnd() = 0;
};

// The system-wide drag detection.
class AppDragMonitor {
public:
    virtual ~AppDragMonitor();
    // Held weakly.
    virtual void setObserver(std::weak_ptr<DragSessionObserver> observer) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
};

// The per-user onboarding records in the standard preferences.
class OnboardingRecords {
public:
    virtual ~OnboardingRecords();
    virtual bool isComplete(const QString& userID) const = 0;
    virtual bool welcomeSeen(const QString& userID) const = 0;
    virtual void setWelcomeSeen(const QString& userID) = 0;
    // Onboarding was started and not finished: a step is stored.
    virtual bool hasStoredStep(const QString& userID) const = 0;
    // Removes every per-user onboarding key.
    virtual void reset(const QString& userID) = 0;
};

// What the model writes of the settings window's state.
class AppSettingsState {
public:
    virtual ~AppSettingsState();
    virtual SettingsTab tab() const = 0;
    virtual void setTab(SettingsTab tab) = 0;
    virtual std::optional<QString> statusMessage() const = 0;
    virtual void setStatusMessage(std::optional<QString> message) = 0;
    virtual bool showsDeleteSheet() const = 0;
    virtual void setShowsDeleteSheet(bool shows) = 0;
};

// Settings state without a window of its own (until the settings window's model takes over).
class PlainSettingsState final : public AppSettingsState {
public:
    SettingsTab tab() const override { return m_tab; }
    void setTab(SettingsTab tab) override { m_tab = tab; }
    std::optional<QString> statusMessage() const override { return m_statusMessage; }
    void setStatusMessage(std::optional<QString> message) override { m_statusMessage = std::move(message); }
    bool showsDeleteSheet() const override { return m_showsDeleteSheet; }
    void setShowsDeleteSheet(bool shows) override { m_showsDeleteSheet = shows; }

private:
    SettingsTab m_tab = SettingsTab::general;
    std::optional<QString> m_statusMessage;
    bool m_showsDeleteSheet = false;
};

// Effects outside the model. Every member has a harmless default.
struct AppServices {
    // Launch: process-wide analytics properties, error reporting and its scope tags, the
    // analytics client, the drop cache.
    std::function<void(const QMap<QString, QString>&)> registerAnalyticsProperties =
        [](const QMap<QString, QString>&) {};
    std::function<void()> startErrorReporting = [] {};
    std::function<void(const QMap<QString, QString>&)> setErrorScopeTags = [](const QMap<QString, QString>&) {
    };
    std::function<void()> setupAnalytics = [] {};
    std::function<void(Instant now)> pruneDropCache = [](Instant) {};

    std::function<void(const QString& event, const QVariantMap& properties)> track =
        [](const QString&, const QVariantMap&) {};
    // A feature flag's unlocked value; nothing while it has not arrived.
    std::function<std::optional<bool>(const QString& key)> flag = [](const QString&) {
        return std::optional<bool>();
    };
    std::function<bool(Instant now)> isPushCooldownActive = [](Instant) { return false; };
    std::function<Instant()> now = [] { return Instant::now(); };

    // The web views' data: everything, or only the caches.
    std::function<QCoro::Task<void>()> removeAllWebsiteData = []() -> QCoro::Task<void> { co_return; };
    std::function<QCoro::Task<void>()> removeCachedWebsiteData = []() -> QCoro::Task<void> { co_return; };
    // Ends the library page host (as the program quits); returns once it has.
    std::function<QCoro::Task<void>()> endLibraryPage = []() -> QCoro::Task<void> { co_return; };
    // Erases the program's own preferences domain.
    std::function<void()> removePreferencesDomain = [] {};

    // The desktop: open a link (http, https, mailto), choose files, the clipboard.
    std::function<void(const QUrl&)> openURL = [](const QUrl&) {};
    std::function<QCoro::Task<QList<QUrl>>()> chooseFiles = []() -> QCoro::Task<QList<QUrl>> {
        co_return QList<QUrl>();
    };
    std::function<DropPasteboard()> generalPasteboard = [] { return DropPasteboard(); };
    // Tells the user who asked for an update check that this build cannot make one.
    std::function<void()> showUpdatesUnavailable = [] {};
    // The review prompt: reason, the user record, whether a library window presents it.
    std::function<void(const QString& reason, const std::optional<AuthUser>& user, QWidget* presenting)>
        requestReview = [](const QString&, const std::optional<AuthUser>&, QWidget*) {};

    MacErrorReporter reporter;
};

} // namespace vesk
