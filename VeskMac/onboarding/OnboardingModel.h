#pragma once
// The state and behaviour behind the onboarding window: the current step, what each step
// view shows or edits, the routing and its persistence, the analytics of every step, and the
// step work (first item and its reveal, intents, first list, bulk screenshots).
//
// Owned through a shared pointer: tasks started by the model (saves, list creation, the
// intent save) keep it alive until they end. A model that was abandoned (its window closed,
// the user signed out) is detached: from then on it ignores show, advance and finish, writes
// nothing to the store, and its reveal wait and continue delay are cancelled, so a late task
// changes nothing that the next flow or the next user would see.

#include "VeskAPI/core/ConvexRemmetClient.h"
#include "VeskAPI/features/SampleScreenshot.h"
#include "VeskAPI/features/ScreenshotSuggestionIntent.h"
#include "VeskAPI/resources/ResourceBundle.h"
#include "VeskAPI/telemetry/AnalyticsSink.h"
#include "VeskMac/capture/DropFileStore.h"
#include "VeskMac/capture/DropPasteboard.h"
#include "VeskMac/capture/DropPasteboardEntry.h"
#include "VeskMac/capture/DropPayloadResolver.h"
#include "VeskMac/capture/SaveCoordinator.h"
#include "VeskMac/capture/SaveRecords.h"
#include "VeskMac/onboarding/OnboardingStep.h"
#include "VeskMac/onboarding/OnboardingStore.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Instant.h"
#include "platform/foundation/async/Cancellation.h"
#include "platform/foundation/async/TaskHandle.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

struct FirstVeskState {
    enum class Case { saved, failed, idle, saving };
    static FirstVeskState saved(QString veskID) { return {Case::saved, std::move(veskID)}; }
    static FirstVeskState failed(QString message) { return {Case::failed, std::move(message)}; }
    static FirstVeskState idle() { return {Case::idle, {}}; }
    static FirstVeskState saving() { return {Case::saving, {}}; }

    Case kind = Case::idle;
    // The item id when saved, the message when failed.
    QString text;

    friend bool operator==(const FirstVeskState&, const FirstVeskState&) = default;
};

struct BulkUploadState {
    enum class Case { saving, submitted, failed, idle };
    static BulkUploadState saving(int count) { return {Case::saving, count, {}}; }
    static BulkUploadState submitted(int count) { return {Case::submitted, count, {}}; }
    static BulkUploadState failed(QString message) { return {Case::failed, 0, std::move(message)}; }
    static BulkUploadState idle() { return {}; }

    Case kind = Case::idle;
    int count = 0;
    QString message;

    friend bool operator==(const BulkUploadState&, const BulkUploadState&) = default;
};

// What the model reaches outside itself. Providers are called at the moment of use, so the
// model works with the application's dependencies of that moment.
struct OnboardingServices {
    std::function<ConvexRemmetClient()> remmetClient;
    std::function<std::shared_ptr<SaveCoordinator>()> coordinator;
    std::function<std::shared_ptr<VeskSaving>()> saver;
    // Where the onboarding's analytics events go.
    AnalyticsTrack track;
    // Where the flow's start and its summary's duration are read.
    std::shared_ptr<const Clock> clock;
    // Required: where dropped and chosen files are copied.
    std::optional<DropFileStore> fileStore;
    ResourceBundle sampleBundle = ResourceBundle::main();
    // The open panel: MIME types, several files or one, the folder it starts in; resumes when
    // the user ends it.
    std::function<QCoro::Task<QList<QUrl>>(const QStringList&, bool, const std::optional<QString>&)>
        chooseFiles;
    // A monotonic wait that throws CancellationError when the token fires. Default: sleepFor.
    std::function<QCoro::Task<void>(std::chrono::milliseconds, CancellationToken)> sleep;
    // Where the bulk step's panel starts. Default: defaultScreenshotsFolder().
    std::function<std::optional<QString>()> screenshotsFolder;
    // Puts the push-permission question off from that moment. Default:
    // PushPermissionPromptStore::deferPrompt.
    std::function<void(Instant)> deferPushPrompt;
};

class OnboardingModel final : public QObject, public std::enable_shared_from_this<OnboardingModel> {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds continueDelay{1500};
    static constexpr std::chrono::milliseconds revealInterval{2000};

    static std::shared_ptr<OnboardingModel> create(OnboardingServices services, OnboardingStore store);

    // Observable state.
    OnboardingStep step() const { return m_step; }
    const OnboardingContext& context() const { return m_context; }
    const FirstVeskState& firstVesk() const { return m_firstVesk; }
    bool canContinueFirstVesk() const { return m_canContinueFirstVesk; }
    const std::optional<QString>& pickedSampleID() const { return m_pickedSampleID; }
    const std::optional<VeskSnapshot>& preview() const { return m_preview; }
    const BulkUploadState& bulk() const { return m_bulk; }
    bool shelfPracticed() const { return m_shelfPracticed; }
    const QSet<ScreenshotSuggestionIntent>& selectedIntents() const { return m_selectedIntents; }
    const QString& listTitle() const { return m_listTitle; }
    const QString& listDescription() const { return m_listDescription; }
    bool listIsTodo() const { return m_listIsTodo; }
    const std::optional<QString>& listError() const { return m_listError; }
    bool isCreatingList() const { return m_isCreatingList; }
    bool showsSkipConfirmation() const { return m_showsSkipConfirmation; }

    void setListTitle(const QString& title);
    void setListDescription(const QString& description);
    void setListIsTodo(bool todo);
    void setShowsSkipConfirmation(bool shows);

    // Called once when the flow finishes, with the item to open (or none).
    std::function<void(std::optional<QString>)> onFinished = [](std::optional<QString>) {};
    // Asks the system for notification permission; the answer does not matter here.
    std::function<QCoro::Task<void>()> requestNotifications;

    const QString& userID() const { return m_userID; }
    const OnboardingRecord& record() const { return m_record; }
    const QList<OnboardingStep>& history() const { return m_history; }
    int bulkLimit() const { return m_bulkLimit; }
    int bulkSubmittedCount() const { return m_bulkSubmittedCount; }
    const std::optional<QString>& pendingOpenVeskID() const { return m_pendingOpenVeskID; }
    bool isRevealWaitRunning() const { return m_previewTask.isRunning(); }

    // Step machinery. processedOwnedCount: the user's lifetime count of processed items of
    // their own, none when there is no user record or no count.
    void start(const QString& userID, std::optional<qint64> processedOwnedCount, bool showsPushPermission);
    QList<OnboardingStep> flowSteps() const;
    // The path the step dots count: flowSteps as it will be once the current step is left by
    // its continue. Continue on the first-item and sample steps needs a saved first item, so
    // the path past them already has one, and the dots do not grow after the first save.
    QList<OnboardingStep> shownSteps() const;
    void show(OnboardingStep step);
    void advance(OnboardingTransitionReason reason);
    void goBack();

    // The flow was abandoned: nothing it does from now on reaches the store or the flow.
    void detach();
    bool isDetached() const { return m_detached; }

    // Step actions.
    void notePracticeDrop();
    QCoro::Task<void> enableNotifications();
    void skipPushPermission();
    void viewFirstVesk();
    void confirmSkipFirstVesk();

    // First item, samples and reveal.
    void acceptFirstVeskDrop(const DropPasteboard& pasteboard);
    void chooseFirstVeskFile();
    void pickSample(const SampleScreenshot& sample);
    QCoro::Task<void> saveFirstVesk(QList<DropItem> items, bool isOwn, QString source,
                                    std::optional<QString> sampleID);
    void receiveDrop(const DropPasteboard& pasteboard,
                     std::function<QCoro::Task<void>(QList<DropPasteboardEntry>)> then);
    void startRevealWait();

    // Intents and first list.
    void toggleIntent(ScreenshotSuggestionIntent intent);
    void continueFromIntents();
    static QCoro::Task<void> saveIntents(QSet<ScreenshotSuggestionIntent> intents, ConvexRemmetClient client);
    void createFirstList();

    // Bulk screenshots.
    void acceptBulkDrop(const DropPasteboard& pasteboard);
    void chooseBulkScreenshots();
    QCoro::Task<void> submitBulk(QList<DropPasteboardEntry> entries);

    static QString bulkFailureMessage();
    // The image types the choosers offer: those the drop target takes, as MIME types.
    static QStringList screenshotMimeTypes();
    // The user's Pictures folder, or its "Screenshots" folder when there is one; home when
    // there is no Pictures folder.
    static std::optional<QString> defaultScreenshotsFolder();
    // Where "Choose Screenshots…" starts: the services' folder, or the default.
    std::optional<QString> bulkScreenshotsFolder() const;
    // The line under the bulk step's button: which folder the chooser opens.
    static QString screenshotsFolderHint(const std::optional<QString>& folder);

Q_SIGNALS:
    void stepChanged();
    void contextChanged();
    void firstVeskChanged();
    void canContinueFirstVeskChanged();
    void pickedSampleIDChanged();
    void previewChanged();
    void bulkChanged();
    void shelfPracticedChanged();
    void selectedIntentsChanged();
    void listFormChanged();
    void listErrorChanged();
    void isCreatingListChanged();
    void showsSkipConfirmationChanged();

private:
    OnboardingModel(OnboardingServices services, OnboardingStore store);

    void finish(const QString& outcome);
    void saveRecord();
    void setStep(OnboardingStep step);
    void setContext(const OnboardingContext& context);
    void setFirstVesk(const FirstVeskState& state);
    void setCanContinueFirstVesk(bool can);
    void setPreview(const VeskSnapshot& snapshot);
    void setBulk(const BulkUploadState& state);
    void setShelfPracticed(bool practiced);
    void setListError(const std::optional<QString>& error);
    void setIsCreatingList(bool creating);
    QCoro::Task<void> sleep(std::chrono::milliseconds duration, CancellationToken token) const;
    QCoro::Task<void> runCreateFirstList(QString title, std::optional<QString> description, bool isTodo,
                                         std::optional<QString> firstVeskID,
                                         QSet<ScreenshotSuggestionIntent> intents);
    void track(const QString& event, const QVariantMap& properties = {}) const;

    OnboardingStep m_step = OnboardingStep::firstVesk;
    OnboardingContext m_context;
    FirstVeskState m_firstVesk;
    bool m_canContinueFirstVesk = false;
    std::optional<QString> m_pickedSampleID;
    std::optional<VeskSnapshot> m_preview;
    BulkUploadState m_bulk;
    bool m_shelfPracticed = false;
    QSet<ScreenshotSuggestionIntent> m_selectedIntents;
    QString m_listTitle;
    QString m_listDescription;
    bool m_listIsTodo = false;
    std::optional<QString> m_listError;
    bool m_isCreatingList = false;
    bool m_showsSkipConfirmation = false;

    OnboardingServices m_services;
    OnboardingStore m_store;
    QString m_userID;
    OnboardingRecord m_record;
    QList<OnboardingStep> m_history;
    int m_bulkLimit = 10;
    int m_bulkSubmittedCount = 0;
    std::optional<QString> m_pendingOpenVeskID;
    TaskHandle m_previewTask;
    TaskHandle m_continueTask;
    Instant m_startedAt;
    DropPayloadResolver m_resolver;
    bool m_detached = false;
};

} // namespace vesk
