#pragma once
// Fakes for the onboarding model's tests: a backend saver whose link and image saves answer
// from a script (and can be held), a sleeper driven by a controllable clock, and a fixture
// that builds a model over them, a scripted request client and a temporary home.

#include "VeskMac/capture/VeskSaving.h"
#include "VeskMac/onboarding/OnboardingModel.h"
#include "platform/foundation/async/OneShot.h"
#include "tests/support/ControllableClock.h"
#include "tests/support/FakeConvexRequestClient.h"
#include "tests/support/FakeSessionStore.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace vesk::test {

class OnboardingFakeSaver final : public VeskSaving {
public:
    QCoro::Task<BackendSaveResult> saveLink(DroppedLink link, DropSurface surface) override;
    QCoro::Task<QString> uploadImage(PreparedImage image, int index, std::optional<Url> sourceURL,
                                     CancellationToken token) override;
    QCoro::Task<BackendSaveResult> createImageItem(QStringList mediaIDs, std::optional<Url> sourceURL,
                                                   DropSurface surface) override;
    QCoro::Task<void> discardUploadedMedia(QStringList) override { co_return; }
    QCoro::Task<void> addToList(QString itemID, QString listID) override;
    QCoro::Task<void> removeFromList(QString, QString) override { co_return; }
    QCoro::Task<void> deleteItem(QString) override { co_return; }
    AsyncStream<VeskSnapshot> snapshots(QString) override;

    // Answers of the next saves (links and image items alike), in order; a plain success
    // with the id "vesk-<n>" once none is left.
    std::deque<std::variant<BackendSaveResult, std::exception_ptr>> script;
    // While set, saves wait until release() lets the oldest go.
    bool hold = false;
    void release();
    int heldCount() const { return static_cast<int>(m_held.size()); }

    QList<DroppedLink> linkCalls;
    int imageCreates = 0;
    QList<std::pair<QString, QString>> listCalls;

private:
    QCoro::Task<BackendSaveResult> answer();
    int m_saves = 0;
    std::deque<OneShot<void>> m_held;
};

// Waits end when the test moves the clock past them; a cancelled wait throws at once.
class ClockSleeper {
public:
    explicit ClockSleeper(std::shared_ptr<ControllableClock> clock) : m_state(std::make_shared<State>()) {
        m_state->clock = std::move(clock);
    }
    std::function<QCoro::Task<void>(std::chrono::milliseconds, CancellationToken)> function() const;
    void advance(std::chrono::milliseconds by);
    // Waits begun and not yet ended or cancelled.
    int pending() const;
    QList<std::chrono::milliseconds> requested() const { return m_state->requested; }

private:
    struct Waiter {
        int id = 0;
        std::chrono::nanoseconds deadline;
        OneShot<void> shot;
    };
    struct State {
        std::shared_ptr<ControllableClock> clock;
        std::vector<Waiter> waiters;
        QList<std::chrono::milliseconds> requested;
        int nextID = 0;
    };
    static QCoro::Task<void> sleep(std::shared_ptr<State> state, std::chrono::milliseconds d,
                                   CancellationToken t);
    std::shared_ptr<State> m_state;
};

// A detail record of the item as the detail query answers it.
QJsonObject detailReply(const QString& id, const std::optional<QString>& title, const QString& status);

inline const QString detailPath = QStringLiteral("v2/remmets/getRemmet:getVisibleRemmet");
inline const QString intentsPath =
    QStringLiteral("mutations/saveOnboardingScreenshotIntents:saveOnboardingScreenshotIntents");
inline const QString createListPath = QStringLiteral("mutations/createList:createList");

class OnboardingModelFixture : public ::testing::Test {
protected:
    OnboardingModelFixture();
    ~OnboardingModelFixture() override;

    std::shared_ptr<OnboardingModel> makeModel();
    // Lets pending turns of the event loop run (analytics go out from turns of their own).
    void settle();
    QStringList eventNames();
    QList<RecordedAnalyticsEvent> events(const QString& name);
    // A PNG file in the temporary folder.
    QString imageFile(const QString& name);

    TemporaryXdgHome home;
    QTemporaryDir dir;
    Preferences defaults = Preferences::atPath(dir.filePath(QStringLiteral("prefs.json")));
    OnboardingStore store{defaults};
    std::shared_ptr<ControllableClock> clock = std::make_shared<ControllableClock>();
    ScopedSharedClock sharedClock{clock};
    ClockSleeper sleeper{clock};
    std::shared_ptr<FakeConvexRequestClient> fake = std::make_shared<FakeConvexRequestClient>();
    std::shared_ptr<FakeSessionStore> sessions = std::make_shared<FakeSessionStore>();
    ConvexRemmetClient client{std::static_pointer_cast<ConvexRequestClient>(fake),
                              std::static_pointer_cast<AuthSessionStoring>(sessions)};
    std::shared_ptr<OnboardingFakeSaver> saver = std::make_shared<OnboardingFakeSaver>();
    std::shared_ptr<SaveCoordinator> coordinator;
    QList<std::tuple<QStringList, bool, std::optional<QString>>> panelCalls;
    QList<QUrl> panelAnswer;
    QList<Instant> pushDeferrals;
    // Every model made, so the end of a test can abandon what is still running.
    std::vector<std::weak_ptr<OnboardingModel>> made;
    RecordingAnalytics analytics;
};

} // namespace vesk::test
