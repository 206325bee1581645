#include "VeskMac/library/LibraryModel.h"

#include "platform/foundation/Localization.h"

namespace vesk {

namespace {

// Stores the value; answers whether it differed.
template <typename T> bool assign(T& field, const T& value) {
    if (field == value) {
        field = value;
        return false;
    }
    field = value;
    return true;
}

} // namespace

LibraryModel::LibraryModel(QObject* parent) : QObject(parent) {}

void LibraryModel::setRoute(const LibraryRoute& route) {
    if (assign(m_route, route))
        Q_EMIT routeChanged();
}

void LibraryModel::setLists(const QList<ListTarget>& lists) {
    if (assign(m_lists, lists))
        Q_EMIT listsChanged();
}

void LibraryModel::setHotZone(const std::optional<DropZone>& zone) {
    if (assign(m_hotZone, zone))
        Q_EMIT hotZoneChanged();
}

void LibraryModel::setZoneFrames(const LibraryZoneFrames& frames) {
    if (assign(m_zoneFrames, frames))
        Q_EMIT zoneFramesChanged();
}

void LibraryModel::setZoneFrame(const DropZone& zone, const QRectF& frame) {
    m_zoneFrames.insert(zone, frame);
    Q_EMIT zoneFramesChanged();
}

void LibraryModel::setIsEmpty(bool empty) {
    if (assign(m_isEmpty, empty))
        Q_EMIT isEmptyChanged();
}

void LibraryModel::setSavingStarterID(const std::optional<QString>& id) {
    if (assign(m_savingStarterID, id))
        Q_EMIT savingStarterIDChanged();
}

void LibraryModel::setGettingStartedCompleted(const std::optional<int>& completed) {
    if (assign(m_gettingStartedCompleted, completed))
        Q_EMIT gettingStartedChanged();
}

void LibraryModel::setReadyUpdate(const std::optional<AppVersion>& version) {
    if (assign(m_readyUpdate, version))
        Q_EMIT readyUpdateChanged();
}

void LibraryModel::setIsRestartingForUpdate(bool restarting) {
    if (assign(m_isRestartingForUpdate, restarting))
        Q_EMIT isRestartingForUpdateChanged();
}

QString LibraryModel::title() const {
    switch (m_route.kind()) {
    case LibraryRoute::Kind::list:
        for (const ListTarget& list : m_lists) {
            if (list.id == m_route.id())
                return list.title;
        }
        return localized(localization::VeskMac, "List");
    case LibraryRoute::Kind::vesk:
        return localized(localization::VeskMac, "Vesk");
    case LibraryRoute::Kind::recents:
        return localized(localization::VeskMac, "Recents");
    case LibraryRoute::Kind::map:
        return localized(localization::VeskMac, "Map");
    case LibraryRoute::Kind::upcoming:
        return localized(localization::VeskMac, "Upcoming");
    case LibraryRoute::Kind::search:
        return localized(localization::VeskMac, "Search");
    }
    return {};
}

QString LibraryModel::windowTitle() const {
    const QString name = localized(localization::VeskMac, "Vesk");
    const QString heading = title();
    if (heading.isEmpty() || m_route.kind() == LibraryRoute::Kind::vesk)
        return name;
    return localizedFormat(localization::VeskMac, "%@ — Vesk", heading);
}

} // namespace vesk
