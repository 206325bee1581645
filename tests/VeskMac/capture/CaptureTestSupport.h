#pragma once

#include <QCoreApplication>
#include <QScopeGuard>
// Helpers of the capture tests: MIME bundles as drags carry them, and a promise receiver
// that a test fulfils by hand.

#include "VeskMac/capture/DropItem.h"
#include "VeskMac/capture/DropPasteboard.h"
#include "VeskMac/capture/DropPasteboardEntry.h"

#include <QMimeData>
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

} // namespace vesk::test
