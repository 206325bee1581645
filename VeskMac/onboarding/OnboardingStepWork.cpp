// The step work of the onboarding model: the first item and its reveal, the intents and
// the first list, and the bulk screenshots.

#include "VeskMac/onboarding/OnboardingModel.h"

#include "VeskAPI/catalogue/ScreenshotRecords.h"
#include "VeskAPI/errors/UserDisplayMessage.h"
#include "VeskAPI/models/ListEnums.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "VeskAPI/models/RemmetItem.h"
#include "VeskConstants/RemmetLog.h"
#include "VeskMac/capture/ContentTypes.h"
#include "VeskMac/capture/DropTargetView.h"
#include "VeskMac/capture/SaveRecords.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/async/Detached.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vesk {

namespace {

// Explains why nothing offered could be saved, judging by the first item alone. A copy failure
// carries the system error, an unreadable file is named when its name is known, and an empty list
// or an unsupported kind gets the general hint.
QString noSaveableItemMessage(const QList<DropItem>& offered) {
    if (!offered.isEmpty() && offered.first().kind() == DropItem::Case::uncopied)
        return RejectReason::uncopiedFile(offered.first().name(), offered.first().systemError()).message();
    if (!offered.isEmpty() && offered.first().kind() == DropItem::Case::unreadable) {
        if (const auto& name = offered.first().name())
            return localizedFormat(localization::VeskMac, "Vesk couldn\u2019t read %@.", *name);
        return localized(localization::VeskMac, "Vesk couldn\u2019t read what you dropped.");
    }
    return localized(localization::VeskMac, "Vesk needs a link, an image, or a PDF");
}

bool isSaveable(const DropItem& item) {
    return item.kind() == DropItem::Case::link || item.kind() == DropItem::Case::image ||
           item.kind() == DropItem::Case::pdf;
}

// The item was deleted or is no longer visible: the answer the detail query gives then.
bool isGone(const std::exception_ptr& error) {
    // Rethrowing is the way to look at the type behind an exception_ptr. Only an HTTP error with
    // status 404 counts as gone; other errors, such as a 500, return false and leave the caller
    // free to try again.
    try {
        std::rethrow_exception(error);
    } catch (const RemmetClientError& e) {
        return e.errorCase() == RemmetClientError::Case::httpError && e.statusCode() == 404;
    } catch (...) {
        return false;
    }
}

// The status is lowercased before it is parsed, so the case the server uses does not matter. A
// missing or unknown status is not a failure, and the reveal goes on waiting.
bool processingFailed(const RemmetDetailsV2& detail) {
    return detail.processingStatus &&
           fromRawValue<RemmetProcessingStatus>(detail.processingStatus->toLower()) ==
               RemmetProcessingStatus::failed;
}

QStringList localPaths(const QList<QUrl>& urls) {
    QStringList paths;
    for (const auto& url : urls)
        paths << url.toLocalFile();
    return paths;
}

} // namespace

QStringList OnboardingModel::screenshotMimeTypes() {
    QStringList types;
    for (const QString& type : DropTargetView::acceptedTypes()) {
        if (!contentTypes::conformsToImage(type))
            continue;
        // Several type identifiers can map to one MIME type, and some may have none. Duplicates
        // and unmapped types are left out, so the chooser lists each type once.
        if (const auto mime = contentTypes::mimeTypeForIdentifier(type); mime && !types.contains(*mime))
            types.append(*mime);
    }
    return types;
}

std::optional<QString> OnboardingModel::defaultScreenshotsFolder() {
    const QStringList pictures = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation);
    // Without a Pictures folder the chooser would start in the working folder; home is better.
    if (pictures.isEmpty() || !QDir(pictures.first()).exists())
        return QDir::homePath();
    // GNOME keeps its screenshots in a folder of their own there.
    const QDir folder(pictures.first());
    if (QFileInfo(folder.filePath(QStringLiteral("Screenshots"))).isDir())
        return folder.filePath(QStringLiteral("Screenshots"));
    return folder.path();
}

std::optional<QString> OnboardingModel::bulkScreenshotsFolder() const {
    // A configured provider has the last word: when it returns none, that none is passed on and
    // the default folder is not tried.
    return m_services.screenshotsFolder ? m_services.screenshotsFolder() : defaultScreenshotsFolder();
}

QString OnboardingModel::screenshotsFolderHint(const std::optional<QString>& folder) {
    if (!folder)
        return localized(localization::VeskMac, "Opens a window to choose your screenshots.");
    // Both sides of each comparison are cleaned, so a trailing slash or a doubled separator does
    // not hide a match. Home is tested before Pictures, which decides the wording if both are the
    // same folder. A path ending in Pictures/Screenshots matches neither and reads "Opens your
    // Screenshots folder."
    const QString path = QDir::cleanPath(*folder);
    if (path == QDir::cleanPath(QDir::homePath()))
        return localized(localization::VeskMac, "Opens your home folder.");
    const QStringList pictures = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && path == QDir::cleanPath(pictures.first()))
        return localized(localization::VeskMac,
                         "Opens your Pictures folder, where your computer keeps screenshots.");
    return localizedFormat(localization::VeskMac, "Opens your %@ folder.", QFileInfo(path).fileName());
}

QString OnboardingModel::bulkFailureMessage() {
    return localized(localization::VeskMac, "We couldn't add those screenshots right now.");
}

void OnboardingModel::receiveDrop(const DropPasteboard& pasteboard,
                                  std::function<QCoro::Task<void>(QList<DropPasteboardEntry>)> then) {
    // The pasteboard is read here, before the task starts, because it is only borrowed for this
    // call. The task works on the entries alone. The file store must be set: value() throws when
    // it is empty.
    auto entries = DropPasteboardEntry::read(pasteboard, m_services.fileStore.value().newDropFolder());
    spawnDetached(QStringLiteral("onboarding drop"),
                  [self = shared_from_this(), then = std::move(then), entries = std::move(entries)]() {
                      return then(entries);
                  });
}

void OnboardingModel::acceptFirstVeskDrop(const DropPasteboard& pasteboard) {
    receiveDrop(
        pasteboard, [self = shared_from_this()](QList<DropPasteboardEntry> entries) -> QCoro::Task<void> {
            // Resolving turns the raw entries into items and may take time, so the saving state is
            // set later, in saveFirstVesk. A drop always counts as the user's own item.
            auto items = co_await self->m_resolver.resolve(std::move(entries));
            co_await self->saveFirstVesk(std::move(items), true, QStringLiteral("drop"), std::nullopt);
        });
}

void OnboardingModel::chooseFirstVeskFile() {
    // The bulk chooser offers images only; a first item may also be a PDF, so that type is added
    // here.
    const QStringList types = screenshotMimeTypes() << QStringLiteral("application/pdf");
    spawnDetached(
        QStringLiteral("onboarding chosen file"), [self = shared_from_this(), types]() -> QCoro::Task<void> {
            const auto urls = co_await self->m_services.chooseFiles(types, false, std::nullopt);
            // An empty answer means the panel ended without a choice. The step keeps its current
            // state and shows no error.
            if (urls.isEmpty())
                co_return;
            const QStringList paths{urls.first().toLocalFile()};
            auto items = co_await self->m_resolver.resolve(DropPasteboardEntry::entries(paths));
            co_await self->saveFirstVesk(std::move(items), true, QStringLiteral("file_picker"), std::nullopt);
        });
}

void OnboardingModel::pickSample(const SampleScreenshot& sample) {
    // The check comes before the picked sample changes, so during a save the marked sample stays
    // the one that was picked earlier.
    if (m_firstVesk.kind == FirstVeskState::Case::saving)
        return;
    const auto path = sample.bundleURL(m_services.sampleBundle);
    if (!path)
        return;
    // The signal is sent only when the choice changes, while the tap event below is tracked on
    // every accepted tap, including a second tap on the same sample.
    if (m_pickedSampleID != sample.id) {
        m_pickedSampleID = sample.id;
        Q_EMIT pickedSampleIDChanged();
    }
    track(QStringLiteral("onboarding setup sample screenshot tapped"),
          {{QStringLiteral("sample_id"), sample.id}});
    auto item = DropItem::image(
        DroppedImage{DropImageSource::file(*path), QFileInfo(*path).fileName(), std::nullopt});
    spawnDetached(QStringLiteral("onboarding sample"),
                  [self = shared_from_this(), item = std::move(item), id = sample.id]() {
                      return self->saveFirstVesk({item}, false, QStringLiteral("sample"), id);
                  });
}

// The common path for drops, chosen files and samples. It stages the items, saves the first one
// that can be saved, and maps the outcome to the state the step shows. isOwn is false only for
// samples, and decides the event names as well as the later routing.
QCoro::Task<void> OnboardingModel::saveFirstVesk(QList<DropItem> items, bool isOwn, QString source,
                                                 std::optional<QString> sampleID) {
    const auto self = shared_from_this();
    // Saves do not overlap: a call that arrives while one is running returns without touching the
    // state.
    if (self->m_firstVesk.kind == FirstVeskState::Case::saving)
        co_return;
    const auto staged = self->m_services.fileStore.value().stage(items);
    std::optional<DropItem> chosen;
    // Only one item is saved, the first of a supported kind. For a drop of a text snippet, an
    // image and a PDF, it is the image. If none qualifies, the message is built from the staged
    // list, so a file that could not be copied is reported as such.
    for (const auto& item : staged) {
        if (isSaveable(item)) {
            chosen = item;
            break;
        }
    }
    if (!chosen) {
        self->setFirstVesk(FirstVeskState::failed(noSaveableItemMessage(staged)));
        co_return;
    }
    self->setFirstVesk(FirstVeskState::saving());
    // Continue is turned off for the length of the save, also when an earlier item had enabled it.
    // The success branch turns it on again after its delay.
    self->setCanContinueFirstVesk(false);
    const QVariantMap properties{{QStringLiteral("source"), source},
                                 {QStringLiteral("sample_id"), sampleID.value_or(QString())}};
    track(isOwn ? QStringLiteral("onboarding setup first vesk upload started")
                : QStringLiteral("onboarding setup sample screenshot upload started"),
          properties);

    const auto coordinator = self->m_services.coordinator();
    // The coordinator is held in a local variable so that it outlives the await, even if the
    // application replaces its own meanwhile.
    const SaveOutcome outcome = co_await coordinator->save(*chosen, DropSurface::window);

    if (const auto* saved = std::get_if<SavedVesk>(&outcome)) {
        // The record is filled and saved before the context and the state change, so whatever
        // reacts to those changes already finds the item id that the reveal and the first list
        // use.
        self->m_record.firstVeskID = saved->id;
        self->m_record.hasOwnVesk = isOwn;
        self->saveRecord();
        auto context = self->m_context;
        context.hasFirstVesk = true;
        context.hasOwnVesk = isOwn;
        self->setContext(context);
        self->setFirstVesk(FirstVeskState::saved(saved->id));
        track(isOwn ? QStringLiteral("onboarding setup first vesk upload succeeded")
                    : QStringLiteral("onboarding setup sample screenshot upload succeeded"),
              properties);
        // Detaching cancels a delay that is already running. One started after that would escape
        // it, so a detached model starts none.
        if (self->m_detached)
            co_return;
        // The handle lives in the model, so a strong pointer in its task would keep the model
        // alive until the delay ends. If the model is gone after the 1500 ms, nothing happens.
        std::weak_ptr<OnboardingModel> weak = self;
        self->m_continueTask = TaskHandle::start(
            [weak, sleep = self->m_services.sleep](CancellationToken token) -> QCoro::Task<void> {
                co_await sleep(continueDelay, token);
                if (token.isCancelled())
                    co_return;
                if (const auto model = weak.lock())
                    model->setCanContinueFirstVesk(true);
            });
    } else if (const auto* rejected = std::get_if<RejectReason>(&outcome)) {
        // A rejection shows its own reason and sends no failure event. Only a SaveFailure, below,
        // is tracked, together with the stage it failed in.
        self->setFirstVesk(FirstVeskState::failed(rejected->message()));
    } else {
        const auto& failure = std::get<SaveFailure>(outcome);
        self->setFirstVesk(FirstVeskState::failed(SaveFailure::message(failure.reason())));
        track(isOwn ? QStringLiteral("onboarding setup first vesk upload failed")
                    : QStringLiteral("onboarding setup sample screenshot upload failed"),
              {{QStringLiteral("failure_stage"), rawValue(failure.stage())}});
    }
}

void OnboardingModel::startRevealWait() {
    // Any earlier wait ends first, so two loops never report to the same preview. This also
    // happens when the method then returns because there is no item.
    m_previewTask.cancel();
    if (m_detached || !m_record.firstVeskID)
        return;
    const ConvexRemmetClient client = m_services.remmetClient();
    const QString id = *m_record.firstVeskID;
    std::weak_ptr<OnboardingModel> weak = weak_from_this();
    // Holds the model weakly: the task lives in a field of the model, and the model cancels
    // it when it goes or is abandoned.
    m_previewTask = TaskHandle::start([weak, client, id, sleep = m_services.sleep, track = m_services.track](
                                          CancellationToken token) -> QCoro::Task<void> {
        if (track)
            track(QStringLiteral("onboarding setup reveal wait started"), {});
        // Asks for the item's details until it is ready, gone or failed, with 2000 ms between
        // answers and no limit on the number of tries. Only the ready case sends the finished
        // event.
        for (;;) {
            token.throwIfCancelled();
            std::optional<RemmetDetailsV2> detail;
            bool gone = false;
            try {
                detail.emplace(co_await client.fetchRemmetDetailV2(id, token));
            } catch (const CancellationError&) {
                // Cancellation must leave the loop. Caught by the general branch below, it would
                // look like a failed request.
                throw;
            } catch (...) {
                // For errors other than a 404, detail stays empty and control falls through to the
                // sleep, so a lost connection only delays the reveal.
                gone = isGone(std::current_exception());
            }
            // Nothing more will come for an item that is gone or whose processing failed.
            if (gone)
                co_return;
            if (detail) {
                // The strong pointer lives only inside this block and is released before the
                // sleep, so the waiting task does not keep the model alive between requests.
                const auto model = weak.lock();
                if (!model || token.isCancelled())
                    co_return;
                const auto snapshot = VeskSnapshot::fromDetail(*detail);
                // Each answer is shown, including those from an item still being processed, so the
                // preview can fill in step by step.
                model->setPreview(snapshot);
                if (processingFailed(*detail))
                    co_return;
                // Both conditions are needed: an item that has finished processing but has no
                // title yet is asked for again.
                if (!snapshot.isProcessing && snapshot.title) {
                    if (track)
                        track(QStringLiteral("onboarding setup reveal wait finished"), {});
                    co_return;
                }
            }
            co_await sleep(revealInterval, token);
        }
    });
}

void OnboardingModel::toggleIntent(ScreenshotSuggestionIntent intent) {
    // Selecting is tracked, deselecting is not. The change signal is sent in both cases.
    if (m_selectedIntents.contains(intent)) {
        m_selectedIntents.remove(intent);
    } else {
        m_selectedIntents.insert(intent);
        track(QStringLiteral("onboarding setup intent selected"),
              {{QStringLiteral("intent"), ScreenshotSuggestionIntents::analyticsValue(intent)}});
    }
    Q_EMIT selectedIntentsChanged();
}

void OnboardingModel::continueFromIntents() {
    if (m_detached)
        return;
    // The save runs apart from the flow with its own copies of the intents and the client. The
    // user moves on at once, and a failed save is logged without stopping the flow.
    detached(QStringLiteral("onboarding intents"), saveIntents(m_selectedIntents, m_services.remmetClient()));
    advance(OnboardingTransitionReason::intentContinue);
}

QCoro::Task<void> OnboardingModel::saveIntents(QSet<ScreenshotSuggestionIntent> intents,
                                               ConvexRemmetClient client) {
    try {
        co_await client.saveOnboardingScreenshotIntents(
            ScreenshotSuggestionIntents::orderedIntentKeys(intents),
            ScreenshotSuggestionIntents::orderedContentKindIDs(intents));
    } catch (...) {
        RemmetLog::error(QStringLiteral("Saving onboarding intents failed: ") +
                             localizedDescribe(std::current_exception()),
                         QStringLiteral("MacOnboarding"));
    }
}

void OnboardingModel::createFirstList() {
    const QString title = text::trimmed(m_listTitle);
    // Length is counted in visible characters after trimming: "  ab " becomes "ab", counts 2 and
    // is ignored, while "abc" passes. A combined emoji counts as one. The second condition stops
    // another press from creating a second list.
    if (text::graphemeClusters(title).size() < 3 || m_isCreatingList)
        return;
    setIsCreatingList(true);
    setListError(std::nullopt);
    const QString description = text::trimmed(m_listDescription);
    detached(QStringLiteral("onboarding first list"),
             runCreateFirstList(title, description.isEmpty() ? std::nullopt : std::optional(description),
                                m_listIsTodo, m_record.firstVeskID, m_selectedIntents));
}

QCoro::Task<void> OnboardingModel::runCreateFirstList(QString title, std::optional<QString> description,
                                                      bool isTodo, std::optional<QString> firstVeskID,
                                                      QSet<ScreenshotSuggestionIntent> intents) {
    const auto self = shared_from_this();
    const auto listType = isTodo ? VeskListType::todo : VeskListType::standard;
    bool fromSuggestion = false;
    // The trimmed title must equal a suggestion exactly. A suggestion the user has edited is
    // therefore reported as custom.
    for (const auto& suggestion : ScreenshotSuggestionIntents::firstListSuggestions(intents, 3))
        fromSuggestion = fromSuggestion || suggestion.title == title;
    QVariantMap properties{
        {QStringLiteral("selected_intents"), ScreenshotSuggestionIntents::orderedIntentKeys(intents)},
        {QStringLiteral("title_source"),
         fromSuggestion ? QStringLiteral("suggestion") : QStringLiteral("custom")},
        {QStringLiteral("list_type"), rawValue(listType).toLower()}};
    std::optional<QString> listID;
    std::exception_ptr failure;
    try {
        listID = co_await self->m_services.remmetClient().createList(title, description, listType,
                                                                     std::nullopt, std::nullopt);
    } catch (...) {
        // The exception is kept rather than handled here, so that the error text, the event and
        // the reset of the form stay together in the failure branch.
        failure = std::current_exception();
    }
    if (listID) {
        // The first item is added before the flow advances. Without one, the list is created and
        // left as it is.
        if (firstVeskID)
            co_await self->m_services.coordinator()->addToList(*firstVeskID, *listID);
        properties.insert(QStringLiteral("list_id"), *listID);
        track(QStringLiteral("onboarding setup first list create v2 created"), properties);
        // The flow advances before the creating flag is cleared, so the form does not become
        // usable again while its step is still on show. On failure the step stays, and clearing
        // the flag allows another try.
        self->advance(OnboardingTransitionReason::firstListContinue);
        self->setIsCreatingList(false);
    } else {
        self->setListError(userDisplayMessage(failure));
        track(QStringLiteral("onboarding setup first list create v2 create failed"), properties);
        self->setIsCreatingList(false);
    }
}

void OnboardingModel::acceptBulkDrop(const DropPasteboard& pasteboard) {
    receiveDrop(pasteboard, [self = shared_from_this()](QList<DropPasteboardEntry> entries) {
        return self->submitBulk(std::move(entries));
    });
}

void OnboardingModel::chooseBulkScreenshots() {
    track(QStringLiteral("onboarding setup bulk screenshot select tapped"));
    // The folder and the types are worked out before the task starts; only the panel and what
    // follows it run asynchronously.
    std::optional<QString> folder = bulkScreenshotsFolder();
    const QStringList types = screenshotMimeTypes();
    spawnDetached(QStringLiteral("onboarding bulk choice"),
                  [self = shared_from_this(), types, folder = std::move(folder)]() -> QCoro::Task<void> {
                      const auto urls = co_await self->m_services.chooseFiles(types, true, folder);
                      if (urls.isEmpty())
                          co_return;
                      co_await self->submitBulk(DropPasteboardEntry::entries(localPaths(urls)));
                  });
}

// Saves the images among the entries one after another, up to the limit, and reports how many were
// stored.
QCoro::Task<void> OnboardingModel::submitBulk(QList<DropPasteboardEntry> entries) {
    const auto self = shared_from_this();
    if (self->m_bulk.kind == BulkUploadState::Case::saving)
        co_return;
    const auto resolved = co_await self->m_resolver.resolve(std::move(entries));
    QList<DropItem> images;
    for (const auto& item : self->m_services.fileStore.value().stage(resolved)) {
        // Other kinds are dropped without a message as long as one image remains: two images and a
        // PDF give a batch of two. With no image at all the step shows the failure text.
        if (item.kind() == DropItem::Case::image)
            images.append(item);
    }
    if (images.isEmpty()) {
        self->setBulk(BulkUploadState::failed(bulkFailureMessage()));
        co_return;
    }
    const int limit = self->m_bulkLimit;
    // The surplus is cut from the end. With 14 images and the initial limit of 10, the first 10
    // are saved, and both the saving state and the event report 10.
    if (images.size() > limit)
        images = images.first(limit);
    const int batch = static_cast<int>(images.size());
    self->setBulk(BulkUploadState::saving(batch));
    track(QStringLiteral("onboarding setup bulk screenshot submitted"),
          {{QStringLiteral("count"), batch}, {QStringLiteral("limit"), limit}});
    int savedCount = 0;
    for (const auto& image : images) {
        // The coordinator is fetched again for each image, so a long batch follows a change in the
        // application's dependencies. One failed image does not stop those after it.
        const auto coordinator = self->m_services.coordinator();
        const SaveOutcome outcome = co_await coordinator->save(image, DropSurface::window);
        if (std::holds_alternative<SavedVesk>(outcome))
            ++savedCount;
    }
    // The total grows over all batches, while the state shows this batch alone. If 7 of 10 images
    // are saved, the step reports 7 submitted; failure is shown only when none was saved.
    self->m_bulkSubmittedCount += savedCount;
    self->setBulk(savedCount == 0 ? BulkUploadState::failed(bulkFailureMessage())
                                  : BulkUploadState::submitted(savedCount));
}

} // namespace vesk
