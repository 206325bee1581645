#include "VeskMac/capture/ConvexVeskSaver.h"

#include "VeskAPI/catalogue/CatalogueResults.h"
#include "VeskAPI/catalogue/UploadRecords.h"
#include "VeskAPI/models/RemmetDetailsV2.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/async/Detached.h"

namespace vesk {

namespace {

const QString sourceApp = QStringLiteral("macos_app");

BackendSaveResult backendResult(const UploadRemmetResult& result) {
    if (const auto* started = result.startedResult())
        return BackendSaveResult::started(CreatedVesk{started->remmetId});
    const auto* rejected = result.rejectedResult();
    return BackendSaveResult::rejected(rejected->reason, rejected->userMessage());
}

std::optional<QString> absoluteString(const std::optional<Url>& url) {
    if (!url)
        return std::nullopt;
    return url->toString();
}

// Free of the saver: the stream may outlive it.
QCoro::Task<void> forwardDetails(AsyncStream<RemmetDetailsV2> details,
                                 AsyncStream<VeskSnapshot>::Continuation snapshots, CancellationToken token) {
    try {
        for (;;) {
            auto next = details.next(token);
            auto detail = co_await next;
            if (!detail)
                break;
            if (!snapshots.yield(VeskSnapshot::fromDetail(*detail)))
                break;
        }
        snapshots.finish();
    } catch (...) {
        snapshots.finish(std::current_exception());
    }
}

} // namespace

ConvexVeskSaver::ConvexVeskSaver(ConvexRemmetClient client, std::shared_ptr<CaptureErrorReporting> reporter,
                                 std::shared_ptr<const Clock> clock)
    : m_client(std::move(client)), m_reporter(std::move(reporter)), m_clock(std::move(clock)) {}

ClientSourceEvidence ConvexVeskSaver::evidence(DropSurface surface, std::optional<QString> sourceURL) const {
    ClientSourceEvidence evidence;
    evidence.schemaVersion = 1;
    evidence.captureSurface = rawValue(surface);
    evidence.sourceUrl = std::move(sourceURL);
    evidence.sourceApp = sourceApp;
    evidence.capturedAt = m_clock->now().milliseconds();
    return evidence;
}

QCoro::Task<BackendSaveResult> ConvexVeskSaver::saveLink(DroppedLink link, DropSurface surface) {
    const QString url = link.url.toString();
    UploadRemmetShareInfo info;
    info.shareText = link.sharedText;
    info.shareTitle = link.title;
    info.sourceApp = sourceApp;
    info.clientSourceEvidence = evidence(surface, url);
    const ConvexRemmetClient client = m_client;
    auto upload = client.uploadRemmet(UploadRemmetInput::url(RemmetSourceType::shareSheetUrl, url, info));
    const UploadRemmetResult result = co_await upload;
    co_return backendResult(result);
}

QCoro::Task<QString> ConvexVeskSaver::uploadImage(PreparedImage image, int index,
                                                  std::optional<Url> sourceURL, CancellationToken token) {
    const QString contentType = image.contentType.preferredMIMEType().value_or(QStringLiteral("image/jpeg"));
    const ConvexRemmetClient client = m_client;
    auto upload = client.uploadFileToMedia(image.data, contentType, absoluteString(sourceURL),
                                           image.metadataJSON, true, index == 0, index, token);
    const UploadedRemmetMedia media = co_await upload;
    co_return media.mediaId;
}

QCoro::Task<BackendSaveResult>
ConvexVeskSaver::createImageItem(QStringList mediaIDs, std::optional<Url> sourceURL, DropSurface surface) {
    const auto source = absoluteString(sourceURL);
    UploadRemmetShareInfo info;
    info.sourceApp = sourceApp;
    info.clientSourceEvidence = evidence(surface, source);
    const UploadRemmetInput input =
        mediaIDs.size() == 1
            ? UploadRemmetInput::image(mediaIDs.first(), RemmetSourceType::shareSheetImage, source, info)
            : UploadRemmetInput::imageSet(mediaIDs, RemmetSourceType::shareSheetImage, info);
    const ConvexRemmetClient client = m_client;
    auto upload = client.uploadRemmet(input);
    const UploadRemmetResult result = co_await upload;
    co_return backendResult(result);
}

QCoro::Task<void> ConvexVeskSaver::discardUploadedMedia(QStringList mediaIDs) {
    const ConvexRemmetClient client = m_client;
    const auto reporter = m_reporter;
    for (const QString& id : mediaIDs) {
        std::exception_ptr failure;
        try {
            auto deletion = client.deleteUploadedMedia(id);
            co_await deletion;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure || !reporter)
            continue;
        const QMap<QString, QString> context{
            {QStringLiteral("stage"), QStringLiteral("discard_uploaded_media")}};
        try {
            std::rethrow_exception(failure);
        } catch (const Error& error) {
            reporter->report(error, QStringLiteral("save"), SentryLevel::warning, context);
        } catch (...) {
            reporter->report(SaveFailure::from(SaveStage::uploading, failure), QStringLiteral("save"),
                             SentryLevel::warning, context);
        }
    }
}

QCoro::Task<void> ConvexVeskSaver::addToList(QString itemID, QString listID) {
    const ConvexRemmetClient client = m_client;
    auto add = client.addRemmetsToLists(QStringList{listID}, QStringList{itemID});
    co_await add;
}

QCoro::Task<void> ConvexVeskSaver::removeFromList(QString itemID, QString listID) {
    const ConvexRemmetClient client = m_client;
    auto remove = client.removeRemmetFromList(listID, itemID);
    co_await remove;
}

QCoro::Task<void> ConvexVeskSaver::deleteItem(QString id) {
    const ConvexRemmetClient client = m_client;
    auto deletion = client.deleteRemmet(id);
    co_await deletion;
}

AsyncStream<VeskSnapshot> ConvexVeskSaver::snapshots(QString itemID) {
    auto details = m_client.streamRemmetDetailV2(itemID);
    auto [feed, stream] = makeStream<VeskSnapshot>();
    // The consumer stopping cancels the forwarding, which drops the subscription.
    auto stop = std::make_shared<CancellationSource>();
    feed.onTermination([stop] { stop->cancel(); });
    detached(QStringLiteral("ConvexVeskSaver.snapshots"),
             forwardDetails(std::move(details), feed, stop->token()));
    return std::move(stream);
}

} // namespace vesk
