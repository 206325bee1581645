// Lists and which items are in them.

#include "tools/devbackend/lib/DevBackendParts.h"

#include <QHash>

namespace vesk::devbackend {

// Stores a new list row and returns its fresh id. Nothing is checked here, so the caller has to
// have checked the title and the type already. The same `now` goes into createdAt and updatedAt,
// so a new list starts with the two equal.
QString DevBackend::Functions::createList(const QString& owner, const QString& title, double now,
                                          const QString& listType, const QJsonObject& extra) {
    const QString id = newId(QStringLiteral("l"));
    QJsonObject list{{QStringLiteral("id"), id},         {QStringLiteral("owner"), owner},
                     {QStringLiteral("title"), title},   {QStringLiteral("listType"), listType},
                     {QStringLiteral("createdAt"), now}, {QStringLiteral("updatedAt"), now}};
    // These go in after the fixed fields, and insert replaces the value of a key that is already
    // there, so an extra called "title" or "id" would win over the one set above. Keep the keys of
    // `extra` apart from the fixed ones.
    for (auto field = extra.begin(); field != extra.end(); ++field) {
        list.insert(field.key(), field.value());
    }
    m_store.put(kind::list, id, owner, list);
    return id;
}

// Puts an item in a list and answers true when a new row was written. It doesn't ask whether the
// list and the item belong to `owner`; the handlers below do that with ownList and ownItem before
// they call it.
bool DevBackend::Functions::addMember(const QString& owner, const QString& listId, const QString& itemId) {
    // The row's id is the list id directly followed by the item id, so "lA" and "iB" give "lAiB".
    // The handlers that take an item out of a list build the same id in the same order, so a
    // change here has to be made there too.
    const QString id = listId + itemId;
    // Adding a pair again leaves the stored row alone. Putting it again would reset isComplete to
    // false and move addedAt.
    if (m_store.get(kind::member, id)) {
        return false;
    }
    // addedAt is nowMs() divided by 1000, unlike a list's createdAt, which holds the undivided
    // value: a nowMs() of 1500 is stored here as 1.5.
    m_store.put(kind::member, id, owner,
                QJsonObject{{QStringLiteral("id"), id},
                            {QStringLiteral("listId"), listId},
                            {QStringLiteral("itemId"), itemId},
                            {QStringLiteral("addedAt"), nowMs() / 1000.0},
                            {QStringLiteral("isComplete"), false}});
    return true;
}

// Registers the list handlers under their "path:function" names. They capture `this` and the store
// by reference, so both have to live as long as the handlers can be called. listSummary is a
// local, which is why its handler takes a copy.
void DevBackend::Functions::registerLists() {
    DevStore& store = m_store;
    // count: the list's members.
    const auto listSummary = [](const QJsonObject& list, qint64 count) {
        // The role, access level, contributor count and generated_by are constants: a list is
        // always shown as made and edited by its one owner. The rest is copied from the stored row
        // under the wire's snake_case names.
        QJsonObject out{{QStringLiteral("id"), list.value(QStringLiteral("id"))},
                        {QStringLiteral("list_type"), list.value(QStringLiteral("listType"))},
                        {QStringLiteral("title"), list.value(QStringLiteral("title"))},
                        {QStringLiteral("generated_by"), QStringLiteral("user")},
                        {QStringLiteral("owner_user_id"), list.value(QStringLiteral("owner"))},
                        {QStringLiteral("role"), QStringLiteral("owner")},
                        {QStringLiteral("access_level"), QStringLiteral("edit")},
                        {QStringLiteral("contributor_count"), 1},
                        {QStringLiteral("remmet_count"), double(count)},
                        {QStringLiteral("created_at"), list.value(QStringLiteral("createdAt"))},
                        {QStringLiteral("updated_at"), list.value(QStringLiteral("updatedAt"))}};
        // The stored name is on the left, the wire name on the right. A field that isn't stored as
        // a string is left out of the record rather than sent as null, so a list without a
        // description has no description_markdown key.
        for (const auto& [from, to] :
             {std::pair{"description", "description_markdown"}, std::pair{"startDateIso", "start_date_iso"},
              std::pair{"endDateIso", "end_date_iso"}}) {
            if (list.value(QLatin1StringView(from)).isString()) {
                out.insert(QLatin1StringView(to), list.value(QLatin1StringView(from)));
            }
        }
        return out;
    };
    // Answers a page of the user's lists with their sizes. The sizes come from one tally over the
    // user's members instead of a count for each list on the page.
    addQuery(QStringLiteral("queries/listMyLists:listMyLists"), [this, &store,
                                                                 listSummary](const ConvexValue& args,
                                                                              const Identity& identity) {
        const QString owner = userOf(identity);
        const Args a(args);
        const auto page = a.page();
        QHash<QString, qint64> counts;
        for (const auto& [listId, n] : store.tally(kind::member, owner, QLatin1StringView("listId"))) {
            counts.insert(listId, n);
        }
        // The callback borrows `counts` by reference, so it has to run before this handler
        // returns.
        return value(pageOf(
            store.slice(kind::list, owner, DevStore::Slice{page.first, page.second, false, false, {}, {}}),
            page, [&counts, listSummary](const QList<QJsonObject>& lists) {
                QJsonArray out;
                for (const QJsonObject& list : lists) {
                    // A list without members has no entry in the tally. QHash::value then gives 0,
                    // which is the right count for an empty list.
                    out.append(listSummary(list, counts.value(list.value(QStringLiteral("id")).toString())));
                }
                return out;
            }));
    });
    addMutation(QStringLiteral("mutations/createList:createList"), [this](const ConvexValue& args,
                                                                          const Identity& identity) {
        const QString owner = userOf(identity);
        const Args a(args);
        // Trimming comes before the test for an empty title, so a title of spaces is refused and "
        // Trips " is stored as "Trips".
        const QString title = a.str("title").trimmed();
        const QString listType = a.str("listType");
        if (listType != u"STANDARD" && listType != u"TODO") {
            throw Args::invalid(QStringLiteral("listType"),
                                QStringLiteral("v.union(\"STANDARD\", \"TODO\")"));
        }
        if (title.isEmpty()) {
            throw failure(400, QStringLiteral("Empty title"), QStringLiteral("Give the list a name."));
        }
        // Optional fields that weren't sent leave no key behind, which is what listSummary looks
        // for. Only descriptionMarkdown changes its name on the way in; the two dates keep theirs.
        QJsonObject extra;
        for (const auto& [arg, field] :
             {std::pair{"descriptionMarkdown", "description"}, std::pair{"startDateIso", "startDateIso"},
              std::pair{"endDateIso", "endDateIso"}}) {
            if (const auto text = a.optStr(arg)) {
                extra.insert(QLatin1StringView(field), *text);
            }
        }
        return value(
            QJsonObject{{QStringLiteral("list_id"), createList(owner, title, nowMs(), listType, extra)}});
    });
    // Deletes a list and its memberships, and with deleteRemmets the user's items in it as well.
    // Without that flag the items stay and merely leave this list.
    addMutation(QStringLiteral("mutations/deleteList:deleteList"), [this, &store](const ConvexValue& args,
                                                                                  const Identity& identity) {
        const QString owner = userOf(identity);
        const Args a(args);
        const QString id = a.str("listId");
        const bool deleteItems = a.boolean("deleteRemmets");
        // This comes before the first removal, so a list that fails the check loses no members.
        if (!ownList(owner, id)) {
            throw failure(404, QStringLiteral("List not found"),
                          QStringLiteral("That list couldn't be found."));
        }
        QJsonArray deletedItems;
        for (const QJsonObject& member : store.where(kind::member, QLatin1StringView("listId"), id)) {
            const QString itemId = member.value(QStringLiteral("itemId")).toString();
            // The membership goes whatever happens to the item, so an item that is kept, or that
            // isn't the user's, doesn't stay tied to a deleted list.
            store.remove(kind::member, member.value(QStringLiteral("id")).toString());
            // The answer names just the items removed here. With deleteRemmets set and members i1,
            // which is the user's, and i2, which isn't, both memberships go but deleted_remmet_ids
            // is ["i1"].
            if (deleteItems && ownItem(owner, itemId)) {
                removeItem(owner, itemId);
                deletedItems.append(itemId);
            }
        }
        store.remove(kind::list, id);
        return value(QJsonObject{{QStringLiteral("deleted_list_id"), id},
                                 {QStringLiteral("deleted_remmet_ids"), deletedItems}});
    });
    // Tries each given item against each given list and reports by list. Two lists and three items
    // give two results, and in each of them the added and skipped ids come to three.
    addMutation(QStringLiteral("mutations/addRemmetsToList:addRemmetsToList"), [this](
                                                                                   const ConvexValue& args,
                                                                                   const Identity& identity) {
        const QString owner = userOf(identity);
        const Args a(args);
        const QStringList listIds = a.strings("listIds");
        const QStringList itemIds = a.strings("remmetIds");
        QJsonArray results;
        for (const QString& listId : listIds) {
            if (!ownList(owner, listId)) {
                throw failure(404, QStringLiteral("List not found"),
                              QStringLiteral("That list couldn't be found."));
            }
            QJsonArray added, skipped;
            // An item counts as added when it is the user's and wasn't in the list yet. Skipped
            // therefore covers two cases, an item that fails ownItem and one that is already a
            // member. An id given twice is added the first time and skipped the second.
            for (const QString& itemId : itemIds) {
                (ownItem(owner, itemId) && addMember(owner, listId, itemId) ? added : skipped).append(itemId);
            }
            results.append(QJsonObject{{QStringLiteral("list_id"), listId},
                                       {QStringLiteral("added_remmet_ids"), added},
                                       {QStringLiteral("skipped_remmet_ids"), skipped}});
        }
        return value(QJsonObject{{QStringLiteral("list_results"), results}});
    });
    addMutation(QStringLiteral("mutations/removeRemmetFromList:removeRemmetFromList"),
                [this, &store](const ConvexValue& args, const Identity& identity) {
                    const QString owner = userOf(identity);
                    const Args a(args);
                    const QString listId = a.str("listId");
                    const QString itemId = a.str("remmetId");
                    // A list that isn't the user's is passed over in silence, where deleteList
                    // answers 404. The caller gets the same empty value whether or not a row was
                    // removed.
                    if (ownList(owner, listId)) {
                        store.remove(kind::member, listId + itemId);
                    }
                    return ConvexValue();
                });
    // Works through a batch of adds and removes in the order given, so a later edit sees the
    // effect of an earlier one. The results keep that order, one for each edit.
    addMutation(QStringLiteral("mutations/editRemmetsInLists:editRemmetsInLists"),
                [this, &store](const ConvexValue& args, const Identity& identity) {
                    const QString owner = userOf(identity);
                    QJsonArray results;
                    for (const QJsonValue& edit : Args(args).array("edits")) {
                        if (!edit.isObject()) {
                            throw Args::invalid(QStringLiteral("edits"),
                                                QStringLiteral("v.array(v.object())"));
                        }
                        // Args reads its fields from a ConvexValue, so the edit is wrapped again
                        // to get the same field checks as top-level arguments.
                        const ConvexValue editValue = value(edit.toObject());
                        const Args e(editValue);
                        const QString action = e.str("action");
                        const QString listId = e.str("listId");
                        const QString itemId = e.str("remmetId");
                        // The choice further down treats whatever isn't "add" as a remove, so it
                        // relies on other words having been refused here.
                        if (action != u"add" && action != u"remove") {
                            throw Args::invalid(QStringLiteral("edits.action"),
                                                QStringLiteral("v.union(\"add\", \"remove\")"));
                        }
                        // Stays false when the list or the item isn't the user's; that is
                        // reported, not thrown. Adding the same new pair twice in one batch gives
                        // true and then false.
                        bool changed = false;
                        if (ownList(owner, listId) && ownItem(owner, itemId)) {
                            changed = action == u"add" ? addMember(owner, listId, itemId)
                                                       : store.remove(kind::member, listId + itemId);
                        }
                        results.append(QJsonObject{{QStringLiteral("action"), action},
                                                   {QStringLiteral("list_id"), listId},
                                                   {QStringLiteral("remmet_id"), itemId},
                                                   {QStringLiteral("changed"), changed}});
                    }
                    return value(QJsonObject{{QStringLiteral("edit_results"), results}});
                });
    // Answers a page of a list's items with their completion and the time they were added. It
    // filters, drops members without a live item, orders, and cuts the page last; changing that
    // order would change what a page holds.
    addQuery(QStringLiteral("queries/listRemmetsInList:listRemmetsInList"), [this, &store](
                                                                                const ConvexValue& args,
                                                                                const Identity& identity) {
        const QString owner = userOf(identity);
        const Args a(args);
        const auto page = a.page();
        const QString listId = a.str("listId");
        const QString sort = a.str("addedAtSort");
        // Two flags, not an optional<bool>: GCC 12 at -O2 takes the optional's flag
        // for uninitialised.
        const bool filtered = a.has("isComplete");
        // isComplete is read only when it was sent. Without it `complete` is false but has no
        // effect, because the loop below tests `filtered` first.
        const bool complete = filtered && a.boolean("isComplete");
        if (!ownList(owner, listId)) {
            throw failure(404, QStringLiteral("List not found"),
                          QStringLiteral("That list couldn't be found."));
        }
        QList<QJsonObject> members;
        QStringList itemIds;
        // The item ids are gathered along with the members so that the items can be fetched in one
        // call.
        for (const QJsonObject& member : store.where(kind::member, QLatin1StringView("listId"), listId)) {
            if (!filtered || member.value(QStringLiteral("isComplete")).toBool() == complete) {
                members.append(member);
                itemIds.append(member.value(QStringLiteral("itemId")).toString());
            }
        }
        // Keyed by id, so the lookup doesn't depend on the order getMany returns. Items of another
        // owner and items marked with deletedAt stay out, and their members drop out with them.
        QHash<QString, QJsonObject> items;
        for (const QJsonObject& item : store.getMany(kind::item, itemIds)) {
            if (item.value(QStringLiteral("owner")) == owner && !item.contains(QStringLiteral("deletedAt"))) {
                items.insert(item.value(QStringLiteral("id")).toString(), item);
            }
        }
        // The members whose items are there, in the order asked for; only the page is made.
        QList<QJsonObject> rows;
        // Members without a usable item go before the page is cut, or pages would come up short.
        // With three members, one of them for a deleted item, and a page size of two, the first
        // page still shows two.
        for (const QJsonObject& member : members) {
            if (items.contains(member.value(QStringLiteral("itemId")).toString())) {
                rows.append(member);
            }
        }
        // The whole set is turned round before paging; doing it afterwards would only reverse the
        // rows within a page. Any sort other than "desc" keeps the order the store gave.
        if (sort == u"desc") {
            std::reverse(rows.begin(), rows.end());
        }
        // One row more than the page size is handed over, so pageOf can tell whether another page
        // follows: with 30 rows, a start of 0 and a size of 20, it gets 21. QList::mid gives fewer
        // near the end and none past it.
        return value(pageOf(
            rows.mid(page.first, page.second + 1), page, [this, &items](const QList<QJsonObject>& shown) {
                QList<QJsonObject> shownItems;
                for (const QJsonObject& member : shown) {
                    shownItems.append(items.value(member.value(QStringLiteral("itemId")).toString()));
                }
                // itemRecords gives one record for each item in the same order, so records[i] and
                // shown[i] are the same item. The loop below depends on that.
                const QJsonArray records = itemRecords(shownItems);
                QJsonArray out;
                for (qsizetype i = 0; i < shown.size(); ++i) {
                    out.append(QJsonObject{
                        {QStringLiteral("remmet"), records[i]},
                        {QStringLiteral("is_complete"), shown[i].value(QStringLiteral("isComplete"))},
                        {QStringLiteral("added_at"), shown[i].value(QStringLiteral("addedAt"))}});
                }
                return out;
            }));
    });
}

} // namespace vesk::devbackend
