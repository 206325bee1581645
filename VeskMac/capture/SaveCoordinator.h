#pragma once
// Turns one drop item into a save outcome: links are created at once, images prepared and
// uploaded as media first, PDFs rendered to page images uploaded at most four at a time.
// Every backend step is tried again while its failure looks transient; media of an item that
// never came to be are discarded.

#include "VeskMac/capture/CaptureErrorReporting.h"
#include "VeskMac/capture/DropItem.h"
#include "VeskMac/capture/ImagePreparer.h"
#include "VeskMac/capture/PDFPageRenderer.h"
#include "VeskMac/capture/SaveRecords.h"
#include "VeskMac/capture/VeskSaving.h"
#include "platform/foundation/async/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QFuture>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace vesk {

struct SaveRetryPolicy {
    int maximumRetries = 3;
    // Retry n (1 for the first) waits delay(n).
    std::function<std::chrono::milliseconds(int)> delay;

    // 3 retries after 1 s, 2 s and 4 s.
    static SaveRetryPolicy doublingFromOneSecond();
    // HTTP 5xx, 429 and 408; otherwise offline, timed out, temporary or no failure reason.
    static bool isRetryable(const std::exception_ptr& error);
};

// Waits before a retry. The default is a main-loop timer; tests record the waits instead.
using RetrySleep = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

// Lives on the main thread. Saves may overlap: they interleave at their suspension points.
// A save keeps what it needs alive by itself, so the coordinator may go while one runs.
// Image preparation and PDF rendering run on a worker thread, awaited by the save; a
// cancelled token stops that work between pages, and the save then throws CancellationError
// without uploading anything.
class SaveCoordinator {
public:
    SaveCoordinator(std::shared_ptr<VeskSaving> saver, ImagePreparer imagePreparer,
                    PDFPageRenderer pdfRenderer, SaveRetryPolicy retryPolicy,
                    std::shared_ptr<CaptureErrorReporting> reporter, RetrySleep sleep = {});

    QCoro::Task<SaveOutcome> save(DropItem item, DropSurface surface, CancellationToken token = {});
    // An image whose preparation is already under way (begun while its file was staged): the
    // save awaits that preparation instead of starting its own.
    QCoro::Task<SaveOutcome> save(DropItem item, DropSurface surface, CancellationToken token,
                                  QFuture<PreparedImage> preparing);
    QCoro::Task<SaveOutcome> saveLink(DroppedLink link, DropSurface surface);
    QCoro::Task<SaveOutcome> saveImage(DroppedImage image, DropSurface surface, CancellationToken token = {});
    QCoro::Task<SaveOutcome> savePDF(QString path, DropSurface surface, CancellationToken token = {});
    // True when adding failed after every try (and was reported).
    QCoro::Task<bool> addToList(QString itemID, QString listID);

    // The save() calls under way.
    int savesInProgress() const;
    // What images are prepared with (benchmarks time it alone).
    const ImagePreparer& imagePreparer() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace vesk
