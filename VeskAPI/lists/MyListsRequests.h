#pragma once
// The backend calls the my-lists repository makes, over the catalogue's request pipeline.

#include "VeskAPI/core/ConvexRemmetClient.h"
#include "VeskAPI/lists/ListRecords.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace vesk::MyListsRequests {

// Every page of the user's lists, in backend order: follows each page's cursor until a page
// is the last or carries no cursor. The first failing page's error is thrown.
QCoro::Task<QList<VeskListSummary>> fetchAllMyLists(ConvexRemmetClient client, qint64 pageSize,
                                                    bool includeAutoLists, CancellationToken token = {});
// The new list's id.
QCoro::Task<QString> createList(ConvexRemmetClient client, QString title,
                                std::optional<QString> descriptionMarkdown, VeskListType listType,
                                std::optional<QString> startDateISO, std::optional<QString> endDateISO);
QCoro::Task<void> updateList(ConvexRemmetClient client, QString listId, QString title,
                             std::optional<QString> descriptionMarkdown, VeskListType listType);
QCoro::Task<void> deleteList(ConvexRemmetClient client, QString listId, bool deleteRemmets);
QCoro::Task<void> leaveList(ConvexRemmetClient client, QString listId);

} // namespace vesk::MyListsRequests
