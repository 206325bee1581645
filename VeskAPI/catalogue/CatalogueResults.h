#pragma once
// What some catalogue methods give back beyond the reply records: the patch outcome, the
// counts of an addition to lists, the membership edits and their batch outcome, and the
// limit on how many additions one call may carry.

#include "VeskAPI/catalogue/ListResponses.h"
#include "VeskAPI/models/RemmetItem.h"
#include "platform/foundation/Url.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

struct PatchRemmetResponse {
    RemmetItem item;
    RemmetShareState shareState = RemmetShareState::private_;
    // In this build's universal-link form.
    std::optional<Url> shareURL;
};

// Sums over every list of the reply.
struct ListAdditionCounts {
    qint64 addedCount = 0;
    qint64 skippedCount = 0;
    friend bool operator==(const ListAdditionCounts&, const ListAdditionCounts&) = default;
};

struct ListMembershipEdit {
    ListMembershipEditAction action = ListMembershipEditAction::add;
    QString listId;
    QString remmetId;
};

struct ListMembershipEditResult {
    ListMembershipEditAction action = ListMembershipEditAction::add;
    QString listId;
    QString remmetId;
    bool changed = false;
};

struct ListMembershipEditBatchResult {
    QList<ListMembershipEditResult> editResults;

    qint64 changedCount() const;
    qint64 unchangedCount() const { return editResults.size() - changedCount(); }
    qint64 addedCount() const;
    qint64 removedCount() const;
};

// A fixed size limit of one call, the same for every user.
namespace ListAdditionLimit {
inline constexpr qint64 maximum = 100;
// "You can add up to 100 Vesks at a time. …", looked up once, on first use.
QString message();
// httpError 400 with message() above the maximum.
void validate(qint64 additionCount);
} // namespace ListAdditionLimit

} // namespace vesk
