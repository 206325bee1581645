/*
 * Keeps the shelf's state and signals when it changes. Most setters leave early when the new value
 * equals the stored one. They store before they emit, so a directly connected slot already reads
 * the new value.
 */
#include "VeskMac/capture/ShelfModel.h"

namespace vesk {

bool ShelfPhase::autoHides() const {
    // There is no default label, so a compiler can point out a case added to the enum without a
    // decision here.
    switch (m_case) {
    case Case::saved:
    case Case::rejected:
    case Case::info:
    case Case::removed:
    case Case::practiced:
        return true;
    case Case::saving:
    case Case::failed:
    case Case::ready:
    case Case::signedOut:
        return false;
    }
    Q_UNREACHABLE();
}

size_t qHash(const DropZone& zone, size_t seed) noexcept {
    return qHashMulti(seed, static_cast<int>(zone.kind()), zone.listID());
}

namespace {

// By value: QRectF's own == is fuzzy and would swallow a small move of a zone.
bool sameFrames(const ShelfZoneFrames& a, const ShelfZoneFrames& b) {
    // With equal sizes, finding each key of a in b proves that both hold the same keys; without
    // this check an extra zone in b would go unnoticed.
    if (a.size() != b.size())
        return false;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        const auto other = b.constFind(it.key());
        if (other == b.cend())
            return false;
        const QRectF& r = it.value();
        const QRectF& s = other.value();
        if (r.x() != s.x() || r.y() != s.y() || r.width() != s.width() || r.height() != s.height())
            return false;
    }
    return true;
}

std::optional<QString> titleIn(const QList<ListTarget>& lists, const QString& id) {
    for (const ListTarget& list : lists)
        if (list.id == id)
            return list.title;
    return std::nullopt;
}

} // namespace

ShelfModel::ShelfModel(QObject* parent) : QObject(parent) {}

void ShelfModel::setPhase(ShelfPhase phase) {
    if (phase == m_phase)
        return;
    m_phase = std::move(phase);
    Q_EMIT phaseChanged();
}

void ShelfModel::setHotZone(std::optional<DropZone> zone) {
    if (zone == m_hotZone)
        return;
    m_hotZone = std::move(zone);
    Q_EMIT hotZoneChanged();
}

void ShelfModel::setListTargets(QList<ListTarget> targets) {
    if (targets == m_listTargets)
        return;
    m_listTargets = std::move(targets);
    Q_EMIT listTargetsChanged();
}

void ShelfModel::setAllLists(QList<ListTarget> lists) {
    if (lists == m_allLists)
        return;
    m_allLists = std::move(lists);
    Q_EMIT allListsChanged();
}

void ShelfModel::setWorkingOnAction(bool working) {
    if (working == m_isWorkingOnAction)
        return;
    m_isWorkingOnAction = working;
    Q_EMIT isWorkingOnActionChanged();
}

void ShelfModel::setZoneFrames(ShelfZoneFrames frames) {
    if (sameFrames(frames, m_zoneFrames))
        return;
    m_zoneFrames = std::move(frames);
    Q_EMIT zoneFramesChanged();
}

void ShelfModel::setActions(ShelfActions actions) {
    // One std::function can't be compared with another, so the early return of the other setters
    // isn't possible here.
    m_actions = std::move(actions);
    Q_EMIT actionsChanged();
}

std::optional<QString> ShelfModel::listTitle(const std::optional<QString>& listID) const {
    if (!listID)
        return std::nullopt;
    // An entry with an empty title still counts as found, as the optional then holds a value, and
    // listTargets is not asked.
    if (auto title = titleIn(m_allLists, *listID))
        return title;
    return titleIn(m_listTargets, *listID);
}

} // namespace vesk
