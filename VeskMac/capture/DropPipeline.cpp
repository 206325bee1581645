#include "VeskMac/capture/DropPipeline.h"

#include "VeskConstants/RemmetLog.h"
#include "VeskMac/capture/ListsModel.h"
#include "VeskMac/capture/WorkerThread.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/async/Detached.h"
#include "platform/foundation/async/SleepFor.h"

#include <QTimer>

#include <algorithm>
#include <variant>

namespace vesk {

DropSessionGate::~DropSessionGate() = default;
ShelfPresenting::~ShelfPresenting() = default;

namespace {

using localization::VeskMac;

// The same drop's items: its list, snapshot and the rest change while it shows.
bool sameItems(const SavedBatch& one, const SavedBatch& other) {
    return std::equal(one.vesks.cbegin(), one.vesks.cend(), other.vesks.cbegin(), other.vesks.cend(),
                      [](const SavedVesk& a, const SavedVesk& b) { return a.id == b.id; });
}

bool isSaveable(const DropItem& item) {
    switch (item.kind()) {
    case DropItem::Case::link:
    case DropItem::Case::image:
    case DropItem::Case::pdf:
        return true;
    case DropItem::Case::text:
    case DropItem::Case::unsupported:
    case DropItem::Case::unreadable:
    case DropItem::Case::uncopied:
        return false;
    }
    return false;
}

const char* kindName(DropItem::Case kind) {
    switch (kind) {
    case DropItem::Case::link:
        return "link";
    case DropItem::Case::image:
        return "image";
    case DropItem::Case::pdf:
        return "pdf";
    case DropItem::Case::text:
        return "text";
    case DropItem::Case::unsupported:
        return "unsupported";
    case DropItem::Case::unreadable:
        return "unreadable";
    case DropItem::Case::uncopied:
        return "uncopied";
    }
    return "unknown";
}

// What a drop held, for the log: the kinds only, never the content.
QString describeKinds(const QList<DropItem>& items) {
    QStringList kinds;
    for (const DropItem& item : items)
        kinds.append(QLatin1String(kindName(item.kind())));
    return QStringLiteral("[") + kinds.join(QStringLiteral(", ")) + QStringLiteral("]");
}

QMap<QString, QString> reportContext(const QVariantMap& properties) {
    QMap<QString, QString> context;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        context.insert(it.key(), it.value().toString());
    return context;
}

// An unstructured task: it starts from the event loop, once the caller (a drop event, a
// button press) has returned. work: () -> QCoro::Task<T>.
template <typename F> void startTask(QString name, F work) {
    QTimer::singleShot(0, [name = std::move(name), work = std::move(work)]() mutable {
        spawnDetached(std::move(name), std::move(work));
    });
}

QCoro::Task<void> endWatchAfter(std::shared_ptr<TaskHandle> watch, DropPipeline::Sleep sleep,
                                CancellationToken token) {
    try {
        auto wait = sleep(DropPipeline::watchDuration, token);
        co_await wait;
    } catch (...) {
        // Cut short because this deadline was replaced: its watch ends all the same.
    }
    watch->cancel();
}

} // namespace

std::shared_ptr<DropPipeline> DropPipeline::create(Dependencies dependencies) {
    return std::shared_ptr<DropPipeline>(new DropPipeline(std::move(dependencies)));
}

DropPipeline::DropPipeline(Dependencies dependencies) : m_dependencies(std::move(dependencies)) {
    if (!m_dependencies.stage)
        m_dependencies.stage = [store = m_dependencies.fileStore.value()](
                                   const QList<DropItem>& items, const CancellationToken& token,
                                   const DropFileStore::ImageRead& onImageRead) {
            return store.stage(items, token, onImageRead);
        };
    if (!m_dependencies.sleep)
        m_dependencies.sleep = [](std::chrono::milliseconds duration, CancellationToken token) {
            return sleepFor(duration, std::move(token));
        };
}

DropPipeline::~DropPipeline() {
    m_drops.cancel();
    if (m_watchTask)
        m_watchTask->cancel();
}

void DropPipeline::cancelDrops() {
    m_drops.cancel();
    m_drops = CancellationSource();
}

void DropPipeline::attachShelf() {
    m_dependencies.shelf->setDropHandler(weak_from_this());
    const std::weak_ptr<DropPipeline> weak = weak_from_this();
    ShelfActions actions;
    actions.open = [weak] {
        if (auto self = weak.lock())
            self->open();
    };
    actions.undo = [weak] {
        if (auto self = weak.lock())
            self->undo();
    };
    actions.chooseList = [weak](const std::optional<QString>& listID) {
        if (auto self = weak.lock())
            self->chooseList(listID);
    };
    actions.retry = [weak] {
        if (auto self = weak.lock())
            self->retry();
    };
    actions.signIn = [weak] {
        if (auto self = weak.lock())
            self->signIn();
    };
    actions.dismiss = [weak] {
        if (auto self = weak.lock())
            self->dismiss();
    };
    m_dependencies.shelf->model().setActions(std::move(actions));
}

void DropPipeline::handleDrop(const DropPasteboard& pasteboard, DropSurface surface,
                              const std::optional<QString>& listID) {
    // Read now: the drag's data is only there inside the drop handler. Promised files start
    // arriving in the folder at once.
    QList<DropPasteboardEntry> entries =
        DropPasteboardEntry::read(pasteboard, m_dependencies.fileStore.value().newDropFolder());
    QStringList firstTypes = entries.isEmpty() ? QStringList() : entries.first().types;
    RemmetLog::info(QStringLiteral("Drop received: %1 item(s), first item's types [%2]")
                        .arg(entries.size())
                        .arg(firstTypes.join(QStringLiteral(", "))),
                    RemmetLogCategory::MacDrop);
    startTask(QStringLiteral("drop"), [self = shared_from_this(), entries = std::move(entries), surface,
                                       listID]() { return processing(self, entries, surface, listID); });
}

QCoro::Task<void> DropPipeline::process(QList<DropPasteboardEntry> entries, DropSurface surface,
                                        std::optional<QString> listID) {
    return processing(shared_from_this(), std::move(entries), surface, std::move(listID));
}

QCoro::Task<std::vector<SavedVesk>> DropPipeline::saveItems(QList<DropItem> items, DropSurface surface) {
    return savingHeld(shared_from_this(), std::move(items), surface);
}

QCoro::Task<std::vector<SavedVesk>> DropPipeline::save(QList<DropItem> items, DropSurface surface,
                                                       std::optional<QString> listID) {
    return saving(shared_from_this(), std::move(items), surface, std::move(listID), m_drops.token());
}

QCoro::Task<void> DropPipeline::processing(std::shared_ptr<DropPipeline> self,
                                           QList<DropPasteboardEntry> entries, DropSurface surface,
                                           std::optional<QString> listID) {
    const CancellationToken token = self->m_drops.token();
    auto session = self->m_dependencies.session;
    auto restored = session->waitUntilRestored();
    co_await restored;
    if (!session->isSignedIn()) {
        self->present(ShelfPhase::signedOut());
        co_return;
    }
    self->beginWork(std::max<int>(1, int(entries.size())));
    auto resolve = self->m_dependencies.resolver.resolve(std::move(entries));
    const QList<DropItem> items = co_await resolve;
    RemmetLog::info(QStringLiteral("Drop resolved to ") + describeKinds(items), RemmetLogCategory::MacDrop);

    if (surface == DropSurface::shelf && self->isPracticeDrop(items)) {
        self->onPractice();
        self->present(ShelfPhase::practiced());
        co_return;
    }
    self->track(DropAnalytics::dropReceived, DropAnalytics::received(surface, items));
    if (items.size() > dropLimit) {
        self->present(ShelfPhase::rejected(RejectReason::tooManyItems(int(items.size())).message()));
        co_return;
    }
    // Copying a large file takes seconds: the shelf keeps moving meanwhile. The first image file
    // is prepared from the bytes its staging reads while its copy is written, so the copy stays
    // off the photo's way to the backend. Written on the staging thread, read here once the
    // staging has finished.
    auto ahead = std::make_shared<std::optional<PreparationAhead>>();
    const ImagePreparer preparer = self->m_dependencies.saving().coordinator->imagePreparer();
    DropFileStore::ImageRead onImageRead = [ahead, preparer, items, token](qsizetype position,
                                                                           const QByteArray& contents) {
        if (*ahead)
            return;
        const DroppedImage image = items.at(position).imageValue();
        *ahead = PreparationAhead{position, startOnWorkerThread([preparer, image, contents, token] {
                                      token.throwIfCancelled();
                                      return preparer.prepare(image, contents);
                                  })};
    };
    auto staging = onWorkerThread([stage = self->m_dependencies.stage, items, token, onImageRead]() {
        return stage(items, token, onImageRead);
    });
    const QList<DropItem> staged = co_await staging;
    auto saved = saving(self, staged, surface, listID, token, *ahead);
    co_await saved;
}

QCoro::Task<std::vector<SavedVesk>> DropPipeline::savingHeld(std::shared_ptr<DropPipeline> self,
                                                             QList<DropItem> items, DropSurface surface) {
    const CancellationToken token = self->m_drops.token();
    auto session = self->m_dependencies.session;
    auto restored = session->waitUntilRestored();
    co_await restored;
    std::vector<SavedVesk> saved;
    if (!session->isSignedIn()) {
        self->present(ShelfPhase::signedOut());
    } else {
        self->track(DropAnalytics::dropReceived, DropAnalytics::received(surface, items));
        auto save = saving(self, std::move(items), surface, std::nullopt, token);
        saved = co_await save;
    }
    co_return saved;
}

QCoro::Task<std::vector<SavedVesk>> DropPipeline::saving(std::shared_ptr<DropPipeline> self,
                                                         QList<DropItem> items, DropSurface surface,
                                                         std::optional<QString> listID,
                                                         CancellationToken token,
                                                         std::optional<PreparationAhead> ahead) {
    const auto coordinator = self->m_dependencies.saving().coordinator;
    self->beginWork(std::max<int>(1, int(std::count_if(items.cbegin(), items.cend(), isSaveable))));

    std::vector<SavedVesk> saved;
    std::optional<RejectReason> firstRejection;
    bool failureSeen = false;
    std::optional<VeskCreateFailureReason> firstFailureReason;
    int skipped = 0;
    bool signInRequired = false;

    for (qsizetype position = 0; position < items.size(); ++position) {
        const DropItem& item = items.at(position);
        token.throwIfCancelled();
        if (isSaveable(item))
            self->track(DropAnalytics::saveStarted, DropAnalytics::started(surface, item));
        auto save = ahead && ahead->position == position
                        ? coordinator->save(item, surface, token, ahead->preparing)
                        : coordinator->save(item, surface, token);
        const SaveOutcome outcome = co_await save;

        if (const auto* vesk = std::get_if<SavedVesk>(&outcome)) {
            saved.push_back(*vesk);
        } else if (const auto* rejection = std::get_if<RejectReason>(&outcome)) {
            self->track(DropAnalytics::saveRejected, DropAnalytics::rejected(surface, item, *rejection));
            if (!firstRejection)
                firstRejection = *rejection;
            ++skipped;
        } else {
            const auto& failure = std::get<SaveFailure>(outcome);
            const QVariantMap properties = DropAnalytics::failed(surface, item, failure);
            self->track(DropAnalytics::saveFailed, properties);
            const auto reason = failure.reason();
            if (reason == VeskCreateFailureReason::signInRequired) {
                signInRequired = true;
                break;
            }
            if (reason == VeskCreateFailureReason::timedOut ||
                reason == VeskCreateFailureReason::temporaryFailure) {
                self->report(failure, SentryLevel::warning, properties);
            } else if (reason != VeskCreateFailureReason::offline) {
                self->report(failure, SentryLevel::error, properties);
            }
            if (!failureSeen)
                firstFailureReason = reason;
            failureSeen = true;
            ++skipped;
        }
    }

    if (signInRequired) {
        self->present(ShelfPhase::signedOut());
    } else if (!saved.empty()) {
        auto add = addingToList(self, coordinator, saved, listID);
        const bool listAddFailed = co_await add;
        for (const SavedVesk& vesk : saved)
            self->track(DropAnalytics::saveAccepted,
                        DropAnalytics::accepted(surface, vesk, listID.has_value()));
        SavedBatch batch;
        batch.vesks = saved;
        batch.listID = listID;
        batch.listAddFailed = listAddFailed;
        batch.skippedCount = skipped;
        self->m_currentBatch = batch;
        self->present(ShelfPhase::saved(batch));
        self->startWatch(saved.front().id);
        self->routes.saved(saved, surface, listID);
    } else if (failureSeen) {
        self->m_pendingRetry = PendingRetry{items, surface, listID};
        self->present(ShelfPhase::failed(SaveFailure::message(firstFailureReason)));
    } else {
        const RejectReason shown = firstRejection.value_or(RejectReason::unsupportedFile(std::nullopt));
        RemmetLog::info(QStringLiteral("Drop not saved: ") + describeKinds(items) +
                            QStringLiteral(" refused"),
                        RemmetLogCategory::MacDrop);
        self->present(ShelfPhase::rejected(shown.message()));
    }
    // The drop's pictures are freed by now, on whichever threads made them.
    dropWorkerPool().start([] { releaseFreedMemory(); });
    co_return saved;
}

QCoro::Task<bool> DropPipeline::addingToList(std::shared_ptr<DropPipeline> self,
                                             std::shared_ptr<SaveCoordinator> coordinator,
                                             std::vector<SavedVesk> saved, std::optional<QString> listID) {
    bool failed = false;
    if (listID) {
        self->recordRecentList(*listID);
        // Every item is attempted, whatever the earlier ones answered.
        for (const SavedVesk& vesk : saved) {
            auto add = coordinator->addToList(vesk.id, *listID);
            const bool itemFailed = co_await add;
            failed = failed || itemFailed;
        }
    }
    co_return failed;
}

bool DropPipeline::isPracticeDrop(const QList<DropItem>& items) const {
    if (!practiceLink || items.size() != 1 || items.front().kind() != DropItem::Case::link)
        return false;
    const UrlComponents dropped(items.front().linkValue().url);
    const UrlComponents practice(*practiceLink);
    return dropped.percentEncodedHost() == practice.percentEncodedHost() &&
           dropped.percentEncodedPath() == practice.percentEncodedPath();
}

void DropPipeline::open() {
    if (!m_currentBatch)
        return;
    m_dependencies.shelf->apply(ShelfVisibility::Event::dismissed());
    if (m_currentBatch->vesks.size() == 1)
        routes.openVesk(m_currentBatch->vesks.front().id);
    else
        routes.openLibrary();
}

void DropPipeline::undo() {
    if (!m_currentBatch)
        return;
    auto saver = m_dependencies.saving().saver;
    if (m_watchTask)
        m_watchTask->cancel();
    m_dependencies.shelf->model().setWorkingOnAction(true);
    startTask(QStringLiteral("drop undo"),
              [self = shared_from_this(), saver, batch = *m_currentBatch, shown = m_shownResults]() {
                  return undoing(self, saver, batch, shown);
              });
}

QCoro::Task<void> DropPipeline::undoing(std::shared_ptr<DropPipeline> self, std::shared_ptr<VeskSaving> saver,
                                        SavedBatch batch, quint64 shownAtStart) {
    bool failed = false;
    QStringList removed;
    for (const SavedVesk& vesk : batch.vesks) {
        try {
            auto remove = saver->deleteItem(vesk.id);
            co_await remove;
        } catch (...) {
            failed = true;
        }
        if (failed)
            break;
        removed.append(vesk.id);
        self->track(DropAnalytics::undoCompleted, DropAnalytics::vesk(vesk.id));
    }
    if (!removed.isEmpty())
        self->routes.removed(removed);
    // A drop made meanwhile is what the shelf shows now, and what its buttons act on.
    const bool shown = self->m_shownResults == shownAtStart;
    if (failed) {
        // The items before the failing one stay deleted; the batch still names them all.
        if (shown)
            self->present(ShelfPhase::rejected(
                localized(VeskMac, "Vesk couldn\u2019t remove this. Open the Vesk window to delete it.")));
        else
            RemmetLog::error(
                QStringLiteral("Undoing a drop failed after a newer drop showed: %1 of %2 removed.")
                    .arg(removed.size())
                    .arg(batch.vesks.size()),
                RemmetLogCategory::MacDrop);
    } else {
        if (self->m_currentBatch && sameItems(*self->m_currentBatch, batch))
            self->m_currentBatch.reset();
        if (shown)
            self->present(ShelfPhase::removed());
    }
    self->m_dependencies.shelf->model().setWorkingOnAction(false);
}

void DropPipeline::chooseList(const std::optional<QString>& listID) {
    if (!m_currentBatch)
        return;
    const SavedBatch& batch = *m_currentBatch;
    // After a failed add the items are in no list.
    const std::optional<QString> oldList = batch.listAddFailed ? std::nullopt : batch.listID;
    if (batch.listAddFailed && !listID)
        return;
    if (!batch.listAddFailed && listID == oldList)
        return;
    auto saver = m_dependencies.saving().saver;
    m_dependencies.shelf->model().setWorkingOnAction(true);
    startTask(QStringLiteral("drop list change"),
              [self = shared_from_this(), saver, batch = batch, oldList, listID, shown = m_shownResults]() {
                  return moving(self, saver, batch, oldList, listID, shown);
              });
}

QCoro::Task<void> DropPipeline::moving(std::shared_ptr<DropPipeline> self, std::shared_ptr<VeskSaving> saver,
                                       SavedBatch batch, std::optional<QString> oldList,
                                       std::optional<QString> newList, quint64 shownAtStart) {
    std::exception_ptr failure;
    for (const SavedVesk& vesk : batch.vesks) {
        try {
            if (oldList) {
                auto remove = saver->removeFromList(vesk.id, *oldList);
                co_await remove;
            }
            if (newList) {
                auto add = saver->addToList(vesk.id, *newList);
                co_await add;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            break;
        self->track(DropAnalytics::listChanged, DropAnalytics::vesk(vesk.id));
    }
    if (!failure) {
        batch.listID = newList;
        batch.listAddFailed = false;
        if (newList)
            self->recordRecentList(*newList);
    } else if (newList) {
        batch.listID = newList;
        batch.listAddFailed = true;
    } else {
        RemmetLog::error(QStringLiteral("Removing a dropped Vesk from its list failed: ") +
                             localizedDescribe(failure),
                         RemmetLogCategory::MacDrop);
    }
    if (self->m_currentBatch && sameItems(*self->m_currentBatch, batch))
        self->m_currentBatch = batch;
    if (self->m_shownResults == shownAtStart)
        self->present(ShelfPhase::saved(batch));
    self->m_dependencies.shelf->model().setWorkingOnAction(false);
}

void DropPipeline::retry() {
    if (!m_pendingRetry)
        return;
    PendingRetry pending = std::move(*m_pendingRetry);
    m_pendingRetry.reset();
    // The items of the failed drop, already staged: no sign-in check, event, limit or staging.
    startTask(QStringLiteral("drop retry"), [self = shared_from_this(), pending = std::move(pending)]() {
        return saving(self, pending.items, pending.surface, pending.listID, self->m_drops.token());
    });
}

void DropPipeline::signIn() {
    m_dependencies.shelf->apply(ShelfVisibility::Event::dismissed());
    routes.signIn();
}

void DropPipeline::dismiss() {
    m_dependencies.shelf->apply(ShelfVisibility::Event::dismissed());
}

void DropPipeline::startWatch(const QString& id) {
    if (m_watchTask)
        m_watchTask->cancel();
    m_watchDeadline.cancel();

    AsyncStream<VeskSnapshot> stream = m_dependencies.saving().saver->snapshots(id);
    auto watch = std::make_shared<TaskHandle>(
        TaskHandle::start([pipeline = weak_from_this(), stream = std::move(stream),
                           id](CancellationToken token) mutable -> QCoro::Task<void> {
            return watching(pipeline, std::move(stream), id, std::move(token));
        }));
    m_watchTask = watch;
    // The deadline holds the watch it was made with: a later drop's deadline never ends
    // this one's, nor this one a later drop's.
    m_watchDeadline = TaskHandle::start([watch, sleep = m_dependencies.sleep](CancellationToken token) {
        return endWatchAfter(watch, sleep, std::move(token));
    });
}

QCoro::Task<void> DropPipeline::watching(std::weak_ptr<DropPipeline> pipeline,
                                         AsyncStream<VeskSnapshot> stream, QString id,
                                         CancellationToken token) {
    for (;;) {
        std::optional<VeskSnapshot> snapshot;
        std::exception_ptr error;
        try {
            auto next = stream.next(token);
            snapshot = co_await next;
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            RemmetLog::error(QStringLiteral("Saved Vesk watch ended: ") + localizedDescribe(error),
                             RemmetLogCategory::MacDrop);
            break;
        }
        if (!snapshot || token.isCancelled())
            break;
        if (auto self = pipeline.lock())
            self->applySnapshot(*snapshot, id);
        if (!snapshot->isProcessing && snapshot->title)
            break;
    }
}

void DropPipeline::applySnapshot(const VeskSnapshot& snapshot, const QString& id) {
    if (!m_currentBatch || m_currentBatch->vesks.empty() || m_currentBatch->vesks.front().id != id)
        return;
    m_currentBatch->snapshot = snapshot;
    ShelfModel& model = m_dependencies.shelf->model();
    const ShelfPhase& phase = model.phase();
    if (phase.kind() == ShelfPhase::Case::saved && phase.batch() && !phase.batch()->vesks.empty() &&
        phase.batch()->vesks.front().id == id)
        model.setPhase(ShelfPhase::saved(*m_currentBatch));
}

void DropPipeline::present(const ShelfPhase& phase) {
    ++m_shownResults;
    m_dependencies.shelf->present(phase);
}

void DropPipeline::beginWork(int count) {
    ++m_shownResults;
    ShelfModel& model = m_dependencies.shelf->model();
    model.setHotZone(std::nullopt);
    model.setPhase(ShelfPhase::saving(count));
    m_dependencies.shelf->apply(ShelfVisibility::Event::workStarted());
}

void DropPipeline::track(const QString& event, const QVariantMap& properties) const {
    if (m_dependencies.analytics)
        m_dependencies.analytics->track(event, properties);
}

void DropPipeline::report(const SaveFailure& failure, SentryLevel level,
                          const QVariantMap& properties) const {
    if (m_dependencies.reporter)
        m_dependencies.reporter->report(failure, QStringLiteral("save"), level, reportContext(properties));
}

void DropPipeline::recordRecentList(const QString& listID) {
    ListsModel* lists = m_dependencies.lists;
    if (!lists)
        return;
    if (const auto& store = lists->recentStore())
        store->record(listID);
    lists->refreshRecentTargets();
}

} // namespace vesk
