/*
 * Every saver method records its arguments before it can throw or wait, so failed calls show up in
 * the lists too. The coroutines with an error script then take its next entry and otherwise answer
 * from the result fields. A held upload parks on an entry in `held` until the test answers it,
 * while `snapshots` hands back a stream and keeps its feed for the test.
 */
#include "tests/VeskMac/capture/FakeVeskSaver.h"

namespace vesk::test {

namespace {

// A null entry is used up without throwing, so a script of null then an error lets the first call
// pass and fails the second.
void throwNext(std::deque<std::exception_ptr>& errors) {
    if (errors.empty())
        return;
    auto error = errors.front();
    errors.pop_front();
    if (error)
        std::rethrow_exception(error);
}

} // namespace

QCoro::Task<BackendSaveResult> FakeVeskSaver::saveLink(DroppedLink link, DropSurface surface) {
    linkCalls.append({link, surface});
    throwNext(linkErrors);
    if (linkResults.empty())
        co_return BackendSaveResult(linkResult);
    BackendSaveResult result = linkResults.front();
    linkResults.pop_front();
    co_return result;
}

QCoro::Task<QString> FakeVeskSaver::uploadImage(PreparedImage image, int index, std::optional<Url> sourceURL,
                                                CancellationToken token) {
    uploadCalls.append({image, index, sourceURL, token});
    // An index with no script gets an empty queue here, which means success.
    throwNext(uploadErrors[index]);
    const QString id = QStringLiteral("media-%1").arg(index);
    if (!holdUploads)
        co_return id;
    ++uploadsRunning;
    mostUploadsRunning = std::max(mostUploadsRunning, uploadsRunning);
    // The test answers the copy in `held` while this one is awaited.
    HeldUpload hold{index, OneShot<QString>()};
    held.push_back(hold);
    std::optional<QString> answer;
    std::exception_ptr error;
    try {
        answer = co_await hold.answer;
    } catch (...) {
        // Kept until after the decrement, so a failed upload also leaves the running count.
        error = std::current_exception();
    }
    --uploadsRunning;
    if (error)
        std::rethrow_exception(error);
    co_return *answer;
}

QCoro::Task<BackendSaveResult>
FakeVeskSaver::createImageItem(QStringList mediaIDs, std::optional<Url> sourceURL, DropSurface surface) {
    createCalls.append({mediaIDs, sourceURL, surface});
    throwNext(createErrors);
    co_return createResult;
}

QCoro::Task<void> FakeVeskSaver::discardUploadedMedia(QStringList mediaIDs) {
    discardCalls.append(mediaIDs);
    co_return;
}

QCoro::Task<void> FakeVeskSaver::addToList(QString itemID, QString listID) {
    listCalls.append({itemID, listID});
    throwNext(listErrors);
    co_return;
}

QCoro::Task<void> FakeVeskSaver::removeFromList(QString itemID, QString listID) {
    removeCalls.append({itemID, listID});
    if (heldEdits)
        co_await *heldEdits;
    // Read after the wait, so an error queued while the edit is held still counts.
    throwNext(removeErrors);
}

QCoro::Task<void> FakeVeskSaver::deleteItem(QString id) {
    deleteCalls.append(id);
    if (heldEdits)
        co_await *heldEdits;
    throwNext(deleteErrors);
}

AsyncStream<VeskSnapshot> FakeVeskSaver::snapshots(QString itemID) {
    snapshotCalls.append(itemID);
    auto [feed, stream] = makeStream<VeskSnapshot>();
    snapshotFeeds[itemID] = feed;
    return std::move(stream);
}

} // namespace vesk::test
