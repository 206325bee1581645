#pragma once
// Where every drop and paste ends up: checks that someone is signed in, shows progress on the
// shelf, resolves the pasteboard into items, refuses more than 20, saves the items one after
// another, adds them to the chosen list and leaves one result on the shelf. Afterwards the
// shelf's buttons act on that result, and the first saved item's details are followed live
// for at most a minute. Main thread only; nothing here throws to its callers.

#include "VeskMac/capture/CaptureErrorReporting.h"
#include "VeskMac/capture/DropAnalytics.h"
#include "VeskMac/capture/DropFileStore.h"
#include "VeskMac/capture/DropItem.h"
#include "VeskMac/capture/DropPasteboardEntry.h"
#include "VeskMac/capture/DropPayloadResolver.h"
#include "VeskMac/capture/SaveCoordinator.h"
#include "VeskMac/capture/SaveRecords.h"
#include "VeskMac/capture/ShelfModel.h"
#include "VeskMac/capture/ShelfVisibility.h"
#include "VeskMac/capture/VeskSaving.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/async/Cancellation.h"
#include "platform/foundation/async/TaskHandle.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QList>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesk {

class ListsModel;

// What the pipeline needs to know of the session.
class DropSessionGate {
public:
    virtual ~DropSessionGate();
    virtual bool isSignedIn() const = 0;
    // Returns once the session is no longer being restored at launch (at once when it is not).
    virtual QCoro::Task<void> waitUntilRestored() = 0;
};

// What the pipeline needs of the shelf panel's controller.
class ShelfPresenting {
public:
    virtual ~ShelfPresenting();
    virtual ShelfModel& model() = 0;
    // Clears the hot zone, shows the phase, lets the visibility machine know and announces it.
    virtual void present(const ShelfPhase& phase) = 0;
    virtual void apply(const ShelfVisibility::Event& event) = 0;
    // Held weakly; the shelf hands its drops to it.
    virtual void setDropHandler(std::weak_ptr<DropHandling> handler) = 0;
};

// The save coordinator and the saver in use, asked for afresh each time.
struct DropSaving {
    std::shared_ptr<SaveCoordinator> coordinator;
    std::shared_ptr<VeskSaving> saver;
};

class DropPipeline final : public DropHandling, public std::enable_shared_from_this<DropPipeline> {
public:
    // How the pipeline leaves its scope; every default does nothing.
    struct Routes {
        std::function<void(const QString&)> openVesk = [](const QString&) {};
        std::function<void()> openLibrary = [] {};
        std::function<void()> signIn = [] {};
        // The items in drop order, the surface, the list given with the drop.
        std::function<void(const std::vector<SavedVesk>&, DropSurface, const std::optional<QString>&)> saved =
            [](const std::vector<SavedVesk>&, DropSurface, const std::optional<QString>&) {};
        // The ids of items an undo deleted, after the deletion is done.
        std::function<void(const QStringList&)> removed = [](const QStringList&) {};
    };

    // The drop repeated by the shelf's retry button.
    struct PendingRetry {
        QList<DropItem> items;
        DropSurface surface;
        std::optional<QString> listID;
    };

    // Waits for the processing watch's deadline; throws CancellationError once the token is
    // cancelled. The default is a main-loop timer.
    using Sleep = std::function<QCoro::Task<void>(std::chrono::milliseconds, CancellationToken)>;

    static constexpr int dropLimit = RejectReason::dropLimit;
    static constexpr std::chrono::milliseconds watchDuration{60'000};

    // Copies a drop's files into the drop cache, handing image files' bytes to the callback as
    // they are read; runs on a worker thread and stops once the token is cancelled (throwing
    // CancellationError). The default is fileStore's stage().
    using Staging = std::function<QList<DropItem>(const QList<DropItem>&, const CancellationToken&,
                                                  const DropFileStore::ImageRead&)>;

    struct Dependencies {
        std::shared_ptr<DropSessionGate> session;
        // Used only to record recent list targets; may be absent.
        QPointer<ListsModel> lists;
        std::shared_ptr<ShelfPresenting> shelf;
        std::shared_ptr<DropAnalyticsTracking> analytics;
        // Required: where a drop's files are copied.
        std::optional<DropFileStore> fileStore;
        Staging stage;
        DropPayloadResolver resolver;
        std::function<DropSaving()> saving;
        std::shared_ptr<CaptureErrorReporting> reporter;
        Sleep sleep;
    };

    static std::shared_ptr<DropPipeline> create(Dependencies dependencies);
    ~DropPipeline() override;

    Routes routes;
    // The link onboarding asks the user to drag onto the shelf; absent except while it is open.
    std::optional<Url> practiceLink;
    std::function<void()> onPractice = [] {};

    // Makes the pipeline the shelf's drop handler and installs the shelf's button actions.
    void attachShelf();
    // Stops the file copies, image and PDF work of every drop under way, for when the
    // pipeline's owner goes: those drops end without a result. Later drops are not affected.
    void cancelDrops();

    // Reads the pasteboard now and works on the drop in a task of its own.
    void handleDrop(const DropPasteboard& pasteboard, DropSurface surface,
                    const std::optional<QString>& listID) override;
    // For callers that already hold entries (files opened from outside, the file chooser).
    QCoro::Task<void> process(QList<DropPasteboardEntry> entries, DropSurface surface,
                              std::optional<QString> listID);
    // For callers that already hold items: no practice test, no limit, no staging.
    QCoro::Task<std::vector<SavedVesk>> saveItems(QList<DropItem> items, DropSurface surface);
    // The saving step shared by every entry and by retry.
    QCoro::Task<std::vector<SavedVesk>> save(QList<DropItem> items, DropSurface surface,
                                             std::optional<QString> listID);

    bool isPracticeDrop(const QList<DropItem>& items) const;

    // Follows the item's details until it is read, the stream ends, or watchDuration passed.
    void startWatch(const QString& id);
    void applySnapshot(const VeskSnapshot& snapshot, const QString& id);

    const std::optional<SavedBatch>& currentBatch() const { return m_currentBatch; }
    const std::optional<PendingRetry>& pendingRetry() const { return m_pendingRetry; }
    // The live preview runs.
    bool isWatching() const { return m_watchTask && m_watchTask->isRunning(); }

    // The shelf's buttons.
    void open();
    void undo();
    void chooseList(const std::optional<QString>& listID);
    void retry();
    void signIn();
    void dismiss();

private:
    // The drop's first image file, prepared from the bytes its staging read while the copy was
    // written.
    struct PreparationAhead {
        qsizetype position = -1;
        QFuture<PreparedImage> preparing;
    };

    explicit DropPipeline(Dependencies dependencies);

    // Static, with the pipeline held: nothing touches a pipeline that went away while they waited.
    static QCoro::Task<void> processing(std::shared_ptr<DropPipeline> self,
                                        QList<DropPasteboardEntry> entries, DropSurface surface,
                                        std::optional<QString> listID);
    static QCoro::Task<std::vector<SavedVesk>> savingHeld(std::shared_ptr<DropPipeline> self,
                                                          QList<DropItem> items, DropSurface surface);
    static QCoro::Task<std::vector<SavedVesk>> saving(std::shared_ptr<DropPipeline> self,
                                                      QList<DropItem> items, DropSurface surface,
                                                      std::optional<QString> listID, CancellationToken token,
                                                      std::optional<PreparationAhead> ahead = std::nullopt);
    static QCoro::Task<bool> addingToList(std::shared_ptr<DropPipeline> self,
                                          std::shared_ptr<SaveCoordinator> coordinator,
                                          std::vector<SavedVesk> saved, std::optional<QString> listID);
    // They show their result unless a drop began or showed its own since they started
    // (shownAtStart).
    static QCoro::Task<void> undoing(std::shared_ptr<DropPipeline> self, std::shared_ptr<VeskSaving> saver,
                                     SavedBatch batch, quint64 shownAtStart);
    static QCoro::Task<void> moving(std::shared_ptr<DropPipeline> self, std::shared_ptr<VeskSaving> saver,
                                    SavedBatch batch, std::optional<QString> oldList,
                                    std::optional<QString> newList, quint64 shownAtStart);
    static QCoro::Task<void> watching(std::weak_ptr<DropPipeline> pipeline, AsyncStream<VeskSnapshot> stream,
                                      QString id, CancellationToken token);

    void present(const ShelfPhase& phase);
    void beginWork(int count);
    void track(const QString& event, const QVariantMap& properties) const;
    void report(const SaveFailure& failure, SentryLevel level, const QVariantMap& properties) const;
    void recordRecentList(const QString& listID);

    Dependencies m_dependencies;
    // Cancelled by cancelDrops(); every drop takes a token of the source current at its start.
    CancellationSource m_drops;
    std::optional<SavedBatch> m_currentBatch;
    // Counts the drops begun and the results shown.
    quint64 m_shownResults = 0;
    std::optional<PendingRetry> m_pendingRetry;
    // Shared with the deadline made with it, which cancels only this watch.
    std::shared_ptr<TaskHandle> m_watchTask;
    TaskHandle m_watchDeadline;
};

} // namespace vesk
