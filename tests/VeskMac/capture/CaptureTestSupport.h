#pragma once

#include <QCoreApplication>
#include <QScopeGuard>
// Helpers of the capture tests: MIME bundles as drags carry them, a promise receiver that a
// test fulfils by hand, and the shelf, session and analytics the drop pipeline talks to.

#include "VeskMac/capture/DropAnalytics.h"
#include "VeskMac/capture/DropItem.h"
#include "VeskMac/capture/DropPasteboard.h"
#include "VeskMac/capture/DropPasteboardEntry.h"
#include "VeskMac/capture/DropPipeline.h"
#include "VeskMac/capture/ShelfModel.h"
#include "VeskMac/capture/ShelfVisibility.h"
#include "platform/foundation/async/OneShot.h"
#include "tests/support/DragSourceProgram.h"

#include <QMimeData>
#include <QProcess>
#include <QString>

#include <memory>
#include <ostream>
#include <utility>
#include <vector>

namespace vesk {
inline void PrintTo(const DropItem& item, std::ostream* os) {
    *os << item.debugDescription().toStdString();
}
} // namespace vesk

namespace vesk::test {

// Bytes of text as UTF-16LE, the way Firefox writes text/x-moz-url.
QByteArray utf16(const QString& text);

// A bundle of (MIME type, bytes) in the drag's own order.
std::unique_ptr<QMimeData> mimeBundle(const std::vector<std::pair<QString, QByteArray>>& formats);
std::unique_ptr<QMimeData> mimeBundle(const std::vector<std::pair<const char*, QByteArray>>& formats);

class FakePromiseReceiver final : public FilePromiseReceiver {
public:
    FakePromiseReceiver(QStringList names, QStringList types)
        : m_names(std::move(names)), m_types(std::move(types)) {}
    QStringList fileNames() const override { return m_names; }
    QStringList fileTypes() const override { return m_types; }
    void receivePromisedFiles(const QString& destination, Reader reader) override {
        this->destination = destination;
        this->reader = std::move(reader);
        ++receiveCalls;
    }

    QString destination;
    Reader reader;
    int receiveCalls = 0;

private:
    QStringList m_names;
    QStringList m_types;
};

// A timer that fires only when the test says so, and at the end of the test whatever is still
// pending: a transfer left waiting would keep its coroutine (and what it holds) for good.
struct ManualTimer {
    ManualTimer() = default;
    ManualTimer(const ManualTimer&) = delete;
    ManualTimer& operator=(const ManualTimer&) = delete;
    ~ManualTimer() { fireAll(); }

    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> pending;
    PromiseTimer timer() {
        return [this](std::chrono::milliseconds after, std::function<void()> fn) {
            pending.emplace_back(after, std::move(fn));
        };
    }
    // Fires what is pending and lets the woken transfers finish, while the entries that own them
    // still exist; declare it after them.
    auto endTransfersOnExit() {
        return qScopeGuard([this] {
            fireAll();
            QCoreApplication::processEvents();
        });
    }
    void fireAll() {
        auto fired = std::move(pending);
        pending.clear();
        for (auto& [after, fn] : fired)
            fn();
    }
};

// The shelf controller as the pipeline sees it: a real model, and every presented phase and
// visibility event in order.
class FakeShelf final : public ShelfPresenting {
public:
    ShelfModel& model() override { return shelfModel; }
    void present(const ShelfPhase& phase) override {
        shelfModel.setHotZone(std::nullopt);
        shelfModel.setPhase(phase);
        presented.append(phase);
    }
    void apply(const ShelfVisibility::Event& event) override { events.append(event); }
    void setDropHandler(std::weak_ptr<DropHandling> handler) override { dropHandler = std::move(handler); }

    // The phase kinds the shelf model went through, saving included.
    QList<ShelfPhase::Case> phaseKinds() const { return kinds; }

    ShelfModel shelfModel;
    QList<ShelfPhase> presented;
    QList<ShelfVisibility::Event> events;
    std::weak_ptr<DropHandling> dropHandler;

    FakeShelf() {
        QObject::connect(&shelfModel, &ShelfModel::phaseChanged, &shelfModel,
                         [this] { kinds.append(shelfModel.phase().kind()); });
    }

private:
    QList<ShelfPhase::Case> kinds;
};

// Signed in or not; while `restoring`, waitUntilRestored() waits for finishRestoring().
class FakeSessionGate final : public DropSessionGate {
public:
    bool isSignedIn() const override { return signedIn; }
    QCoro::Task<void> waitUntilRestored() override {
        ++restoreWaits;
        if (!restoring)
            co_return;
        OneShot<void> waiter;
        waiters.push_back(waiter);
        co_await waiter;
    }
    void finishRestoring() {
        restoring = false;
        auto woken = std::move(waiters);
        waiters.clear();
        for (auto& waiter : woken)
            waiter.resume();
    }

    bool signedIn = true;
    bool restoring = false;
    int restoreWaits = 0;
    std::vector<OneShot<void>> waiters;
};

class RecordingDropAnalytics final : public DropAnalyticsTracking {
public:
    struct Event {
        QString name;
        QVariantMap properties;
    };
    void track(const QString& eventName, const QVariantMap& properties) override {
        events.append({eventName, properties});
    }
    QStringList names() const {
        QStringList result;
        for (const auto& event : events)
            result << event.name;
        return result;
    }
    QList<Event> events;
};

} // namespace vesk::test
