// The wire records the program decodes, made from the stored items and lists.

#include "tools/devbackend/lib/DevBackendParts.h"

namespace vesk::devbackend {

// Turns an item's media ids into references, in stored order, under the backend's own /media/
// path. The thumbnail is the full image's URL, as no smaller copy is made here. An item without
// mediaIds gives an empty array.
QJsonArray DevBackend::Functions::mediaRefs(const QJsonObject& item) const {
    QJsonArray refs;
    for (const QJsonValue& id : item.value(QStringLiteral("mediaIds")).toArray()) {
        const QString url = m_backend.url() + QStringLiteral("/media/") + id.toString();
        refs.append(QJsonObject{{QStringLiteral("mediaId"), id.toString()},
                                {QStringLiteral("url"), url},
                                {QStringLiteral("thumbnailUrl"), url},
                                {QStringLiteral("isSource"), true}});
    }
    return refs;
}

// The batch version with a single item. An item in no list has no entry in its result, so value()
// gives an empty array.
QJsonArray DevBackend::Functions::memberships(const QJsonObject& item, bool wireV2) const {
    return memberships(QList<QJsonObject>{item}, wireV2).value(item.value(QStringLiteral("id")).toString());
}

// Finds the lists of many items with two store lookups, however many items there are: first the
// members of all the items, then the lists those members name. The two are joined in memory and
// grouped by item id.
QHash<QString, QJsonArray> DevBackend::Functions::memberships(const QList<QJsonObject>& items,
                                                              bool wireV2) const {
    QStringList itemIds;
    for (const QJsonObject& item : items) {
        itemIds.append(item.value(QStringLiteral("id")).toString());
    }
    const QList<QJsonObject> members = m_store.where(kind::member, QLatin1StringView("itemId"), itemIds);
    QStringList listIds;
    for (const QJsonObject& member : members) {
        listIds.append(member.value(QStringLiteral("listId")).toString());
    }
    QHash<QString, QJsonObject> lists;
    // Two items in the same list put its id in listIds twice; the hash keeps one entry for it
    // either way.
    for (const QJsonObject& list : m_store.getMany(kind::list, listIds)) {
        lists.insert(list.value(QStringLiteral("id")).toString(), list);
    }
    QHash<QString, QJsonArray> out;
    for (const QJsonObject& member : members) {
        // A membership whose list wasn't found is left out, as there is no title or type to show
        // for it.
        const auto list = lists.constFind(member.value(QStringLiteral("listId")).toString());
        if (list == lists.constEnd()) {
            continue;
        }
        const QJsonValue listType = list->value(QStringLiteral("listType"));
        const QJsonValue title = list->value(QStringLiteral("title"));
        const QJsonValue complete = member.value(QStringLiteral("isComplete"));
        // operator[] makes the empty array on an item's first entry. It comes after the skip
        // above, so an item whose lists are all missing gets no entry.
        QJsonArray& entries = out[member.value(QStringLiteral("itemId")).toString()];
        // Both branches carry the same six values and differ in spelling. detailRecord asks for
        // the camelCase form and the item records for snake_case, so a new field has to be added
        // to both.
        if (wireV2) {
            entries.append(QJsonObject{{QStringLiteral("id"), list->value(QStringLiteral("id"))},
                                       {QStringLiteral("listType"), listType},
                                       {QStringLiteral("title"), title},
                                       {QStringLiteral("generatedBy"), QStringLiteral("user")},
                                       {QStringLiteral("role"), QStringLiteral("owner")},
                                       {QStringLiteral("isComplete"), complete}});
        } else {
            entries.append(QJsonObject{{QStringLiteral("id"), list->value(QStringLiteral("id"))},
                                       {QStringLiteral("list_type"), listType},
                                       {QStringLiteral("title"), title},
                                       {QStringLiteral("generated_by"), QStringLiteral("user")},
                                       {QStringLiteral("role"), QStringLiteral("owner")},
                                       {QStringLiteral("is_complete"), complete}});
        }
    }
    return out;
}

// Looks up the memberships once for the whole batch; calling the one-item itemRecord in a loop
// would query the store for each item. The result has one record for each item, in the same order,
// and callers match them by index.
QJsonArray DevBackend::Functions::itemRecords(const QList<QJsonObject>& items) const {
    const QHash<QString, QJsonArray> lists = memberships(items, false);
    QJsonArray out;
    for (const QJsonObject& item : items) {
        out.append(itemRecord(item, lists.value(item.value(QStringLiteral("id")).toString())));
    }
    return out;
}

QJsonObject DevBackend::Functions::itemRecord(const QJsonObject& item) const {
    return itemRecord(item, memberships(item, false));
}

// Builds the snake_case record. `lists` is put in as it is, so it has to come from memberships
// with wireV2 false.
QJsonObject DevBackend::Functions::itemRecord(const QJsonObject& item, const QJsonArray& lists) const {
    QJsonArray media;
    for (const QJsonValue& ref : mediaRefs(item)) {
        const QJsonObject r = ref.toObject();
        // isPrimary is worked out before the entry is appended, so it is true while the array is
        // still empty: for m1 and m2 it is true and then false.
        media.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("image")},
                                 {QStringLiteral("mediaId"), r.value(QStringLiteral("mediaId"))},
                                 {QStringLiteral("url"), r.value(QStringLiteral("url"))},
                                 {QStringLiteral("thumbnailUrl"), r.value(QStringLiteral("thumbnailUrl"))},
                                 {QStringLiteral("isSource"), true},
                                 {QStringLiteral("isPrimary"), media.isEmpty()}});
    }
    // The item's one kind is sent twice, as content_type and as the single entry of categories.
    QJsonObject out{
        {QStringLiteral("id"), item.value(QStringLiteral("id"))},
        {QStringLiteral("content_type"), item.value(QStringLiteral("kind"))},
        {QStringLiteral("categories"), QJsonArray{item.value(QStringLiteral("kind"))}},
        {QStringLiteral("source_type"), item.value(QStringLiteral("sourceType"))},
        {QStringLiteral("media"), media},
        {QStringLiteral("processing_status"), item.value(QStringLiteral("status"))},
        {QStringLiteral("share_state"), QStringLiteral("private")},
        {QStringLiteral("lists"), lists},
        {QStringLiteral("created_at"), item.value(QStringLiteral("createdAt"))},
        {QStringLiteral("updated_at"), item.value(QStringLiteral("updatedAt"))},
    };
    // Optional fields are sent when they hold anything but null, whatever their type. The string
    // test used in cardRecord would drop a deletedAt stored as a number.
    for (const auto& [from, to] :
         {std::pair{"sourceUrl", "source_url"}, std::pair{"title", "title"}, std::pair{"summary", "summary"},
          std::pair{"contentProvider", "content_provider"}, std::pair{"deletedAt", "deleted_at"}}) {
        const QJsonValue v = item.value(QLatin1StringView(from));
        if (!v.isUndefined() && !v.isNull()) {
            out.insert(QLatin1StringView(to), v);
        }
    }
    return out;
}

// Builds the short camelCase record. sourceImageCount counts all the item's media, while `media`
// holds just the first reference, so three images give a count of 3 and one picture.
QJsonObject DevBackend::Functions::cardRecord(const QJsonObject& item) const {
    QJsonObject out{
        {QStringLiteral("id"), item.value(QStringLiteral("id"))},
        {QStringLiteral("kind"), item.value(QStringLiteral("kind"))},
        {QStringLiteral("sourceImageCount"), double(item.value(QStringLiteral("mediaIds")).toArray().size())},
        {QStringLiteral("isScreenshotSource"), false},
        {QStringLiteral("processingStatus"), item.value(QStringLiteral("status"))},
        {QStringLiteral("childCount"), 0},
        {QStringLiteral("savedAt"), item.value(QStringLiteral("createdAt"))},
        {QStringLiteral("updatedAt"), item.value(QStringLiteral("updatedAt"))},
    };
    for (const char* key : {"title", "summary"}) {
        const QJsonValue v = item.value(QLatin1StringView(key));
        if (v.isString()) {
            out.insert(QLatin1StringView(key), v);
        }
    }
    // Without media the key is left out, so first() isn't called on an empty array.
    const QJsonArray media = mediaRefs(item);
    if (!media.isEmpty()) {
        out.insert(QStringLiteral("media"), media.first());
    }
    return out;
}

// Starts from the card and adds to it, so a field added to cardRecord turns up here as well.
QJsonObject DevBackend::Functions::detailRecord(const QJsonObject& item) const {
    QJsonObject out = cardRecord(item);
    // The card has a single object under this key. Here it becomes the array of all references,
    // which is empty, not absent, when the item has no media.
    out.remove(QStringLiteral("media"));
    out.insert(QStringLiteral("isOwnedByViewer"), true);
    out.insert(QStringLiteral("canUnlinkEntity"), false);
    // QJsonObject doesn't keep undefined values, so an item stored without a sourceApp gives a
    // source without `app`.
    QJsonObject source{{QStringLiteral("type"), item.value(QStringLiteral("sourceType"))},
                       {QStringLiteral("app"), item.value(QStringLiteral("sourceApp"))}};
    // Only one address is stored, so url and primaryUrl are the same. Both are absent for an item
    // that has no source URL.
    if (item.value(QStringLiteral("sourceUrl")).isString()) {
        source.insert(QStringLiteral("url"), item.value(QStringLiteral("sourceUrl")));
        source.insert(QStringLiteral("primaryUrl"), item.value(QStringLiteral("sourceUrl")));
    }
    if (item.value(QStringLiteral("contentProvider")).isString()) {
        source.insert(QStringLiteral("contentProvider"), item.value(QStringLiteral("contentProvider")));
    }
    out.insert(QStringLiteral("source"), source);
    out.insert(QStringLiteral("media"), mediaRefs(item));
    // The structured content, and the locations, relations and events below, are always empty
    // here, but their keys are sent so that the record keeps its full shape.
    out.insert(QStringLiteral("structured"), QJsonObject{{QStringLiteral("content"), QJsonArray()},
                                                         {QStringLiteral("links"), QJsonArray()}});
    out.insert(QStringLiteral("locations"), QJsonArray());
    out.insert(QStringLiteral("relations"),
               QJsonObject{{QStringLiteral("children"), QJsonArray()}, {QStringLiteral("childCount"), 0}});
    out.insert(QStringLiteral("events"), QJsonArray());
    out.insert(QStringLiteral("sharing"),
               QJsonObject{{QStringLiteral("shareState"), QStringLiteral("private")}});
    // True picks the camelCase entries, in keeping with the rest of this record.
    out.insert(QStringLiteral("lists"), memberships(item, true));
    return out;
}

} // namespace vesk::devbackend
