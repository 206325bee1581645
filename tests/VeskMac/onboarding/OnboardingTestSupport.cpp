/*
 * Lets a test decide when and how the onboarding model's saves and waits end. Link saves and image
 * item creations share one answer path, which can stop at a gate and then gives the next scripted
 * result or a numbered success. Waits are queued with a deadline on a controllable clock and end
 * when the test advances it. The fixture hands these to its models as services, so models made in
 * one test share the saver, the store and the recorded calls. Teardown detaches the models first
 * and then lets held work run out.
 */
#include "tests/VeskMac/onboarding/OnboardingTestSupport.h"

#include "tests/support/RunTask.h"

#include <QImage>
#include <QJsonArray>

namespace vesk::test {

QCoro::Task<BackendSaveResult> OnboardingFakeSaver::answer() {
    if (hold) {
        OneShot<void> gate;
        // The queue keeps a copy of the gate that shares its state, so resuming the queued copy
        // ends the wait on this one.
        m_held.push_back(gate);
        co_await gate;
    }
    // Counted after the gate, so ids follow the order of release, not of call. Scripted answers
    // count as well: after one of them the first plain success is "vesk-2".
    ++m_saves;
    if (script.empty())
        co_return BackendSaveResult::started({QStringLiteral("vesk-%1").arg(m_saves)});
    // Taken off the script before a possible throw, so an error answers one save and the next save
    // gets the entry after it.
    auto next = std::move(script.front());
    script.pop_front();
    if (auto* error = std::get_if<std::exception_ptr>(&next))
        std::rethrow_exception(*error);
    co_return std::get<BackendSaveResult>(next);
}

void OnboardingFakeSaver::release() {
    if (m_held.empty())
        return;
    auto gate = m_held.front();
    // Removed before it is resumed, so the queue is already right if the resumed save calls back
    // into this object.
    m_held.pop_front();
    gate.resume();
}

QCoro::Task<BackendSaveResult> OnboardingFakeSaver::saveLink(DroppedLink link, DropSurface) {
    // Recorded before the answer, so a test sees the call even while the save is held or when it
    // fails.
    linkCalls.append(link);
    co_return co_await answer();
}

// Uploads answer at once and use neither the script nor the gate; an image save is held or failed
// at createImageItem.
QCoro::Task<QString> OnboardingFakeSaver::uploadImage(PreparedImage, int index, std::optional<Url>,
                                                      CancellationToken) {
    co_return QStringLiteral("media-%1").arg(index);
}

QCoro::Task<BackendSaveResult> OnboardingFakeSaver::createImageItem(QStringList, std::optional<Url>,
                                                                    DropSurface) {
    ++imageCreates;
    co_return co_await answer();
}

QCoro::Task<void> OnboardingFakeSaver::addToList(QString itemID, QString listID) {
    listCalls.append({itemID, listID});
    co_return;
}

AsyncStream<VeskSnapshot> OnboardingFakeSaver::snapshots(QString) {
    auto [feed, stream] = AsyncStream<VeskSnapshot>::make();
    // Finished before it is handed out, so a reader sees the stream end without a snapshot instead
    // of waiting forever.
    feed.finish();
    return stream;
}

std::function<QCoro::Task<void>(std::chrono::milliseconds, CancellationToken)>
ClockSleeper::function() const {
    // The function shares ownership of the state, so a model may keep it longer than the
    // ClockSleeper itself lives.
    return [state = m_state](std::chrono::milliseconds d, CancellationToken token) {
        return sleep(state, d, std::move(token));
    };
}

QCoro::Task<void> ClockSleeper::sleep(std::shared_ptr<State> state, std::chrono::milliseconds d,
                                      CancellationToken token) {
    state->requested.append(d);
    OneShot<void> shot;
    const int id = ++state->nextID;
    // The deadline is a fixed point on the clock: a 500 ms wait begun at 1000 ms is due at 1500
    // ms, however many advances lead there.
    state->waiters.push_back({id, state->clock->monotonicNow() + d, shot});
    const auto forget = [state, id] {
        std::erase_if(state->waiters, [id](const Waiter& w) { return w.id == id; });
    };
    try {
        co_await shot.wait(token);
    } catch (...) {
        // A cancelled wait must leave the list, or pending() would go on counting it. After a
        // normal end the entry is already gone through advance(), and forgetting it again does
        // nothing.
        forget();
        throw;
    }
    forget();
}

void ClockSleeper::advance(std::chrono::milliseconds by) {
    m_state->clock->advance(by);
    const auto now = m_state->clock->monotonicNow();
    // Due waits are copied out and erased before one is resumed, because resumed code may begin a
    // new sleep and change the list under the loop. Such a new wait counts from the advanced time,
    // so three one-second waits in a row need three advances, not one of three seconds.
    std::vector<Waiter> due;
    for (const auto& w : m_state->waiters) {
        if (w.deadline <= now)
            due.push_back(w);
    }
    std::erase_if(m_state->waiters, [now](const Waiter& w) { return w.deadline <= now; });
    for (auto& w : due)
        w.shot.resume();
}

int ClockSleeper::pending() const {
    return static_cast<int>(m_state->waiters.size());
}

QJsonObject detailReply(const QString& id, const std::optional<QString>& title, const QString& status) {
    QJsonObject item{{QStringLiteral("isOwnedByViewer"), true},
                     {QStringLiteral("canUnlinkEntity"), false},
                     {QStringLiteral("id"), id},
                     {QStringLiteral("kind"), QStringLiteral("article")},
                     {QStringLiteral("isScreenshotSource"), false},
                     {QStringLiteral("processingStatus"), status},
                     {QStringLiteral("childCount"), 0},
                     {QStringLiteral("savedAt"), 1.0},
                     {QStringLiteral("updatedAt"), 1.0},
                     {QStringLiteral("source"), QJsonObject()},
                     {QStringLiteral("media"), QJsonArray()},
                     {QStringLiteral("structured"), QJsonObject{{QStringLiteral("content"), QJsonArray()},
                                                                {QStringLiteral("links"), QJsonArray()}}},
                     {QStringLiteral("locations"), QJsonArray()},
                     {QStringLiteral("relations"), QJsonObject{{QStringLiteral("children"), QJsonArray()},
                                                               {QStringLiteral("childCount"), 0}}},
                     {QStringLiteral("events"), QJsonArray()},
                     {QStringLiteral("sharing"), QJsonObject()},
                     {QStringLiteral("lists"), QJsonArray()}};
    // Without a title the key is absent from the reply, not null.
    if (title)
        item.insert(QStringLiteral("title"), *title);
    return QJsonObject{{QStringLiteral("item"), item}};
}

OnboardingModelFixture::OnboardingModelFixture() {
    fake->setAuthenticated(true);
    // The last argument returns at once, so the coordinator's waits through it cost no real time
    // and do not show in the sleeper's list.
    coordinator = std::make_shared<SaveCoordinator>(
        saver, ImagePreparer(256), PDFPageRenderer(2, 64, 0.8), SaveRetryPolicy::doublingFromOneSecond(),
        nullptr, [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
}

OnboardingModelFixture::~OnboardingModelFixture() {
    // Tasks still running finish against detached models, which write nothing.
    for (const auto& weak : made) {
        if (const auto model = weak.lock())
            model->detach();
    }
    // Turned off before the loop, otherwise a save begun by released work would be queued again
    // and the loop might not end.
    saver->hold = false;
    while (saver->heldCount() > 0)
        saver->release();
    fake->releaseAll();
    settle();
}

std::shared_ptr<OnboardingModel> OnboardingModelFixture::makeModel() {
    OnboardingServices services;
    services.remmetClient = [c = client] { return c; };
    services.coordinator = [c = coordinator] { return c; };
    services.saver = [s = saver] { return std::static_pointer_cast<VeskSaving>(s); };
    services.track = analytics.sink();
    services.clock = clock;
    services.fileStore = DropFileStore(dir.filePath(QStringLiteral("Drops")));
    services.sampleBundle = ResourceBundle(dir.filePath(QStringLiteral("bundle")), "VeskMac");
    // The answer is read from the fixture when the chooser is called, so a test may set
    // panelAnswer after the model is made.
    services.chooseFiles = [this](const QStringList& types, bool multiple,
                                  const std::optional<QString>& folder) -> QCoro::Task<QList<QUrl>> {
        panelCalls.append({types, multiple, folder});
        co_return QList<QUrl>(panelAnswer);
    };
    services.sleep = sleeper.function();
    services.screenshotsFolder = [this] {
        return std::optional(dir.filePath(QStringLiteral("Screenshots")));
    };
    services.deferPushPrompt = [this](Instant at) { pushDeferrals.append(at); };
    auto model = OnboardingModel::create(std::move(services), store);
    made.push_back(model);
    return model;
}

void OnboardingModelFixture::settle() {
    // One turn can post work for the next, so a few are run. Work that needs more turns has to be
    // waited for by its own condition.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

QStringList OnboardingModelFixture::eventNames() {
    settle();
    return analytics.eventNames();
}

QList<RecordedAnalyticsEvent> OnboardingModelFixture::events(const QString& name) {
    settle();
    return analytics.events(name);
}

QString OnboardingModelFixture::imageFile(const QString& name) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString path = dir.filePath(name);
    image.save(path, "PNG");
    return path;
}

} // namespace vesk::test
