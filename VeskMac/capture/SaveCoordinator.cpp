#include "VeskMac/capture/SaveCoordinator.h"

#include "VeskAPI/errors/VeskCreateFailurePresentation.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "VeskMac/capture/WorkerThread.h"
#include "platform/foundation/async/Detached.h"
#include "platform/foundation/async/SleepFor.h"

#include <QFileInfo>

#include <algorithm>
#include <map>

namespace vesk {

CaptureErrorReporting::~CaptureErrorReporting() = default;
VeskSaving::~VeskSaving() = default;

SaveRetryPolicy SaveRetryPolicy::doublingFromOneSecond() {
    return SaveRetryPolicy{3, [](int retry) {
                               if (retry < 1)
                                   return std::chrono::milliseconds(0);
                               return std::chrono::milliseconds(1000LL << std::min(retry - 1, 20));
                           }};
}

bool SaveRetryPolicy::isRetryable(const std::exception_ptr& error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const RemmetClientError& e) {
        if (e.errorCase() == RemmetClientError::Case::httpError) {
            const int status = e.statusCode();
            return status > 499 || status == 429 || status == 408;
        }
    } catch (...) {
    }
    const auto reason = veskCreateFailureReason(error);
    if (!reason)
        return true;
    switch (*reason) {
    case VeskCreateFailureReason::offline:
    case VeskCreateFailureReason::timedOut:
    case VeskCreateFailureReason::temporaryFailure:
        return true;
    case VeskCreateFailureReason::signInRequired:
    case VeskCreateFailureReason::unsupportedInput:
        return false;
    }
    return true;
}

struct SaveCoordinator::State {
    std::shared_ptr<VeskSaving> saver;
    ImagePreparer imagePreparer;
    PDFPageRenderer pdfRenderer;
    SaveRetryPolicy retryPolicy;
    std::shared_ptr<CaptureErrorReporting> reporter;
    RetrySleep sleep;
    int savesInProgress = 0;
};

namespace {

using State = SaveCoordinator::State;

constexpr int maximumConcurrentUploads = 4;

// Runs one backend step until it succeeds, fails for good, or its retries are spent; the
// last error comes out as a SaveFailure of the stage. step: () -> QCoro::Task<T>.
template <typename T, typename Step>
QCoro::Task<T> retrying(std::shared_ptr<State> state, SaveStage stage, Step step) {
    int attempt = 0;
    for (;;) {
        std::exception_ptr error;
        try {
            auto task = step();
            if constexpr (std::is_void_v<T>) {
                co_await task;
                co_return;
            } else {
                T value = co_await task;
                co_return value;
            }
        } catch (...) {
            error = std::current_exception();
        }
        if (!SaveRetryPolicy::isRetryable(error) || attempt >= state->retryPolicy.maximumRetries)
            throw SaveFailure::from(stage, error);
        const auto wait =
            state->retryPolicy.delay ? state->retryPolicy.delay(attempt + 1) : std::chrono::milliseconds(0);
        try {
            auto pause = state->sleep(wait);
            co_await pause;
        } catch (...) {
            // A cut-short wait only means the retry comes sooner.
        }
        ++attempt;
    }
}

SaveOutcome finalFailure(const SaveFailure& failure) {
    if (failure.reason() == VeskCreateFailureReason::unsupportedInput)
        return RejectReason::unsupportedFile(std::nullopt);
    return failure;
}

SaveFailure asSaveFailure(const std::exception_ptr& error, SaveStage stage) {
    try {
        std::rethrow_exception(error);
    } catch (const SaveFailure& failure) {
        return failure;
    } catch (...) {
        return SaveFailure::from(stage, error);
    }
}

struct UploadCompletion {
    int position = 0;
    std::optional<QString> mediaID;
    std::exception_ptr error;
};

QCoro::Task<void> uploadChild(std::shared_ptr<State> state, PreparedImage image, int position,
                              std::optional<Url> sourceURL, CancellationToken token,
                              AsyncStream<UploadCompletion>::Continuation results) {
    UploadCompletion completion;
    completion.position = position;
    try {
        auto saver = state->saver;
        auto upload = retrying<QString>(state, SaveStage::uploading, [=]() {
            return saver->uploadImage(image, position, sourceURL, token);
        });
        completion.mediaID = co_await upload;
    } catch (...) {
        completion.error = std::current_exception();
    }
    results.yield(std::move(completion));
}

QStringList inPositionOrder(const std::map<int, QString>& ids) {
    QStringList ordered;
    for (const auto& [position, id] : ids)
        ordered.append(id);
    return ordered;
}

QCoro::Task<SaveOutcome> uploadAndCreate(std::shared_ptr<State> state, QList<PreparedImage> images,
                                         std::optional<Url> sourceURL, DropSurface surface, DropItemKind kind,
                                         std::optional<SavedVeskNote> note) {
    Q_ASSERT(!images.isEmpty());
    auto stream = makeStream<UploadCompletion>();
    auto results = stream.first;
    auto completions = std::move(stream.second);
    CancellationSource cancelUploads;
    const int count = int(images.size());
    int started = 0;
    int finished = 0;
    auto startNext = [&]() {
        detached(QStringLiteral("SaveCoordinator.upload"),
                 uploadChild(state, images.at(started), started, sourceURL, cancelUploads.token(), results));
        ++started;
    };
    while (started < std::min(maximumConcurrentUploads, count))
        startNext();

    std::map<int, QString> mediaIDs;
    std::optional<SaveFailure> failure;
    // Every child started is waited for, also after a failure: an upload that completes
    // anyway left media behind that must be discarded with the rest.
    while (finished < started) {
        auto nextCompletion = completions.next();
        auto completion = co_await nextCompletion;
        if (!completion)
            break;
        ++finished;
        if (completion->mediaID) {
            mediaIDs[completion->position] = *completion->mediaID;
        } else if (!failure) {
            failure = asSaveFailure(completion->error, SaveStage::uploading);
            cancelUploads.cancel();
        }
        if (!failure && started < count)
            startNext();
    }

    auto saver = state->saver;
    const QStringList ids = inPositionOrder(mediaIDs);
    if (failure) {
        auto discard = saver->discardUploadedMedia(ids);
        co_await discard;
        co_return finalFailure(*failure);
    }

    std::optional<BackendSaveResult> result;
    std::optional<SaveFailure> createFailure;
    try {
        auto create = retrying<BackendSaveResult>(
            state, SaveStage::creating, [=]() { return saver->createImageItem(ids, sourceURL, surface); });
        result = co_await create;
    } catch (...) {
        createFailure = asSaveFailure(std::current_exception(), SaveStage::creating);
    }
    if (createFailure) {
        auto discard = saver->discardUploadedMedia(ids);
        co_await discard;
        co_return finalFailure(*createFailure);
    }
    if (const auto* rejected = std::get_if<BackendSaveResult::Rejected>(&result->value)) {
        const auto refusal = RejectReason::backend(rejected->reason, rejected->message);
        auto discard = saver->discardUploadedMedia(ids);
        co_await discard;
        co_return refusal;
    }
    co_return SavedVesk{std::get<CreatedVesk>(result->value).id, kind, images.first().data, note};
}

QCoro::Task<SaveOutcome> saveLinkWith(std::shared_ptr<State> state, DroppedLink link, DropSurface surface) {
    auto saver = state->saver;
    std::optional<BackendSaveResult> result;
    std::optional<SaveFailure> failure;
    try {
        auto create = retrying<BackendSaveResult>(state, SaveStage::creating,
                                                  [=]() { return saver->saveLink(link, surface); });
        result = co_await create;
    } catch (...) {
        failure = asSaveFailure(std::current_exception(), SaveStage::creating);
    }
    if (failure)
        co_return finalFailure(*failure);
    if (const auto* rejected = std::get_if<BackendSaveResult::Rejected>(&result->value))
        co_return RejectReason::backend(rejected->reason, rejected->message);
    co_return SavedVesk{std::get<CreatedVesk>(result->value).id, DropItemKind::link, link, std::nullopt};
}

QCoro::Task<SaveOutcome> saveImageWith(std::shared_ptr<State> state, DroppedImage image, DropSurface surface,
                                       CancellationToken token, std::optional<QFuture<PreparedImage>> ahead) {
    std::optional<PreparedImage> prepared;
    try {
        if (ahead) {
            QFuture<PreparedImage> preparing = *ahead;
            PreparedImage result = co_await preparing;
            prepared = std::move(result);
        } else {
            auto preparing = onWorkerThread([preparer = state->imagePreparer, image, token]() {
                token.throwIfCancelled();
                return std::optional<PreparedImage>(preparer.prepare(image));
            });
            prepared = co_await preparing;
        }
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
    }
    token.throwIfCancelled();
    if (!prepared)
        co_return RejectReason::unreadableFile(image.filename);
    const auto note = image.webAddress ? std::optional(SavedVeskNote::imageWithoutLink()) : std::nullopt;
    auto upload = uploadAndCreate(state, {*prepared}, image.webAddress, surface, DropItemKind::image, note);
    SaveOutcome outcome = co_await upload;
    co_return outcome;
}

QCoro::Task<SaveOutcome> savePDFWith(std::shared_ptr<State> state, QString path, DropSurface surface,
                                     CancellationToken token) {
    const QString name = QFileInfo(path).fileName();
    std::optional<RenderedPDF> rendered;
    bool locked = false;
    try {
        auto rendering = onWorkerThread([renderer = state->pdfRenderer, path, token]() {
            return std::optional<RenderedPDF>(renderer.render(path, token));
        });
        rendered = co_await rendering;
    } catch (const PDFRenderError& e) {
        locked = e.kind() == PDFRenderError::Case::locked;
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
    }
    token.throwIfCancelled();
    if (locked)
        co_return RejectReason::lockedPDF(name);
    if (!rendered || rendered->pages.isEmpty())
        co_return RejectReason::unreadableFile(name);
    QList<PreparedImage> pages;
    for (const QByteArray& page : rendered->pages)
        pages.append(PreparedImage{page, UTType::jpeg(), std::nullopt});
    const int kept = int(rendered->pages.size());
    const auto note = kept < rendered->pageCount
                          ? std::optional(SavedVeskNote::pdfPagesKept(kept, rendered->pageCount))
                          : std::nullopt;
    auto upload = uploadAndCreate(state, std::move(pages), std::nullopt, surface, DropItemKind::pdf, note);
    SaveOutcome outcome = co_await upload;
    if (auto* saved = std::get_if<SavedVesk>(&outcome))
        saved->name = rendered->title.value_or(name);
    co_return outcome;
}

QCoro::Task<SaveOutcome> saveItemWith(std::shared_ptr<State> state, DropItem item, DropSurface surface,
                                      CancellationToken token, std::optional<QFuture<PreparedImage>> ahead) {
    // Counted down also when the save is cancelled.
    struct InProgress {
        std::shared_ptr<State> state;
        explicit InProgress(std::shared_ptr<State> s) : state(std::move(s)) { ++state->savesInProgress; }
        ~InProgress() { --state->savesInProgress; }
    } inProgress(state);
    std::optional<SaveOutcome> outcome;
    switch (item.kind()) {
    case DropItem::Case::link: {
        auto task = saveLinkWith(state, item.linkValue(), surface);
        outcome = co_await task;
    } break;
    case DropItem::Case::image: {
        auto task = saveImageWith(state, item.imageValue(), surface, token, std::move(ahead));
        outcome = co_await task;
    } break;
    case DropItem::Case::pdf: {
        auto task = savePDFWith(state, item.pdfPath(), surface, token);
        outcome = co_await task;
    } break;
    case DropItem::Case::text:
        outcome = RejectReason::textWithoutLink();
        break;
    case DropItem::Case::unsupported:
        outcome = RejectReason::unsupportedFile(item.name());
        break;
    case DropItem::Case::unreadable:
        outcome = RejectReason::unreadableFile(item.name());
        break;
    case DropItem::Case::uncopied:
        outcome = RejectReason::uncopiedFile(item.name(), item.systemError());
        break;
    }
    co_return std::move(*outcome);
}

} // namespace

SaveCoordinator::SaveCoordinator(std::shared_ptr<VeskSaving> saver, ImagePreparer imagePreparer,
                                 PDFPageRenderer pdfRenderer, SaveRetryPolicy retryPolicy,
                                 std::shared_ptr<CaptureErrorReporting> reporter, RetrySleep sleep)
    : m_state(std::make_shared<State>()) {
    m_state->saver = std::move(saver);
    m_state->imagePreparer = imagePreparer;
    m_state->pdfRenderer = pdfRenderer;
    m_state->retryPolicy = std::move(retryPolicy);
    m_state->reporter = std::move(reporter);
    m_state->sleep =
        sleep ? std::move(sleep) : RetrySleep([](std::chrono::milliseconds d) { return sleepFor(d); });
}

int SaveCoordinator::savesInProgress() const {
    return m_state->savesInProgress;
}

const ImagePreparer& SaveCoordinator::imagePreparer() const {
    return m_state->imagePreparer;
}

QCoro::Task<SaveOutcome> SaveCoordinator::save(DropItem item, DropSurface surface, CancellationToken token) {
    return saveItemWith(m_state, std::move(item), surface, std::move(token), std::nullopt);
}

QCoro::Task<SaveOutcome> SaveCoordinator::save(DropItem item, DropSurface surface, CancellationToken token,
                                               QFuture<PreparedImage> preparing) {
    return saveItemWith(m_state, std::move(item), surface, std::move(token), std::move(preparing));
}

QCoro::Task<SaveOutcome> SaveCoordinator::saveLink(DroppedLink link, DropSurface surface) {
    return saveLinkWith(m_state, std::move(link), surface);
}

QCoro::Task<SaveOutcome> SaveCoordinator::saveImage(DroppedImage image, DropSurface surface,
                                                    CancellationToken token) {
    return saveImageWith(m_state, std::move(image), surface, std::move(token), std::nullopt);
}

QCoro::Task<SaveOutcome> SaveCoordinator::savePDF(QString path, DropSurface surface,
                                                  CancellationToken token) {
    return savePDFWith(m_state, std::move(path), surface, std::move(token));
}

QCoro::Task<bool> SaveCoordinator::addToList(QString itemID, QString listID) {
    auto state = m_state;
    auto saver = state->saver;
    std::optional<SaveFailure> failure;
    try {
        auto add =
            retrying<void>(state, SaveStage::creating, [=]() { return saver->addToList(itemID, listID); });
        co_await add;
    } catch (...) {
        failure = asSaveFailure(std::current_exception(), SaveStage::creating);
    }
    if (!failure)
        co_return false;
    if (state->reporter)
        state->reporter->report(*failure, QStringLiteral("save"), SentryLevel::error,
                                {{QStringLiteral("stage"), QStringLiteral("add_to_list")}});
    co_return true;
}

} // namespace vesk
