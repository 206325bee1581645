// Saving, reading and deleting items; a new item is worked on in steps after it is saved.

#include "tools/devbackend/lib/DevBackendParts.h"
#include "tools/devbackend/lib/DevProcessing.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace vesk::devbackend {

// pending -> processing -> completed, one step at a time, each pushed to every subscriber.
void DevBackend::Functions::process(const QString& itemId) {
    // Two single-shot timers, the second started from inside the first. Both carry only the item's
    // id and load the record again, so a change made during the pause is not overwritten with old
    // data. The backend is the timers' context object, so they do not fire once it is destroyed.
    QPointer<DevBackend> backend(&m_backend);
    const int step = m_options.processingStepMs;
    QTimer::singleShot(step, &m_backend, [this, backend, itemId, step] {
        auto item = m_store.get(kind::item, itemId);
        // Each step goes on only from the status the one before it left; an item that is gone or
        // has already moved on ends the chain without a write.
        if (!item || item->value(QStringLiteral("status")).toString() != u"pending") {
            return;
        }
        item->insert(QStringLiteral("status"), QStringLiteral("processing"));
        item->insert(QStringLiteral("updatedAt"), nowMs());
        m_store.put(kind::item, itemId, item->value(QStringLiteral("owner")).toString(), *item);
        // Pushed before the second wait begins, so subscribers really see the item as processing
        // for the length of one step.
        m_sync.pushUpdates();
        QTimer::singleShot(step, &m_backend, [this, backend, itemId] {
            auto item = m_store.get(kind::item, itemId);
            if (!item || item->value(QStringLiteral("status")).toString() != u"processing") {
                return;
            }
            const QString type = item->value(QStringLiteral("type")).toString();
            ProcessingResult result;
            // The type decides which stored field is worked on. The last branch covers "image" and
            // "imageSet", the only other types that create lets through.
            if (type == u"url") {
                result = processing::forLink(item->value(QStringLiteral("sourceUrl")).toString());
            } else if (type == u"shareText") {
                result = processing::forText(item->value(QStringLiteral("shareText")).toString());
            } else {
                // For a set, the first picture alone decides the title and kind. There is one to
                // take, because create refuses an empty list of media.
                const QString mediaId = item->value(QStringLiteral("mediaIds")).toArray().first().toString();
                const auto media = m_store.get(kind::media, mediaId);
                // Without a media record the content type is passed as an empty string; the path
                // is built from the id either way.
                result = processing::forMedia(mediaFilePath(m_store, mediaId),
                                              media ? media->value(QStringLiteral("contentType")).toString()
                                                    : QString());
            }
            item->insert(QStringLiteral("status"), QStringLiteral("completed"));
            // Replaces the provisional kind "other" the item was created with, which moves it to
            // another entry in the profile's count by kind.
            item->insert(QStringLiteral("kind"), result.kind);
            item->insert(QStringLiteral("title"), result.title);
            item->insert(QStringLiteral("summary"), result.summary);
            // The field stays absent when no provider was found, rather than being stored empty.
            if (result.contentProvider) {
                item->insert(QStringLiteral("contentProvider"), *result.contentProvider);
            }
            item->insert(QStringLiteral("updatedAt"), nowMs());
            m_store.put(kind::item, itemId, item->value(QStringLiteral("owner")).toString(), *item);
            m_sync.pushUpdates();
            // The signal comes last, after the record is stored and pushed, so a receiver that
            // looks the item up finds it completed.
            if (backend) {
                Q_EMIT backend->itemProcessed(itemId);
            }
        });
    });
}

// Registers the item functions around two shared local functions: create, behind the single and
// the batch upload, and livePage, behind both listings. The handlers hold copies of them, because
// the locals end when this method returns. Reads and deletes go through ownItem, so a foreign or
// deleted item counts as absent.
void DevBackend::Functions::registerItems() {
    DevStore& store = m_store;
    // ---- creating items
    const auto create = [this, &store](const QJsonObject& input, const QString& owner) -> QJsonObject {
        const ConvexValue inputValue = value(input);
        const Args a(inputValue);
        const QString type = a.str("type");
        const QString sourceType = a.str("sourceType");
        // The status "pending" is what process waits for, and the kind "other" gets the item
        // counted from the moment it is saved.
        QJsonObject item{{QStringLiteral("owner"), owner},
                         {QStringLiteral("type"), type},
                         {QStringLiteral("sourceType"), sourceType},
                         {QStringLiteral("status"), QStringLiteral("pending")},
                         {QStringLiteral("kind"), QStringLiteral("other")},
                         {QStringLiteral("mediaIds"), QJsonArray()}};
        if (a.has("shareInfo")) {
            const QJsonObject info = a.object("shareInfo");
            // A sourceApp that is not a string is passed over without an error.
            if (info.value(QStringLiteral("sourceApp")).isString()) {
                item.insert(QStringLiteral("sourceApp"), info.value(QStringLiteral("sourceApp")));
            }
        }
        QStringList mediaIds;
        if (type == u"url") {
            const QString url = a.str("sourceUrl");
            // Only a well-formed http or https address is accepted; an ftp or mailto link is
            // rejected, as is one that strict parsing finds malformed.
            const QUrl parsed(url, QUrl::StrictMode);
            if (!parsed.isValid() || (parsed.scheme() != u"http" && parsed.scheme() != u"https")) {
                return QJsonObject{
                    {QStringLiteral("status"), QStringLiteral("rejected")},
                    {QStringLiteral("reason"), QStringLiteral("invalid_url")},
                    {QStringLiteral("userMessage"), QStringLiteral("That link can't be saved.")}};
            }
            item.insert(QStringLiteral("sourceUrl"), url);
        } else if (type == u"shareText") {
            item.insert(QStringLiteral("shareText"), a.str("shareText"));
        } else if (type == u"image" || type == u"imageSet") {
            // A single image becomes a list of one, so both types share the checks and the storing
            // below.
            mediaIds = type == u"image" ? QStringList{a.str("mediaId")} : a.strings("mediaIds");
            if (mediaIds.isEmpty()) {
                throw Args::invalid(QStringLiteral("mediaIds"), QStringLiteral("a non-empty array"));
            }
            // The whole set is checked before anything is written, and one unusable picture
            // rejects all of it. A picture must belong to the caller, be fully uploaded and not
            // yet be part of an item.
            for (const QString& mediaId : mediaIds) {
                const auto media = store.get(kind::media, mediaId);
                if (!media || media->value(QStringLiteral("owner")) != owner ||
                    !media->value(QStringLiteral("completed")).toBool() ||
                    media->value(QStringLiteral("itemId")).isString()) {
                    return QJsonObject{{QStringLiteral("status"), QStringLiteral("rejected")},
                                       {QStringLiteral("reason"), QStringLiteral("media_not_found")},
                                       {QStringLiteral("userMessage"),
                                        QStringLiteral("The image upload didn't finish. Try again.")}};
                }
            }
            // For pictures the link is optional and does not affect processing, which looks at the
            // first picture instead.
            if (const auto url = a.optStr("sourceUrl")) {
                item.insert(QStringLiteral("sourceUrl"), *url);
            }
            item.insert(QStringLiteral("mediaIds"), QJsonArray::fromStringList(mediaIds));
        } else {
            throw Args::invalid(QStringLiteral("type"),
                                QStringLiteral("v.union(\"url\", \"shareText\", \"image\", \"imageSet\")"));
        }
        // The id is made only once the checks have passed, so a rejected upload leaves nothing in
        // the store.
        const QString id = newId(QStringLiteral("r"));
        item.insert(QStringLiteral("id"), id);
        item.insert(QStringLiteral("createdAt"), nowMs());
        item.insert(QStringLiteral("updatedAt"), nowMs());
        store.put(kind::item, id, owner, item);
        // Marks the pictures as taken. The check above looks for this itemId, so the same picture
        // cannot be used for a second item later.
        for (const QString& mediaId : mediaIds) {
            auto media = *store.get(kind::media, mediaId);
            media.insert(QStringLiteral("itemId"), id);
            store.put(kind::media, mediaId, owner, media);
        }
        // This only starts a timer, so the record returned below still says "pending"; later
        // states reach the client as pushes.
        process(id);
        return QJsonObject{{QStringLiteral("status"), QStringLiteral("started")},
                           {QStringLiteral("remmetId"), id},
                           {QStringLiteral("jobId"), newId(QStringLiteral("j"))},
                           {QStringLiteral("item"), itemRecord(item)}};
    };
    addMutation(QStringLiteral("mutations/uploadRemmet:uploadRemmet"),
                [this, create](const ConvexValue& args, const Identity& identity) {
                    const QString owner = userOf(identity);
                    return value(create(Args(args).object("input"), owner));
                });
    addMutation(QStringLiteral("mutations/uploadRemmets:uploadRemmets"),
                [this, create](const ConvexValue& args, const Identity& identity) {
                    const QString owner = userOf(identity);
                    QJsonArray results;
                    // Results keep the order of the inputs, one for each: three inputs with a bad
                    // link in the middle give started, rejected, started.
                    for (const QJsonValue& input : Args(args).array("inputs")) {
                        if (!input.isObject()) {
                            throw Args::invalid(QStringLiteral("inputs"),
                                                QStringLiteral("v.array(v.object())"));
                        }
                        results.append(create(input.toObject(), owner));
                    }
                    return value(QJsonObject{{QStringLiteral("results"), results}});
                });
    // ---- reading items
    addQuery(QStringLiteral("v2/remmets/getRemmet:getVisibleRemmet"),
             [this](const ConvexValue& args, const Identity& identity) {
                 const QString owner = userOf(identity);
                 const auto item = ownItem(owner, Args(args).str("id"));
                 // An item that is missing, deleted or not the caller's gives null here, not an
                 // error.
                 return value(QJsonObject{{QStringLiteral("item"), item ? QJsonValue(detailRecord(*item))
                                                                        : QJsonValue(QJsonValue::Null)}});
             });
    addQuery(QStringLiteral("v2/remmets/getRemmetCards:getRemmetCards"),
             [this](const ConvexValue& args, const Identity& identity) {
                 const QString owner = userOf(identity);
                 QJsonArray cards;
                 for (const QString& id : Args(args).strings("ids")) {
                     // Ids without a visible item are skipped, so the answer can be shorter than
                     // the request and has to be matched by id, not by position.
                     if (const auto item = ownItem(owner, id)) {
                         cards.append(cardRecord(*item));
                     }
                 }
                 return value(QJsonObject{{QStringLiteral("items"), cards}});
             });
    // Newest first, only the page read.
    const auto livePage = [&store](const QString& owner, std::pair<int, int> page, const QStringList& kinds) {
        // The filter works on the stored kind, which processing sets, and not on the item's type
        // such as "url" or "image".
        return store.slice(
            kind::item, owner,
            DevStore::Slice{page.first, page.second, true, true, QLatin1StringView("kind"), kinds});
    };
    addQuery(QStringLiteral("v2/remmets/listRemmets:listRemmets"),
             [this, livePage](const ConvexValue& args, const Identity& identity) {
                 const QString owner = userOf(identity);
                 const auto page = Args(args).page();
                 // The page is used twice, to choose the slice and to work out the next cursor. At
                 // offset 20 with a size of 10, a slice of eleven gives ten cards and the cursor
                 // "30".
                 return value(
                     pageOf(livePage(owner, page, {}), page, [this](const QList<QJsonObject>& items) {
                         QJsonArray cards;
                         for (const QJsonObject& item : items) {
                             cards.append(cardRecord(item));
                         }
                         return cards;
                     }));
             });
    addQuery(QStringLiteral("queries/listRemmets:listRemmets"),
             [this, livePage](const ConvexValue& args, const Identity& identity) {
                 const QString owner = userOf(identity);
                 const Args a(args);
                 const auto page = a.page();
                 // Leaving out types gives an empty list, the same value the other listing passes
                 // to get items of whatever kind.
                 const QStringList types = a.has("types") ? a.strings("types") : QStringList();
                 return value(pageOf(livePage(owner, page, types), page,
                                     [this](const QList<QJsonObject>& items) { return itemRecords(items); }));
             });

    // ---- deleting
    addMutation(QStringLiteral("mutations/deleteRemmet:deleteRemmet"),
                [this](const ConvexValue& args, const Identity& identity) {
                    const QString owner = userOf(identity);
                    const QString id = Args(args).str("id");
                    // An item deleted earlier counts as not found here, while the bulk version
                    // reports it separately.
                    if (!ownItem(owner, id)) {
                        throw notFound();
                    }
                    removeItem(owner, id);
                    return ok();
                });
    addMutation(QStringLiteral("mutations/bulkDeleteRemmets:bulkDeleteRemmets"),
                [this, &store](const ConvexValue& args, const Identity& identity) {
                    const QString owner = userOf(identity);
                    QJsonArray deleted, already, missing;
                    for (const QString& id : Args(args).strings("ids")) {
                        const auto item = store.get(kind::item, id);
                        // The raw record is looked at first, so a missing or foreign id is sorted
                        // out here. When ownItem then still gives nothing, the deletion mark is
                        // the one reason left.
                        if (!item || item->value(QStringLiteral("owner")) != owner) {
                            missing.append(id);
                        } else if (!ownItem(owner, id)) {
                            already.append(id);
                        } else {
                            // Deletion takes effect within the loop: an id sent twice ends up once
                            // in deleted_ids and once in already_deleted_ids.
                            removeItem(owner, id);
                            deleted.append(id);
                        }
                    }
                    return value(QJsonObject{{QStringLiteral("deleted_ids"), deleted},
                                             {QStringLiteral("already_deleted_ids"), already},
                                             {QStringLiteral("not_found_or_forbidden_ids"), missing}});
                });
}

} // namespace vesk::devbackend
