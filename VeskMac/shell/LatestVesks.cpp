/*
 * Holds the item list and signals only when its content differs. Each refresh remembers the
 * generation it began in, and clear raises it, so a fetch begun at 4 is discarded once clear has
 * made it 5.
 */
#include "VeskMac/shell/LatestVesks.h"

#include "platform/foundation/Localization.h"

#include <QPointer>

namespace vesk {

void LatestVesks::replace(QList<Entry> items) {
    if (m_items == items) {
        return;
    }
    m_items = std::move(items);
    Q_EMIT changed();
}

void LatestVesks::clear() {
    ++m_generation;
    replace({});
}

QCoro::Task<void> LatestVesks::refresh(Fetch fetch) {
    QPointer<LatestVesks> self(this);
    const quint64 generation = m_generation;
    std::optional<QList<Entry>> fetched;
    try {
        fetched = co_await fetch();
    } catch (...) {
        // The menu keeps the items of the last refresh that worked.
    }
    // The object may be gone after the await, so self is tested before any member is read.
    if (!self || !fetched || self->m_generation != generation) {
        co_return;
    }
    self->replace(std::move(*fetched));
}

LatestVesks::Entry LatestVesks::entry(const QString& id, const std::optional<QString>& title) {
    const QString trimmed = title ? title->trimmed() : QString();
    return {id, trimmed.isEmpty() ? localized(localization::VeskMac, "Untitled Vesk") : trimmed};
}

} // namespace vesk
