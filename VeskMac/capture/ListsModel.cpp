#include "VeskMac/capture/ListsModel.h"

#include "VeskConstants/RemmetLog.h"
#include "platform/foundation/Error.h"

#include <QPointer>
#include <QVariantList>

namespace vesk {

namespace {

ListTarget target(const VeskListSummary& list) {
    return ListTarget{list.id, list.title, int(list.remmetCount)};
}

} // namespace

RecentListsStore::RecentListsStore(Preferences defaults, QString userID)
    : m_defaults(std::move(defaults)), m_userID(std::move(userID)) {}

QString RecentListsStore::key() const {
    return QStringLiteral("macos.recentListIDs.") + m_userID;
}

QStringList RecentListsStore::listIDs() const {
    const auto stored = m_defaults.object(key());
    if (!stored || stored->typeId() != QMetaType::QVariantList)
        return {};
    QStringList ids;
    for (const QVariant& element : stored->toList()) {
        if (element.typeId() != QMetaType::QString)
            return {};
        ids.append(element.toString());
    }
    return ids;
}

void RecentListsStore::record(const QString& listID) const {
    QStringList ids{listID};
    for (const QString& id : listIDs())
        if (id != listID)
            ids.append(id);
    QVariantList value;
    for (const QString& id : ids.mid(0, capacity))
        value.append(id);
    m_defaults.setValue(key(), value);
}

ListsModel::ListsModel(QObject* parent) : QObject(parent) {}

ListsModel::~ListsModel() = default;

void ListsModel::start(const ConvexRemmetClient& client, RecentListsStore recentStore) {
    stop();
    m_recentStore = std::move(recentStore);
    auto subscription =
        std::make_shared<AsyncStream<QList<VeskListSummary>>>(client.streamMyLists(pageSize, false));
    QPointer<ListsModel> model(this);
    m_task = TaskHandle::start([subscription, model](CancellationToken token) -> QCoro::Task<void> {
        try {
            for (;;) {
                auto next = subscription->next(token);
                auto lists = co_await next;
                if (!lists)
                    break;
                // Nobody left to show the lists to: end, which ends the subscription.
                if (!model)
                    break;
                model->receive(*lists);
            }
        } catch (...) {
            RemmetLog::error(QStringLiteral("Lists stream ended: ") +
                                 localizedDescribe(std::current_exception()),
                             QStringLiteral("MacLists"));
        }
        subscription->cancel();
    });
}

void ListsModel::stop() {
    m_task = TaskHandle();
    setLists({});
    setRecentTargets({});
    m_recentStore.reset();
}

QList<ListTarget> ListsModel::listTargets() const {
    QList<ListTarget> targets;
    for (const auto& list : m_lists)
        targets.append(target(list));
    return targets;
}

void ListsModel::refreshRecentTargets() {
    const QStringList ids = m_recentStore ? m_recentStore->listIDs() : QStringList();
    QList<ListTarget> targets;
    for (const QString& id : ids) {
        if (targets.size() == recentTargetCount)
            break;
        for (const auto& list : m_lists)
            if (list.id == id) {
                targets.append(target(list));
                break;
            }
    }
    for (const auto& list : m_lists) {
        if (targets.size() == recentTargetCount)
            break;
        if (!ids.contains(list.id))
            targets.append(target(list));
    }
    setRecentTargets(std::move(targets));
}

void ListsModel::receive(const QList<VeskListSummary>& lists) {
    QList<VeskListSummary> editable;
    for (const auto& list : lists)
        if (list.canEditContents())
            editable.append(list);
    setLists(std::move(editable));
    refreshRecentTargets();
}

void ListsModel::setLists(QList<VeskListSummary> lists) {
    if (lists == m_lists)
        return;
    m_lists = std::move(lists);
    Q_EMIT listsChanged();
}

void ListsModel::setRecentTargets(QList<ListTarget> targets) {
    if (targets == m_recentTargets)
        return;
    m_recentTargets = std::move(targets);
    Q_EMIT recentTargetsChanged();
}

} // namespace vesk
