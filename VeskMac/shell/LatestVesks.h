#pragma once
// The latest saved items the tray menu lists. The application model refreshes them after a
// save and when the menu opens, and clears them at sign-out. A refresh that was still running
// when the list was cleared is dropped when it lands, so the next account never sees the
// previous one's items. Main thread only.

#include "VeskMac/shell/StatusMenu.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace vesk {

class LatestVesks final : public QObject {
    Q_OBJECT
public:
    using Entry = StatusMenuState::LatestVesk;
    using Fetch = std::function<QCoro::Task<QList<Entry>>()>;

    explicit LatestVesks(QObject* parent = nullptr) : QObject(parent) {}

    const QList<Entry>& items() const { return m_items; }
    void replace(QList<Entry> items);
    // Empties the list and drops every refresh still running.
    void clear();

    // Replaces the list with what the fetch answers; a failed fetch keeps the list as it is.
    // Never throws. Inside a co_await, pass a named function rather than a temporary (GCC 12
    // destroys a temporary argument of an awaited coroutine call twice).
    QCoro::Task<void> refresh(Fetch fetch);

    // An item as the menu shows it: the title trimmed of white space and line breaks, or
    // "Untitled Vesk" when that leaves nothing.
    static Entry entry(const QString& id, const std::optional<QString>& title);

Q_SIGNALS:
    void changed();

private:
    QList<Entry> m_items;
    quint64 m_generation = 0;
};

} // namespace vesk
