// The backend functions the program calls, over the store. Arguments are checked strictly:
// a missing or mistyped argument fails the call with an ArgumentValidationError, a call
// without a signed-in user with the backend's 401 payload, and a record that is not the
// caller's reads as absent.

#include "tools/devbackend/lib/DevBackendParts.h"
#include "tools/devbackend/lib/DevProcessing.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

namespace vesk::devbackend {

using FunctionError = test::FakeDeployment::FunctionError;
using Identity = std::optional<QJsonObject>;

double nowMs() {
    return double(QDateTime::currentMSecsSinceEpoch());
}

QJsonObject errorPayload(int status, const QString& internalMessage, const QString& userMessage) {
    return QJsonObject{{QStringLiteral("statusCode"), status},
                       {QStringLiteral("internalMessage"), internalMessage},
                       {QStringLiteral("userDisplayMessage"), userMessage}};
}

QString mediaFilePath(const DevStore& store, const QString& mediaId) {
    return QDir(store.folder()).filePath(QStringLiteral("media/") + mediaId);
}

QString newId(const QString& prefix) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString id = prefix;
    for (int i = 0; i < 20; ++i) {
        id += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(36)]);
    }
    return id;
}

bool isOwnId(const QString& id) {
    return !id.isEmpty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](QChar c) {
        return c.isLetterOrNumber() && c.unicode() < 128;
    });
}

void ensureLocalUser(DevStore& store) {
    if (store.get(kind::user, localUserId)) {
        return;
    }
    store.put(kind::user, localUserId, localUserId,
              QJsonObject{{QStringLiteral("id"), localUserId},
                          {QStringLiteral("email"), QStringLiteral("you@vesk.example")},
                          {QStringLiteral("firstName"), QStringLiteral("Local")},
                          {QStringLiteral("lastName"), QStringLiteral("Developer")},
                          {QStringLiteral("createdAt"), nowMs()},
                          {QStringLiteral("autoEventReminders"), true},
                          {QStringLiteral("engagementPush"), true},
                          {QStringLiteral("preferSourceImage"), true}});
}

namespace {

QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

FunctionError failure(int status, const QString& internal, const QString& user) {
    const QJsonObject payload = errorPayload(status, internal, user);
    return FunctionError{QStringLiteral("Uncaught ConvexError: ") + compact(payload),
                         ConvexValue::fromJson(payload)};
}

FunctionError notFound() {
    return failure(404, QStringLiteral("Not found"), QStringLiteral("That item couldn't be found."));
}

// Strict reading of a function's arguments.
class Args {
public:
    explicit Args(const ConvexValue& value) {
        if (!value.is<ConvexValue::Object>()) {
            throw invalid(QString(), QStringLiteral("v.object()"));
        }
        m_object = value.toJson().toObject();
    }

    bool has(const char* key) const {
        const QJsonValue v = m_object.value(QLatin1StringView(key));
        return !v.isUndefined() && !v.isNull();
    }
    QString str(const char* key) const { return required(key, QJsonValue::String, "v.string()").toString(); }
    std::optional<QString> optStr(const char* key) const {
        return has(key) ? std::optional(str(key)) : std::nullopt;
    }
    bool boolean(const char* key) const { return required(key, QJsonValue::Bool, "v.boolean()").toBool(); }
    double number(const char* key) const {
        return required(key, QJsonValue::Double, "v.number()").toDouble();
    }
    QJsonObject object(const char* key) const {
        return required(key, QJsonValue::Object, "v.object()").toObject();
    }
    QStringList strings(const char* key) const {
        QStringList out;
        for (const QJsonValue& v : required(key, QJsonValue::Array, "v.array(v.string())").toArray()) {
            if (!v.isString()) {
                throw invalid(QLatin1StringView(key), QStringLiteral("v.array(v.string())"));
            }
            out.append(v.toString());
        }
        return out;
    }
    QJsonArray array(const char* key) const {
        return required(key, QJsonValue::Array, "v.array()").toArray();
    }
    // paginationOpts: {numItems, cursor?}
    std::pair<int, int> page() const {
        const QJsonObject opts = object("paginationOpts");
        const QJsonValue n = opts.value(QStringLiteral("numItems"));
        if (!n.isDouble() || n.toDouble() < 1) {
            throw invalid(QStringLiteral("paginationOpts.numItems"), QStringLiteral("v.number()"));
        }
        const QJsonValue cursor = opts.value(QStringLiteral("cursor"));
        int offset = 0;
        if (cursor.isString()) {
            bool ok = false;
            offset = cursor.toString().toInt(&ok);
            if (!ok || offset < 0) {
                throw invalid(QStringLiteral("paginationOpts.cursor"),
                              QStringLiteral("a cursor of this backend"));
            }
        }
        return {offset, int(std::min(n.toDouble(), 500.0))};
    }

    static FunctionError invalid(const QString& path, const QString& validator) {
        return FunctionError{
            QStringLiteral("ArgumentValidationError: Value does not match validator.\nPath: .%1\n"
                           "Validator: %2")
                .arg(path, validator),
            std::nullopt};
    }

private:
    QJsonValue required(const char* key, QJsonValue::Type type, const char* validator) const {
        const QJsonValue v = m_object.value(QLatin1StringView(key));
        if (v.type() != type) {
            throw invalid(QLatin1StringView(key), QLatin1StringView(validator));
        }
        return v;
    }

    QJsonObject m_object;
};

ConvexValue value(const QJsonObject& object) {
    return ConvexValue::fromJson(object);
}

ConvexValue ok() {
    return value(QJsonObject{{QStringLiteral("ok"), true}});
}

QJsonObject pageOf(const QJsonArray& all, std::pair<int, int> page) {
    QJsonArray items;
    for (int i = page.first; i < all.size() && i < page.first + page.second; ++i) {
        items.append(all[i]);
    }
    const bool done = page.first + page.second >= all.size();
    QJsonObject out{{QStringLiteral("items"), items}, {QStringLiteral("isDone"), done}};
    out.insert(QStringLiteral("continueCursor"),
               done ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::number(page.first + page.second)));
    return out;
}

// Whatever goes wrong inside a function fails that call, the way the hosted backend reports
// its own faults; a value the wire cannot carry is one of those.
test::FakeDeployment::Function guarded(test::FakeDeployment::Function f) {
    return [f = std::move(f)](const ConvexValue& args, const Identity& identity) -> ConvexValue {
        try {
            ConvexValue result = f(args, identity);
            (void)result.toWire();
            return result;
        } catch (const FunctionError&) {
            throw;
        } catch (const std::exception& e) {
            qWarning("devbackend: a function failed: %s", e.what());
        } catch (...) {
            qWarning("devbackend: a function failed");
        }
        throw FunctionError{QStringLiteral("Server Error"), std::nullopt};
    };
}

} // namespace

DevBackend::Functions::Functions(DevBackend& backend, DevStore& store, test::FakeDeployment& sync,
                                 const DevBackendOptions& options)
    : m_backend(backend), m_store(store), m_sync(sync), m_options(options) {
    registerAll();
}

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

QJsonArray DevBackend::Functions::memberships(const QJsonObject& item, bool wireV2) const {
    QJsonArray out;
    const QString owner = item.value(QStringLiteral("owner")).toString();
    for (const QJsonObject& member : m_store.all(kind::member, owner)) {
        if (member.value(QStringLiteral("itemId")) != item.value(QStringLiteral("id"))) {
            continue;
        }
        const auto list = m_store.get(kind::list, member.value(QStringLiteral("listId")).toString());
        if (!list) {
            continue;
        }
        const QJsonValue listType = list->value(QStringLiteral("listType"));
        const QJsonValue title = list->value(QStringLiteral("title"));
        const QJsonValue complete = member.value(QStringLiteral("isComplete"));
        if (wireV2) {
            out.append(QJsonObject{{QStringLiteral("id"), list->value(QStringLiteral("id"))},
                                   {QStringLiteral("listType"), listType},
                                   {QStringLiteral("title"), title},
                                   {QStringLiteral("generatedBy"), QStringLiteral("user")},
                                   {QStringLiteral("role"), QStringLiteral("owner")},
                                   {QStringLiteral("isComplete"), complete}});
        } else {
            out.append(QJsonObject{{QStringLiteral("id"), list->value(QStringLiteral("id"))},
                                   {QStringLiteral("list_type"), listType},
                                   {QStringLiteral("title"), title},
                                   {QStringLiteral("generated_by"), QStringLiteral("user")},
                                   {QStringLiteral("role"), QStringLiteral("owner")},
                                   {QStringLiteral("is_complete"), complete}});
        }
    }
    return out;
}

QJsonObject DevBackend::Functions::itemRecord(const QJsonObject& item) const {
    QJsonArray media;
    for (const QJsonValue& ref : mediaRefs(item)) {
        const QJsonObject r = ref.toObject();
        media.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("image")},
                                 {QStringLiteral("mediaId"), r.value(QStringLiteral("mediaId"))},
                                 {QStringLiteral("url"), r.value(QStringLiteral("url"))},
                                 {QStringLiteral("thumbnailUrl"), r.value(QStringLiteral("thumbnailUrl"))},
                                 {QStringLiteral("isSource"), true},
                                 {QStringLiteral("isPrimary"), media.isEmpty()}});
    }
    QJsonObject out{
        {QStringLiteral("id"), item.value(QStringLiteral("id"))},
        {QStringLiteral("content_type"), item.value(QStringLiteral("kind"))},
        {QStringLiteral("categories"), QJsonArray{item.value(QStringLiteral("kind"))}},
        {QStringLiteral("source_type"), item.value(QStringLiteral("sourceType"))},
        {QStringLiteral("media"), media},
        {QStringLiteral("processing_status"), item.value(QStringLiteral("status"))},
        {QStringLiteral("share_state"), QStringLiteral("private")},
        {QStringLiteral("lists"), memberships(item, false)},
        {QStringLiteral("created_at"), item.value(QStringLiteral("createdAt"))},
        {QStringLiteral("updated_at"), item.value(QStringLiteral("updatedAt"))},
    };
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
    const QJsonArray media = mediaRefs(item);
    if (!media.isEmpty()) {
        out.insert(QStringLiteral("media"), media.first());
    }
    return out;
}

QJsonObject DevBackend::Functions::detailRecord(const QJsonObject& item) const {
    QJsonObject out = cardRecord(item);
    out.remove(QStringLiteral("media"));
    out.insert(QStringLiteral("isOwnedByViewer"), true);
    out.insert(QStringLiteral("canUnlinkEntity"), false);
    QJsonObject source{{QStringLiteral("type"), item.value(QStringLiteral("sourceType"))},
                       {QStringLiteral("app"), item.value(QStringLiteral("sourceApp"))}};
    if (item.value(QStringLiteral("sourceUrl")).isString()) {
        source.insert(QStringLiteral("url"), item.value(QStringLiteral("sourceUrl")));
        source.insert(QStringLiteral("primaryUrl"), item.value(QStringLiteral("sourceUrl")));
    }
    if (item.value(QStringLiteral("contentProvider")).isString()) {
        source.insert(QStringLiteral("contentProvider"), item.value(QStringLiteral("contentProvider")));
    }
    out.insert(QStringLiteral("source"), source);
    out.insert(QStringLiteral("media"), mediaRefs(item));
    out.insert(QStringLiteral("structured"), QJsonObject{{QStringLiteral("content"), QJsonArray()},
                                                         {QStringLiteral("links"), QJsonArray()}});
    out.insert(QStringLiteral("locations"), QJsonArray());
    out.insert(QStringLiteral("relations"),
               QJsonObject{{QStringLiteral("children"), QJsonArray()}, {QStringLiteral("childCount"), 0}});
    out.insert(QStringLiteral("events"), QJsonArray());
    out.insert(QStringLiteral("sharing"),
               QJsonObject{{QStringLiteral("shareState"), QStringLiteral("private")}});
    out.insert(QStringLiteral("lists"), memberships(item, true));
    return out;
}

// pending -> processing -> completed, one step at a time, each pushed to every subscriber.
void DevBackend::Functions::process(const QString& itemId) {
    QPointer<DevBackend> backend(&m_backend);
    const int step = m_options.processingStepMs;
    QTimer::singleShot(step, &m_backend, [this, backend, itemId, step] {
        auto item = m_store.get(kind::item, itemId);
        if (!item || item->value(QStringLiteral("status")).toString() != u"pending") {
            return;
        }
        item->insert(QStringLiteral("status"), QStringLiteral("processing"));
        item->insert(QStringLiteral("updatedAt"), nowMs());
        m_store.put(kind::item, itemId, item->value(QStringLiteral("owner")).toString(), *item);
        m_sync.pushUpdates();
        QTimer::singleShot(step, &m_backend, [this, backend, itemId] {
            auto item = m_store.get(kind::item, itemId);
            if (!item || item->value(QStringLiteral("status")).toString() != u"processing") {
                return;
            }
            const QString type = item->value(QStringLiteral("type")).toString();
            ProcessingResult result;
            if (type == u"url") {
                result = processing::forLink(item->value(QStringLiteral("sourceUrl")).toString());
            } else if (type == u"shareText") {
                result = processing::forText(item->value(QStringLiteral("shareText")).toString());
            } else {
                const QString mediaId = item->value(QStringLiteral("mediaIds")).toArray().first().toString();
                const auto media = m_store.get(kind::media, mediaId);
                result = processing::forMedia(mediaFilePath(m_store, mediaId),
                                              media ? media->value(QStringLiteral("contentType")).toString()
                                                    : QString());
            }
            item->insert(QStringLiteral("status"), QStringLiteral("completed"));
            item->insert(QStringLiteral("kind"), result.kind);
            item->insert(QStringLiteral("title"), result.title);
            item->insert(QStringLiteral("summary"), result.summary);
            if (result.contentProvider) {
                item->insert(QStringLiteral("contentProvider"), *result.contentProvider);
            }
            item->insert(QStringLiteral("updatedAt"), nowMs());
            m_store.put(kind::item, itemId, item->value(QStringLiteral("owner")).toString(), *item);
            m_sync.pushUpdates();
            if (backend) {
                Q_EMIT backend->itemProcessed(itemId);
            }
        });
    });
}

void DevBackend::Functions::registerAll() {
    DevStore& store = m_store;
    test::FakeDeployment& sync = m_sync;
    const auto addQuery = [&sync](const QString& path, test::FakeDeployment::Function f) {
        sync.addQuery(path, guarded(std::move(f)));
    };
    const auto addMutation = [&sync](const QString& path, test::FakeDeployment::Function f) {
        sync.addMutation(path, guarded(std::move(f)));
    };
    const auto addAction = [&sync](const QString& path, test::FakeDeployment::Function f) {
        sync.addAction(path, guarded(std::move(f)));
    };
    // The signed-in user's id; a call without one fails as the hosted backend's does.
    const auto userOf = [&store](const Identity& identity) {
        const QString sub = identity ? identity->value(QStringLiteral("sub")).toString() : QString();
        if (sub.isEmpty() || !store.get(kind::user, sub)) {
            throw failure(401, QStringLiteral("Unauthenticated"), QStringLiteral("Please sign in again."));
        }
        return sub;
    };
    // The caller's own live item, or nothing.
    const auto ownItem = [&store](const QString& owner, const QString& id) -> std::optional<QJsonObject> {
        auto item = store.get(kind::item, id);
        if (!item || item->value(QStringLiteral("owner")) != owner ||
            item->contains(QStringLiteral("deletedAt"))) {
            return std::nullopt;
        }
        return item;
    };
    const auto liveItems = [&store](const QString& owner) {
        QList<QJsonObject> items;
        for (const QJsonObject& item : store.all(kind::item, owner)) {
            if (!item.contains(QStringLiteral("deletedAt"))) {
                items.prepend(item); // newest first
            }
        }
        return items;
    };
    const auto ownList = [&store](const QString& owner, const QString& id) -> std::optional<QJsonObject> {
        auto list = store.get(kind::list, id);
        if (!list || list->value(QStringLiteral("owner")) != owner) {
            return std::nullopt;
        }
        return list;
    };
    const auto removeItem = [&store](const QString& owner, const QString& id) {
        auto item = store.get(kind::item, id);
        item->insert(QStringLiteral("deletedAt"), nowMs());
        item->insert(QStringLiteral("updatedAt"), nowMs());
        store.put(kind::item, id, owner, *item);
        for (const QJsonObject& member : store.all(kind::member, owner)) {
            if (member.value(QStringLiteral("itemId")) == id) {
                store.remove(kind::member, member.value(QStringLiteral("id")).toString());
            }
        }
    };

    // ---- account and settings
    addQuery(QStringLiteral("queries/getMe:getMe"), [&store, userOf](const ConvexValue&,
                                                                     const Identity& identity) {
        const auto user = *store.get(kind::user, userOf(identity));
        return value(QJsonObject{
            {QStringLiteral("id"), user.value(QStringLiteral("id"))},
            {QStringLiteral("created_at"), user.value(QStringLiteral("createdAt"))},
            {QStringLiteral("email"), user.value(QStringLiteral("email"))},
            {QStringLiteral("first_name"), user.value(QStringLiteral("firstName"))},
            {QStringLiteral("last_name"), user.value(QStringLiteral("lastName"))},
            {QStringLiteral("isAdmin"), false},
            {QStringLiteral("auto_event_reminders_enabled"),
             user.value(QStringLiteral("autoEventReminders"))},
            {QStringLiteral("engagement_push_enabled"), user.value(QStringLiteral("engagementPush"))},
            {QStringLiteral("preferSourceImage"), user.value(QStringLiteral("preferSourceImage"))}});
    });
    addQuery(QStringLiteral("queries/getUserProfile:getUserProfile"),
             [userOf, liveItems](const ConvexValue&, const Identity& identity) {
                 QJsonObject byKind;
                 QJsonObject byProvider;
                 const QList<QJsonObject> items = liveItems(userOf(identity));
                 for (const QJsonObject& item : items) {
                     const QString k = item.value(QStringLiteral("kind")).toString();
                     byKind.insert(k, byKind.value(k).toDouble() + 1);
                     const QString p = item.value(QStringLiteral("contentProvider")).toString();
                     if (!p.isEmpty()) {
                         byProvider.insert(p, byProvider.value(p).toDouble() + 1);
                     }
                 }
                 return value(QJsonObject{{QStringLiteral("remmet_count"), double(items.size())},
                                          {QStringLiteral("public_remmet_count"), 0},
                                          {QStringLiteral("remmet_count_by_kind"), byKind},
                                          {QStringLiteral("remmet_count_by_provider"), byProvider}});
             });
    // The getting-started checklist, worked out from what the user has: the steps the client
    // supports, in its order; the first one not done is the current one.
    addQuery(QStringLiteral("queries/getHomeProgressionState:getHomeProgressionState"),
             [&store, userOf, liveItems](const ConvexValue& args, const Identity& identity) {
                 const QString owner = userOf(identity);
                 const QStringList supported = Args(args).strings("supported_home_progression_steps");
                 const qsizetype items = liveItems(owner).size();
                 const qsizetype lists = store.all(kind::list, owner).size();
                 const auto done = [&](const QString& step) {
                     if (step == u"first_vesk" || step == u"share_to_vesk")
                         return items >= 1;
                     if (step == u"save_five_vesks")
                         return items >= 5;
                     if (step == u"create_first_list")
                         return lists >= 1;
                     return false;
                 };
                 QJsonArray steps;
                 std::optional<QString> active;
                 for (const QString& step : supported) {
                     if (step != u"first_vesk" && step != u"share_to_vesk" && step != u"save_five_vesks" &&
                         step != u"create_first_list")
                         continue;
                     QJsonObject entry{{QStringLiteral("step"), step}};
                     if (done(step)) {
                         entry.insert(QStringLiteral("status"), QStringLiteral("complete"));
                     } else if (!active) {
                         entry.insert(QStringLiteral("status"), QStringLiteral("current"));
                         active = step;
                     } else {
                         entry.insert(QStringLiteral("status"), QStringLiteral("upcoming"));
                     }
                     if (step == u"save_five_vesks")
                         entry.insert(QStringLiteral("counter_label"),
                                      QStringLiteral("%1 of 5").arg(std::min<qsizetype>(items, 5)));
                     steps.append(entry);
                 }
                 QJsonObject state{{QStringLiteral("is_hidden"), false},
                                   {QStringLiteral("is_complete"), !active.has_value()},
                                   {QStringLiteral("total_vesk_count"), double(items)},
                                   {QStringLiteral("has_external_save"), items >= 1},
                                   {QStringLiteral("steps"), steps}};
                 if (active)
                     state.insert(QStringLiteral("active_step"), *active);
                 return value(state);
             });
    // What the user said they save screenshots of, kept on the user.
    const auto intentsOf = [](const QJsonObject& user) -> ConvexValue {
        const QJsonValue intents = user.value(QStringLiteral("screenshotIntents"));
        return intents.isObject() ? value(intents.toObject()) : ConvexValue();
    };
    addQuery(QStringLiteral("queries/getOnboardingScreenshotIntents:getOnboardingScreenshotIntents"),
             [&store, userOf, intentsOf](const ConvexValue&, const Identity& identity) {
                 return intentsOf(*store.get(kind::user, userOf(identity)));
             });
    addMutation(
        QStringLiteral("mutations/saveOnboardingScreenshotIntents:saveOnboardingScreenshotIntents"),
        [&store, userOf, intentsOf](const ConvexValue& args, const Identity& identity) {
            const Args a(args);
            const QStringList keys = a.strings("screenshotIntentKeys");
            const QStringList kinds = a.strings("screenshotContentKinds");
            const QString id = userOf(identity);
            auto user = *store.get(kind::user, id);
            const QJsonObject before = user.value(QStringLiteral("screenshotIntents")).toObject();
            const double now = nowMs();
            user.insert(
                QStringLiteral("screenshotIntents"),
                QJsonObject{{QStringLiteral("screenshot_intent_keys"), QJsonArray::fromStringList(keys)},
                            {QStringLiteral("screenshot_content_kinds"), QJsonArray::fromStringList(kinds)},
                            {QStringLiteral("selected_at"),
                             before.value(QStringLiteral("selected_at")).toDouble(now)},
                            {QStringLiteral("updated_at"), now}});
            store.put(kind::user, id, id, user);
            return intentsOf(user);
        });
    const auto setting = [addMutation, &store, userOf](const QString& path, const QString& field) {
        addMutation(path, [&store, userOf, field](const ConvexValue& args, const Identity& identity) {
            const bool enabled = Args(args).boolean("enabled");
            const QString id = userOf(identity);
            auto user = *store.get(kind::user, id);
            user.insert(field, enabled);
            store.put(kind::user, id, id, user);
            return ok();
        });
    };
    setting(QStringLiteral("mutations/updateAutoEventRemindersSetting:updateAutoEventRemindersSetting"),
            QStringLiteral("autoEventReminders"));
    setting(QStringLiteral("mutations/updateEngagementPushSetting:updateEngagementPushSetting"),
            QStringLiteral("engagementPush"));
    setting(QStringLiteral("mutations/updateSourceImagePreference:updateSourceImagePreference"),
            QStringLiteral("preferSourceImage"));
    addMutation(QStringLiteral("mutations/registerDeviceToken:registerDeviceToken"),
                [&store, userOf](const ConvexValue& args, const Identity& identity) {
                    const Args a(args);
                    const QString token = a.str("token");
                    QJsonObject record{{QStringLiteral("environment"), a.str("environment")},
                                       {QStringLiteral("hasActionButton"), a.boolean("hasActionButton")},
                                       {QStringLiteral("timezone"), a.str("timezone")},
                                       {QStringLiteral("updatedAt"), nowMs()}};
                    if (const auto platform = a.optStr("platform")) {
                        record.insert(QStringLiteral("platform"), *platform);
                    }
                    if (a.has("pushCatalogVersion")) {
                        record.insert(QStringLiteral("pushCatalogVersion"), a.number("pushCatalogVersion"));
                    }
                    // Kept under its hash: the token itself is a secret of the device.
                    store.put(kind::pushToken, DevTokens::hashOf(token), userOf(identity), record);
                    return ok();
                });
    addMutation(QStringLiteral("mutations/deleteAccount:deleteAccount"),
                [&store, userOf](const ConvexValue& args, const Identity& identity) {
                    const QString confirmation = Args(args).str("confirmationText");
                    if (confirmation.trimmed().compare(QStringLiteral("DELETE"), Qt::CaseInsensitive) != 0) {
                        throw failure(400, QStringLiteral("Confirmation text mismatch"),
                                      QStringLiteral("Type DELETE to confirm."));
                    }
                    const QString id = userOf(identity);
                    for (const QJsonObject& media : store.all(kind::media, id)) {
                        QFile::remove(mediaFilePath(store, media.value(QStringLiteral("id")).toString()));
                    }
                    store.removeOwnedBy(id);
                    return ok();
                });

    // ---- creating items
    const auto create = [this, &store](const QJsonObject& input, const QString& owner) -> QJsonObject {
        const ConvexValue inputValue = value(input);
        const Args a(inputValue);
        const QString type = a.str("type");
        const QString sourceType = a.str("sourceType");
        QJsonObject item{{QStringLiteral("owner"), owner},
                         {QStringLiteral("type"), type},
                         {QStringLiteral("sourceType"), sourceType},
                         {QStringLiteral("status"), QStringLiteral("pending")},
                         {QStringLiteral("kind"), QStringLiteral("other")},
                         {QStringLiteral("mediaIds"), QJsonArray()}};
        if (a.has("shareInfo")) {
            const QJsonObject info = a.object("shareInfo");
            if (info.value(QStringLiteral("sourceApp")).isString()) {
                item.insert(QStringLiteral("sourceApp"), info.value(QStringLiteral("sourceApp")));
            }
        }
        QStringList mediaIds;
        if (type == u"url") {
            const QString url = a.str("sourceUrl");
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
            mediaIds = type == u"image" ? QStringList{a.str("mediaId")} : a.strings("mediaIds");
            if (mediaIds.isEmpty()) {
                throw Args::invalid(QStringLiteral("mediaIds"), QStringLiteral("a non-empty array"));
            }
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
            if (const auto url = a.optStr("sourceUrl")) {
                item.insert(QStringLiteral("sourceUrl"), *url);
            }
            item.insert(QStringLiteral("mediaIds"), QJsonArray::fromStringList(mediaIds));
        } else {
            throw Args::invalid(QStringLiteral("type"),
                                QStringLiteral("v.union(\"url\", \"shareText\", \"image\", \"imageSet\")"));
        }
        const QString id = newId(QStringLiteral("r"));
        item.insert(QStringLiteral("id"), id);
        item.insert(QStringLiteral("createdAt"), nowMs());
        item.insert(QStringLiteral("updatedAt"), nowMs());
        store.put(kind::item, id, owner, item);
        for (const QString& mediaId : mediaIds) {
            auto media = *store.get(kind::media, mediaId);
            media.insert(QStringLiteral("itemId"), id);
            store.put(kind::media, mediaId, owner, media);
        }
        process(id);
        return QJsonObject{{QStringLiteral("status"), QStringLiteral("started")},
                           {QStringLiteral("remmetId"), id},
                           {QStringLiteral("jobId"), newId(QStringLiteral("j"))},
                           {QStringLiteral("item"), itemRecord(item)}};
    };
    addMutation(QStringLiteral("mutations/uploadRemmet:uploadRemmet"),
                [create, userOf](const ConvexValue& args, const Identity& identity) {
                    const QString owner = userOf(identity);
                    return value(create(Args(args).object("input"), owner));
                });
    addMutation(QStringLiteral("mutations/uploadRemmets:uploadRemmets"),
                [create, userOf](const ConvexValue& args, const Identity& identity) {
                    const QString owner = userOf(identity);
                    QJsonArray results;
                    for (const QJsonValue& input : Args(args).array("inputs")) {
                        if (!input.isObject()) {
                            throw Args::invalid(QStringLiteral("inputs"),
                                                QStringLiteral("v.array(v.object())"));
                        }
                        results.append(create(input.toObject(), owner));
                    }
                    return value(QJsonObject{{QStringLiteral("results"), results}});
                });

    // ---- media in object storage
    addAction(QStringLiteral("action/media/createR2UploadIntent:createR2UploadIntent"),
              [this, &store, userOf](const ConvexValue& args, const Identity& identity) {
                  const QString owner = userOf(identity);
                  const Args a(args);
                  const QString contentType = a.str("contentType");
                  const double size = a.number("sizeBytes");
                  if (size < 0 || size != std::floor(size)) {
                      throw Args::invalid(QStringLiteral("sizeBytes"), QStringLiteral("a whole number"));
                  }
                  if (size > double(m_options.maxUploadBytes)) {
                      throw failure(413, QStringLiteral("Upload too large"),
                                    QStringLiteral("That file is too large to save."));
                  }
                  const QString id = newId(QStringLiteral("m"));
                  const QString secret = DevTokens::randomToken(24);
                  store.put(kind::media, id, owner,
                            QJsonObject{{QStringLiteral("id"), id},
                                        {QStringLiteral("owner"), owner},
                                        {QStringLiteral("contentType"), contentType},
                                        {QStringLiteral("sizeBytes"), size},
                                        {QStringLiteral("uploadHash"), DevTokens::hashOf(secret)},
                                        {QStringLiteral("uploaded"), false},
                                        {QStringLiteral("completed"), false},
                                        {QStringLiteral("createdAt"), nowMs()}});
                  return value(QJsonObject{
                      {QStringLiteral("mediaId"), id},
                      {QStringLiteral("uploadUrl"), QString(m_backend.url() + QStringLiteral("/uploads/") +
                                                            id + QStringLiteral("?token=") + secret)},
                      {QStringLiteral("method"), QStringLiteral("PUT")},
                      {QStringLiteral("headers"),
                       QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Content-Type")},
                                              {QStringLiteral("value"), contentType}}}}});
              });
    const auto ownMedia = [&store](const QString& owner, const QString& id) {
        auto media = store.get(kind::media, id);
        if (!media || media->value(QStringLiteral("owner")) != owner) {
            throw failure(404, QStringLiteral("Media not found"),
                          QStringLiteral("That upload couldn't be found."));
        }
        return *media;
    };
    addAction(QStringLiteral("action/media/completeR2Upload:completeR2Upload"),
              [&store, userOf, ownMedia](const ConvexValue& args, const Identity& identity) {
                  const QString owner = userOf(identity);
                  const QString id = Args(args).str("mediaId");
                  auto media = ownMedia(owner, id);
                  if (!media.value(QStringLiteral("uploaded")).toBool()) {
                      throw failure(409, QStringLiteral("Upload not received"),
                                    QStringLiteral("The upload didn't finish. Try again."));
                  }
                  media.insert(QStringLiteral("completed"), true);
                  store.put(kind::media, id, owner, media);
                  return ok();
              });
    addAction(QStringLiteral("action/media/deleteUnattachedR2Media:deleteUnattachedR2Media"),
              [&store, userOf, ownMedia](const ConvexValue& args, const Identity& identity) {
                  const QString owner = userOf(identity);
                  const QString id = Args(args).str("mediaId");
                  const auto media = ownMedia(owner, id);
                  if (media.value(QStringLiteral("itemId")).isString()) {
                      return value(QJsonObject{{QStringLiteral("ok"), false}});
                  }
                  QFile::remove(mediaFilePath(store, id));
                  store.remove(kind::media, id);
                  return ok();
              });

    // ---- reading items
    addQuery(QStringLiteral("v2/remmets/getRemmet:getVisibleRemmet"),
             [this, userOf, ownItem](const ConvexValue& args, const Identity& identity) {
                 const QString owner = userOf(identity);
                 const auto item = ownItem(owner, Args(args).str("id"));
                 return value(QJsonObject{{QStringLiteral("item"), item ? QJsonValue(detailRecord(*item))
                                                                        : QJsonValue(QJsonValue::Null)}});
             });
    addQuery(QStringLiteral("v2/remmets/getRemmetCards:getRemmetCards"),
             [this, userOf, ownItem](const ConvexValue& args, const Identity& identity) {
                 const QString owner = userOf(identity);
                 QJsonArray cards;
                 for (const QString& id : Args(args).strings("ids")) {
                     if (const auto item = ownItem(owner, id)) {
                         cards.append(cardRecord(*item));
                     }
                 }
                 return value(QJsonObject{{QStringLiteral("items"), cards}});
             });
    addQuery(QStringLiteral("v2/remmets/listRemmets:listRemmets"),
             [this, userOf, liveItems](const ConvexValue& args, const Identity& identity) {
                 const QString owner = userOf(identity);
                 const auto page = Args(args).page();
                 QJsonArray all;
                 for (const QJsonObject& item : liveItems(owner)) {
                     all.append(cardRecord(item));
                 }
                 return value(pageOf(all, page));
             });
    addQuery(QStringLiteral("queries/listRemmets:listRemmets"),
             [this, userOf, liveItems](const ConvexValue& args, const Identity& identity) {
                 const QString owner = userOf(identity);
                 const Args a(args);
                 const auto page = a.page();
                 const QStringList types = a.has("types") ? a.strings("types") : QStringList();
                 QJsonArray all;
                 for (const QJsonObject& item : liveItems(owner)) {
                     if (types.isEmpty() || types.contains(item.value(QStringLiteral("kind")).toString())) {
                         all.append(itemRecord(item));
                     }
                 }
                 return value(pageOf(all, page));
             });

    // ---- deleting
    addMutation(QStringLiteral("mutations/deleteRemmet:deleteRemmet"),
                [userOf, ownItem, removeItem](const ConvexValue& args, const Identity& identity) {
                    const QString owner = userOf(identity);
                    const QString id = Args(args).str("id");
                    if (!ownItem(owner, id)) {
                        throw notFound();
                    }
                    removeItem(owner, id);
                    return ok();
                });
    addMutation(QStringLiteral("mutations/bulkDeleteRemmets:bulkDeleteRemmets"),
                [&store, userOf, ownItem, removeItem](const ConvexValue& args, const Identity& identity) {
                    const QString owner = userOf(identity);
                    QJsonArray deleted, already, missing;
                    for (const QString& id : Args(args).strings("ids")) {
                        const auto item = store.get(kind::item, id);
                        if (!item || item->value(QStringLiteral("owner")) != owner) {
                            missing.append(id);
                        } else if (!ownItem(owner, id)) {
                            already.append(id);
                        } else {
                            removeItem(owner, id);
                            deleted.append(id);
                        }
                    }
                    return value(QJsonObject{{QStringLiteral("deleted_ids"), deleted},
                                             {QStringLiteral("already_deleted_ids"), already},
                                             {QStringLiteral("not_found_or_forbidden_ids"), missing}});
                });

    // ---- lists and membership
    const auto listSummary = [&store](const QJsonObject& list) {
        qint64 count = 0;
        for (const QJsonObject& member :
             store.all(kind::member, list.value(QStringLiteral("owner")).toString())) {
            count += member.value(QStringLiteral("listId")) == list.value(QStringLiteral("id")) ? 1 : 0;
        }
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
        for (const auto& [from, to] :
             {std::pair{"description", "description_markdown"}, std::pair{"startDateIso", "start_date_iso"},
              std::pair{"endDateIso", "end_date_iso"}}) {
            if (list.value(QLatin1StringView(from)).isString()) {
                out.insert(QLatin1StringView(to), list.value(QLatin1StringView(from)));
            }
        }
        return out;
    };
    addQuery(QStringLiteral("queries/listMyLists:listMyLists"),
             [&store, userOf, listSummary](const ConvexValue& args, const Identity& identity) {
                 const QString owner = userOf(identity);
                 const Args a(args);
                 const auto page = a.page();
                 QJsonArray all;
                 for (const QJsonObject& list : store.all(kind::list, owner)) {
                     all.append(listSummary(list));
                 }
                 return value(pageOf(all, page));
             });
    addMutation(QStringLiteral("mutations/createList:createList"),
                [&store, userOf](const ConvexValue& args, const Identity& identity) {
                    const QString owner = userOf(identity);
                    const Args a(args);
                    const QString title = a.str("title").trimmed();
                    const QString listType = a.str("listType");
                    if (listType != u"STANDARD" && listType != u"TODO") {
                        throw Args::invalid(QStringLiteral("listType"),
                                            QStringLiteral("v.union(\"STANDARD\", \"TODO\")"));
                    }
                    if (title.isEmpty()) {
                        throw failure(400, QStringLiteral("Empty title"),
                                      QStringLiteral("Give the list a name."));
                    }
                    const QString id = newId(QStringLiteral("l"));
                    QJsonObject list{{QStringLiteral("id"), id},
                                     {QStringLiteral("owner"), owner},
                                     {QStringLiteral("title"), title},
                                     {QStringLiteral("listType"), listType},
                                     {QStringLiteral("createdAt"), nowMs()},
                                     {QStringLiteral("updatedAt"), nowMs()}};
                    for (const auto& [arg, field] :
                         {std::pair{"descriptionMarkdown", "description"},
                          std::pair{"startDateIso", "startDateIso"}, std::pair{"endDateIso", "endDateIso"}}) {
                        if (const auto text = a.optStr(arg)) {
                            list.insert(QLatin1StringView(field), *text);
                        }
                    }
                    store.put(kind::list, id, owner, list);
                    return value(QJsonObject{{QStringLiteral("list_id"), id}});
                });
    addMutation(
        QStringLiteral("mutations/deleteList:deleteList"),
        [&store, userOf, ownList, removeItem, ownItem](const ConvexValue& args, const Identity& identity) {
            const QString owner = userOf(identity);
            const Args a(args);
            const QString id = a.str("listId");
            const bool deleteItems = a.boolean("deleteRemmets");
            if (!ownList(owner, id)) {
                throw failure(404, QStringLiteral("List not found"),
                              QStringLiteral("That list couldn't be found."));
            }
            QJsonArray deletedItems;
            for (const QJsonObject& member : store.all(kind::member, owner)) {
                if (member.value(QStringLiteral("listId")) != id) {
                    continue;
                }
                const QString itemId = member.value(QStringLiteral("itemId")).toString();
                store.remove(kind::member, member.value(QStringLiteral("id")).toString());
                if (deleteItems && ownItem(owner, itemId)) {
                    removeItem(owner, itemId);
                    deletedItems.append(itemId);
                }
            }
            store.remove(kind::list, id);
            return value(QJsonObject{{QStringLiteral("deleted_list_id"), id},
                                     {QStringLiteral("deleted_remmet_ids"), deletedItems}});
        });
    const auto addMember = [&store](const QString& owner, const QString& listId, const QString& itemId) {
        const QString id = listId + itemId;
        if (store.get(kind::member, id)) {
            return false;
        }
        store.put(kind::member, id, owner,
                  QJsonObject{{QStringLiteral("id"), id},
                              {QStringLiteral("listId"), listId},
                              {QStringLiteral("itemId"), itemId},
                              {QStringLiteral("addedAt"), nowMs() / 1000.0},
                              {QStringLiteral("isComplete"), false}});
        return true;
    };
    addMutation(QStringLiteral("mutations/addRemmetsToList:addRemmetsToList"),
                [userOf, ownList, ownItem, addMember](const ConvexValue& args, const Identity& identity) {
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
                        for (const QString& itemId : itemIds) {
                            (ownItem(owner, itemId) && addMember(owner, listId, itemId) ? added : skipped)
                                .append(itemId);
                        }
                        results.append(QJsonObject{{QStringLiteral("list_id"), listId},
                                                   {QStringLiteral("added_remmet_ids"), added},
                                                   {QStringLiteral("skipped_remmet_ids"), skipped}});
                    }
                    return value(QJsonObject{{QStringLiteral("list_results"), results}});
                });
    addMutation(QStringLiteral("mutations/removeRemmetFromList:removeRemmetFromList"),
                [&store, userOf, ownList](const ConvexValue& args, const Identity& identity) {
                    const QString owner = userOf(identity);
                    const Args a(args);
                    const QString listId = a.str("listId");
                    const QString itemId = a.str("remmetId");
                    if (ownList(owner, listId)) {
                        store.remove(kind::member, listId + itemId);
                    }
                    return ConvexValue();
                });
    addMutation(
        QStringLiteral("mutations/editRemmetsInLists:editRemmetsInLists"),
        [&store, userOf, ownList, ownItem, addMember](const ConvexValue& args, const Identity& identity) {
            const QString owner = userOf(identity);
            QJsonArray results;
            for (const QJsonValue& edit : Args(args).array("edits")) {
                if (!edit.isObject()) {
                    throw Args::invalid(QStringLiteral("edits"), QStringLiteral("v.array(v.object())"));
                }
                const ConvexValue editValue = value(edit.toObject());
                const Args e(editValue);
                const QString action = e.str("action");
                const QString listId = e.str("listId");
                const QString itemId = e.str("remmetId");
                if (action != u"add" && action != u"remove") {
                    throw Args::invalid(QStringLiteral("edits.action"),
                                        QStringLiteral("v.union(\"add\", \"remove\")"));
                }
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
    addQuery(QStringLiteral("queries/listRemmetsInList:listRemmetsInList"),
             [this, &store, userOf, ownList, ownItem](const ConvexValue& args, const Identity& identity) {
                 const QString owner = userOf(identity);
                 const Args a(args);
                 const auto page = a.page();
                 const QString listId = a.str("listId");
                 const QString sort = a.str("addedAtSort");
                 // Two flags, not an optional<bool>: GCC 12 at -O2 takes the optional's flag
                 // for uninitialised.
                 const bool filtered = a.has("isComplete");
                 const bool complete = filtered && a.boolean("isComplete");
                 if (!ownList(owner, listId)) {
                     throw failure(404, QStringLiteral("List not found"),
                                   QStringLiteral("That list couldn't be found."));
                 }
                 QJsonArray all;
                 for (const QJsonObject& member : store.all(kind::member, owner)) {
                     if (member.value(QStringLiteral("listId")) != listId ||
                         (filtered && member.value(QStringLiteral("isComplete")).toBool() != complete)) {
                         continue;
                     }
                     const auto item = ownItem(owner, member.value(QStringLiteral("itemId")).toString());
                     if (!item) {
                         continue;
                     }
                     const QJsonObject row{
                         {QStringLiteral("remmet"), itemRecord(*item)},
                         {QStringLiteral("is_complete"), member.value(QStringLiteral("isComplete"))},
                         {QStringLiteral("added_at"), member.value(QStringLiteral("addedAt"))}};
                     if (sort == u"desc") {
                         all.prepend(row);
                     } else {
                         all.append(row);
                     }
                 }
                 return value(pageOf(all, page));
             });

    // ---- the upcoming-event timeline: this backend finds no events, so both are empty
    addQuery(QStringLiteral("queries/listUpcomingEventTimeline:listUpcomingEventTimeline"),
             [userOf](const ConvexValue& args, const Identity& identity) {
                 userOf(identity);
                 return value(pageOf(QJsonArray(), Args(args).page()));
             });
    addQuery(QStringLiteral("queries/listUpcomingRemmets:listUpcomingRemmets"),
             [userOf](const ConvexValue& args, const Identity& identity) {
                 userOf(identity);
                 return value(pageOf(QJsonArray(), Args(args).page()));
             });
    addQuery(QStringLiteral("queries/countUpcomingRemmets:countUpcomingRemmets"),
             [userOf](const ConvexValue& args, const Identity& identity) {
                 userOf(identity);
                 const Args a(args);
                 if (a.has("daysAhead")) {
                     a.number("daysAhead");
                 }
                 return value(QJsonObject{{QStringLiteral("count"), 0}});
             });

    // ---- share links (the public-share route serves them)
    addMutation(QStringLiteral("mutations/createShareLink:createShareLink"),
                [this, &store, userOf, ownItem](const ConvexValue& args, const Identity& identity) {
                    const QString owner = userOf(identity);
                    const QString itemId = Args(args).str("remmetId");
                    if (!ownItem(owner, itemId)) {
                        throw notFound();
                    }
                    const QString token = newId(QStringLiteral("s"));
                    store.put(kind::share, token, owner,
                              QJsonObject{{QStringLiteral("token"), token},
                                          {QStringLiteral("itemId"), itemId},
                                          {QStringLiteral("createdAt"), nowMs()}});
                    return value(QJsonObject{
                        {QStringLiteral("token"), token},
                        {QStringLiteral("url"), QString(m_backend.url() + QStringLiteral("/s/") + token)}});
                });
    addMutation(QStringLiteral("mutations/unshareRemmet:unshareRemmet"),
                [&store, userOf](const ConvexValue& args, const Identity& identity) {
                    const QString owner = userOf(identity);
                    const QString itemId = Args(args).str("remmetId");
                    for (const QJsonObject& share : store.all(kind::share, owner)) {
                        if (share.value(QStringLiteral("itemId")) == itemId) {
                            store.remove(kind::share, share.value(QStringLiteral("token")).toString());
                        }
                    }
                    return ConvexValue();
                });
}

} // namespace vesk::devbackend
