#pragma once
// The signed-in user's lists that dropped items can be added to, and the two to offer first:
// the lists items were added to most recently, remembered per user across restarts.

#include "VeskAPI/core/ConvexRemmetClient.h"
#include "VeskAPI/lists/ListRecords.h"
#include "VeskMac/capture/ListTarget.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/async/TaskHandle.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <optional>

namespace vesk {

// "macos.recentListIDs.<user>": at most 8 list ids, most recent first.
class RecentListsStore {
public:
    static constexpr int capacity = 8;

    RecentListsStore(Preferences defaults, QString userID);

    const QString& userID() const { return m_userID; }
    QString key() const;
    // Empty when missing or not an array of strings.
    QStringList listIDs() const;
    void record(const QString& listID) const;

private:
    Preferences m_defaults;
    QString m_userID;
};

// Main thread only.
class ListsModel final : public QObject {
    Q_OBJECT
public:
    static constexpr int recentTargetCount = 2;
    static constexpr qint64 pageSize = 200;

    explicit ListsModel(QObject* parent = nullptr);
    ~ListsModel() override;

    // Stops any previous subscription, keeps the store and subscribes to the user's lists.
    void start(const ConvexRemmetClient& client, RecentListsStore recentStore);
    // Ends the subscription and forgets everything.
    void stop();

    const QList<VeskListSummary>& lists() const { return m_lists; }
    const QList<ListTarget>& recentTargets() const { return m_recentTargets; }
    QList<ListTarget> listTargets() const;
    const std::optional<RecentListsStore>& recentStore() const { return m_recentStore; }

    void refreshRecentTargets();

Q_SIGNALS:
    void listsChanged();
    void recentTargetsChanged();

private:
    void receive(const QList<VeskListSummary>& lists);
    void setLists(QList<VeskListSummary> lists);
    void setRecentTargets(QList<ListTarget> targets);

    QList<VeskListSummary> m_lists;
    QList<ListTarget> m_recentTargets;
    TaskHandle m_task;
    std::optional<RecentListsStore> m_recentStore;
};

} // namespace vesk
