#pragma once
// The library window's observable state and the callbacks of its views. Every setter stores
// an equal value silently and notifies only a change; writing one zone frame in place always
// notifies. Main thread only.

#include "VeskAPI/features/SampleScreenshot.h"
#include "VeskMac/capture/ListTarget.h"
#include "VeskMac/capture/ShelfModel.h"
#include "VeskMac/pagechannel/LibraryWebOrigin.h"
#include "VeskMac/shell/AppVersion.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// Frames of the sidebar's list rows in the drop target's coordinates (origin top left).
using LibraryZoneFrames = QHash<DropZone, QRectF>;

// The empty library's actions; each does nothing until the application sets it.
struct EmptyLibraryActions {
    std::function<void(const RecentStarterVesk&)> saveStarter = [](const RecentStarterVesk&) {};
    std::function<void()> chooseFile = [] {};
    std::function<void()> paste = [] {};
    std::function<void()> signOut = [] {};
};

class LibraryModel final : public QObject {
    Q_OBJECT

public:
    explicit LibraryModel(QObject* parent = nullptr);

    const LibraryRoute& route() const { return m_route; }
    void setRoute(const LibraryRoute& route);
    const QList<ListTarget>& lists() const { return m_lists; }
    void setLists(const QList<ListTarget>& lists);
    const std::optional<DropZone>& hotZone() const { return m_hotZone; }
    void setHotZone(const std::optional<DropZone>& zone);
    const LibraryZoneFrames& zoneFrames() const { return m_zoneFrames; }
    void setZoneFrames(const LibraryZoneFrames& frames);
    // The in-place write of one entry; notifies every time.
    void setZoneFrame(const DropZone& zone, const QRectF& frame);
    bool isEmpty() const { return m_isEmpty; }
    void setIsEmpty(bool empty);
    const std::optional<QString>& savingStarterID() const { return m_savingStarterID; }
    void setSavingStarterID(const std::optional<QString>& id);
    // How many of the getting-started checklist's four steps are done; none while there is no
    // checklist. The checklist card itself is a widget the application hands to the sidebar.
    const std::optional<int>& gettingStartedCompleted() const { return m_gettingStartedCompleted; }
    void setGettingStartedCompleted(const std::optional<int>& completed);
    const std::optional<AppVersion>& readyUpdate() const { return m_readyUpdate; }
    void setReadyUpdate(const std::optional<AppVersion>& version);
    bool isRestartingForUpdate() const { return m_isRestartingForUpdate; }
    void setIsRestartingForUpdate(bool restarting);

    // The current route's heading: a list's own title, else a fixed localized word.
    QString title() const;
    // The window's title: the heading with the program's name, which a window list shows
    // alone ("Recents — Vesk"); the name alone on a saved item's page, whose heading it is.
    QString windowTitle() const;

    // Plain fields, not observed.
    std::function<void(const LibraryRoute&)> onSelectRoute = [](const LibraryRoute&) {};
    std::function<void()> onSearch = [] {};
    std::function<void()> onShowSettings = [] {};
    EmptyLibraryActions emptyActions;
    std::function<void()> onRestartToUpdate = [] {};

Q_SIGNALS:
    void routeChanged();
    void listsChanged();
    void hotZoneChanged();
    void zoneFramesChanged();
    void isEmptyChanged();
    void savingStarterIDChanged();
    void gettingStartedChanged();
    void readyUpdateChanged();
    void isRestartingForUpdateChanged();

private:
    LibraryRoute m_route = LibraryRoute::recents();
    QList<ListTarget> m_lists;
    std::optional<DropZone> m_hotZone;
    LibraryZoneFrames m_zoneFrames;
    bool m_isEmpty = false;
    std::optional<QString> m_savingStarterID;
    std::optional<int> m_gettingStartedCompleted;
    std::optional<AppVersion> m_readyUpdate;
    bool m_isRestartingForUpdate = false;
};

} // namespace vesk
