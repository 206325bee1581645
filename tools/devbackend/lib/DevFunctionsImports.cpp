// Importing a shared map list. Nothing leaves the machine: a link stands for one of a few
// made-up lists of places, picked by the link itself, so the same link always gives the same
// places. The job moves one step at a time (queued, processing one place after another,
// completed), each step pushed to whoever follows the job.

#include "tools/devbackend/lib/DevBackendParts.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace vesk::devbackend {

namespace {

// Turns a map list link into a fixed choice of sample places and imports them as items through a
// timed job. startImport checks the arguments and stores a queued job, runImportStep moves it on
// one timer tick at a time, and getImportJob reports it. The job record carries all the progress:
// the places are worked out again from the link in each step, and completedItems says which comes
// next. That is what lets registerImports resume a job after a restart. Writes of one step share a
// transaction, and subscribers are told only after it is committed.
struct StandInPlace {
    const char* name;
    const char* address;
};

// Order and length matter: standInFor picks by index modulo the length, so an edit here changes
// which places a known link gives, including those of a job that is half done.
constexpr StandInPlace standInPlaces[] = {
    {"Harbour Lane Coffee", "12 Harbour Lane"},  {"The Reading Room", "3 Market Square"},
    {"Fig & Olive Bakery", "48 Orchard Street"}, {"Riverside Gallery", "1 Quay Walk"},
    {"Noodle Corner", "77 Station Road"},        {"Hilltop Viewpoint", "Summit Path"},
    {"Old Town Market", "Church Street"},        {"Lantern Tea House", "9 Willow Row"},
};

constexpr const char* standInTitles[] = {"Weekend favourites", "Coffee worth the walk", "Rainy-day places",
                                         "Places to take visitors"};

// The places hold pointers to string literals, which live as long as the program, so copying a
// list copies no text.
struct StandInList {
    QString title;
    QList<StandInPlace> places;
};

// Three bytes of the link's hash decide the list: title, length and starting place. Bytes 6, 9 and
// 6 give title 6 % 4 = 2, "Rainy-day places", and 3 + 9 % 4 = 4 places from index 6, wrapping
// round: Old Town Market, Lantern Tea House, Harbour Lane Coffee, The Reading Room.
StandInList standInFor(const QString& link) {
    const QByteArray digest = QCryptographicHash::hash(link.toUtf8(), QCryptographicHash::Sha256);
    // The cast to an unsigned byte matters: char can be signed, and a negative value would give a
    // negative index after the modulo.
    const auto byte = [&digest](int i) { return quint8(digest.at(i)); };
    constexpr int placeCount = int(std::size(standInPlaces));
    StandInList list{QString::fromUtf8(standInTitles[byte(0) % std::size(standInTitles)]), {}};
    // Gives 3 to 6 places. This stays below the 8 in the table, so the run of consecutive entries
    // never repeats a place within one list.
    const int count = 3 + byte(1) % 4;
    for (int i = 0; i < count; ++i) {
        list.places.append(standInPlaces[(byte(2) + i) % placeCount]);
    }
    return list;
}

// A shared list's link as the map service gives it out: its short links, or a maps page.
bool isMapListLink(const QString& text) {
    // Strict mode turns down a malformed address where the default mode would try to repair it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http")) {
        return false;
    }
    const QString host = url.host().toLower();
    const QString path = url.path();
    // A short link needs something after the slash; the bare host names no list.
    if (host == u"maps.app.goo.gl") {
        return path.size() > 1;
    }
    if (host == u"goo.gl") {
        return path.startsWith(QStringLiteral("/maps/"));
    }
    // The two general hosts count only with a path that starts with /maps, while maps.google.com
    // is accepted with any path.
    const bool google = host == u"google.com" || host == u"www.google.com" || host == u"maps.google.com";
    return google && (path.startsWith(QStringLiteral("/maps")) || host == u"maps.google.com");
}

// Inserting an undefined value into a QJsonObject removes the key, so a field that is not set yet
// has to become null for the client to see it.
QJsonValue orNull(const QJsonValue& v) {
    return v.isUndefined() ? QJsonValue(QJsonValue::Null) : v;
}

} // namespace

// One step of the job, then the next after a pause; it stops when the job is gone or over.
void DevBackend::Functions::runImportStep(const QString& jobId) {
    // The timer has the backend as its context object, so Qt drops the callback if the backend is
    // destroyed first; the pointer is tested again before anything is read through this. Only the
    // job's id is carried over, not its record.
    QPointer<DevBackend> backend(&m_backend);
    QTimer::singleShot(m_options.processingStepMs, &m_backend, [this, backend, jobId] {
        if (!backend) {
            return;
        }
        // Read afresh in each step, because the job may have been removed during the pause, for
        // instance by deleting the account.
        auto job = m_store.get(kind::importJob, jobId);
        if (!job) {
            return;
        }
        const QString status = job->value(QStringLiteral("status")).toString();
        if (status != u"queued" && status != u"processing") {
            return;
        }
        const QString owner = job->value(QStringLiteral("owner")).toString();
        // The places are not stored with the job; the same link gives the same list again, so the
        // index in completedItems stays meaningful between steps and after a restart.
        const StandInList standIn = standInFor(job->value(QStringLiteral("sourceUrl")).toString());
        const double now = nowMs();
        // The new item, its membership and the advanced counter belong together: if the place were
        // saved and the counter were not, the next run would save that place again. When the
        // transaction cannot be opened or committed the chain ends here, and the job keeps its
        // status for the next start to pick up.
        DevStore::Transaction transaction(m_store);
        if (!transaction.isOpen()) {
            return;
        }
        if (status == u"queued") {
            // The list is read: its title and size are known, its list made.
            const auto total = qint64(standIn.places.size());
            job->insert(QStringLiteral("status"), QStringLiteral("processing"));
            job->insert(QStringLiteral("title"), standIn.title);
            job->insert(QStringLiteral("totalItems"), double(total));
            job->insert(QStringLiteral("queuedItems"), double(total));
            job->insert(QStringLiteral("startedAt"), now);
            // A list is made only if the request asked for one; its id is kept in the job so later
            // steps know where to add places.
            if (job->value(QStringLiteral("createList")).toBool()) {
                job->insert(QStringLiteral("destinationListId"), createList(owner, standIn.title, now));
            }
        } else {
            // The number of places done is also the index of the next one. With 4 places, the
            // steps after the queued one find 0, 1, 2 and 3 and save a place each; the next finds
            // 4 and completes the job, six steps in all.
            const auto done = qsizetype(job->value(QStringLiteral("completedItems")).toDouble());
            if (done < standIn.places.size()) {
                const StandInPlace& place = standIn.places.at(done);
                const QString itemId =
                    savePlace(owner, QString::fromUtf8(place.name), QString::fromUtf8(place.address), now);
                const QString listId = job->value(QStringLiteral("destinationListId")).toString();
                // The list may have been deleted since the job began. The place is then still
                // saved, only without a membership.
                if (!listId.isEmpty() && ownList(owner, listId)) {
                    addMember(owner, listId, itemId);
                }
                job->insert(QStringLiteral("completedItems"), double(done + 1));
                // With 4 places and 1 done before this step, completedItems becomes 2 and
                // queuedItems 4 - 1 - 1 = 2, so the two keep adding up to totalItems.
                job->insert(QStringLiteral("queuedItems"), double(standIn.places.size() - done - 1));
            } else {
                // Completion is a step of its own, so followers first see the last place counted
                // while the job is still processing.
                job->insert(QStringLiteral("status"), QStringLiteral("completed"));
                job->insert(QStringLiteral("completedAt"), now);
            }
        }
        job->insert(QStringLiteral("updatedAt"), now);
        m_store.put(kind::importJob, jobId, owner, *job);
        if (!transaction.commit()) {
            return;
        }
        // Comes after the commit, so subscribers are not sent anything that could still be undone.
        m_sync.pushUpdates();
        if (job->value(QStringLiteral("status")).toString() != u"completed") {
            // This only sets the next timer and returns, so a long list does not nest calls.
            runImportStep(jobId);
        }
    });
}

// Stores a place as an item that is complete from the start, with kind, title and provider filled
// in, so process is not needed for it. The time is passed in so that the records written in one
// import step carry the same timestamp. It opens no transaction and relies on the one held by the
// step.
QString DevBackend::Functions::savePlace(const QString& owner, const QString& name, const QString& address,
                                         double now) {
    QUrl link(QStringLiteral("https://www.google.com/maps/search/"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("api"), QStringLiteral("1"));
    // The link is a search for name and address together, as in "Noodle Corner, 77 Station Road".
    // The query object and the fully encoded output take care of spaces and commas in it.
    query.addQueryItem(QStringLiteral("query"), name + QStringLiteral(", ") + address);
    link.setQuery(query);
    const QString id = newId(QStringLiteral("r"));
    m_store.put(kind::item, id, owner,
                QJsonObject{{QStringLiteral("id"), id},
                            {QStringLiteral("owner"), owner},
                            {QStringLiteral("type"), QStringLiteral("url")},
                            {QStringLiteral("sourceType"), QStringLiteral("google_maps_import")},
                            {QStringLiteral("sourceUrl"), link.toString(QUrl::FullyEncoded)},
                            {QStringLiteral("status"), QStringLiteral("completed")},
                            {QStringLiteral("kind"), QStringLiteral("place")},
                            {QStringLiteral("title"), name},
                            {QStringLiteral("summary"), address},
                            {QStringLiteral("contentProvider"), QStringLiteral("google.com")},
                            {QStringLiteral("mediaIds"), QJsonArray()},
                            {QStringLiteral("createdAt"), now},
                            {QStringLiteral("updatedAt"), now}});
    return id;
}

void DevBackend::Functions::registerImports() {
    DevStore& store = m_store;
    // An import the last run left unfinished goes on where it stopped.
    for (const QJsonObject& job : store.all(kind::importJob, localUserId)) {
        const QString status = job.value(QStringLiteral("status")).toString();
        if (status == u"queued" || status == u"processing") {
            // This only sets a timer, so no step runs while the backend is still being
            // constructed.
            runImportStep(job.value(QStringLiteral("id")).toString());
        }
    }
    addAction(QStringLiteral("action/imports/startImport:startImport"), [this,
                                                                         &store](const ConvexValue& args,
                                                                                 const Identity& identity) {
        const QString owner = userOf(identity);
        const Args a(args);
        if (a.str("importType") != u"google_maps_import") {
            throw Args::invalid(QStringLiteral("importType"),
                                QStringLiteral("v.literal(\"google_maps_import\")"));
        }
        const QString sourceUrl = a.str("sourceUrl");
        QJsonParseError parseError;
        // The configuration arrives as a string holding JSON, so the argument check can only tell
        // that it is a string; its content is checked below.
        const QJsonDocument config = QJsonDocument::fromJson(a.str("configPayload").toUtf8(), &parseError);
        // Reading before the check does no harm: a document that failed to parse or is not an
        // object gives an empty object, and the values come out undefined.
        const QJsonValue createList = config.object().value(QStringLiteral("createList"));
        const QJsonValue photoLimit = config.object().value(QStringLiteral("photoLimit"));
        // createList must be present and a boolean, photoLimit may be missing but must be a number
        // if sent. {"createList": true} passes; {"createList": 1} does not.
        if (parseError.error != QJsonParseError::NoError || !config.isObject() || !createList.isBool() ||
            !(photoLimit.isUndefined() || photoLimit.isDouble())) {
            throw failure(400, QStringLiteral("Invalid import configuration"),
                          QStringLiteral("Something went wrong."));
        }
        if (!isMapListLink(sourceUrl)) {
            throw failure(400, QStringLiteral("Not a map list link"),
                          QStringLiteral("That link isn't a shared Google Maps list."));
        }
        const QString id = newId(QStringLiteral("i"));
        const double now = nowMs();
        // The job has to be stored before its first step is scheduled, since the step finds it by
        // id. The counters start at 0 because the list's size becomes known only in that step.
        store.put(kind::importJob, id, owner,
                  QJsonObject{{QStringLiteral("id"), id},
                              {QStringLiteral("owner"), owner},
                              {QStringLiteral("importType"), QStringLiteral("google_maps_import")},
                              {QStringLiteral("status"), QStringLiteral("queued")},
                              {QStringLiteral("sourceUrl"), sourceUrl},
                              {QStringLiteral("createList"), createList.toBool()},
                              {QStringLiteral("totalItems"), 0},
                              {QStringLiteral("queuedItems"), 0},
                              {QStringLiteral("processingItems"), 0},
                              {QStringLiteral("completedItems"), 0},
                              {QStringLiteral("failedItems"), 0},
                              {QStringLiteral("skippedItems"), 0},
                              {QStringLiteral("createdAt"), now},
                              {QStringLiteral("updatedAt"), now}});
        // The first step runs from the event loop, after this call has returned, so the answer
        // below is still right in saying "queued" with no title or list.
        runImportStep(id);
        return value(QJsonObject{{QStringLiteral("importJobId"), id},
                                 {QStringLiteral("destinationListId"), QJsonValue(QJsonValue::Null)},
                                 {QStringLiteral("status"), QStringLiteral("queued")},
                                 {QStringLiteral("title"), QJsonValue(QJsonValue::Null)},
                                 {QStringLiteral("totalItems"), 0}});
    });
    addQuery(QStringLiteral("queries/getImportJob:getImportJob"),
             [this, &store](const ConvexValue& args, const Identity& identity) {
                 const QString owner = userOf(identity);
                 const auto job = store.get(kind::importJob, Args(args).str("importJobId"));
                 // Another user's job gives the same 404 as one that does not exist.
                 if (!job || job->value(QStringLiteral("owner")) != owner) {
                     throw failure(404, QStringLiteral("Import job not found"),
                                   QStringLiteral("That import couldn't be found."));
                 }
                 QJsonObject out;
                 // startImport writes these fields when it creates the job, so they can be copied
                 // as they are.
                 for (const char* key : {"id", "importType", "status", "sourceUrl", "totalItems",
                                         "queuedItems", "processingItems", "completedItems", "failedItems",
                                         "skippedItems", "createdAt", "updatedAt"}) {
                     out.insert(QLatin1StringView(key), job->value(QLatin1StringView(key)));
                 }
                 // These appear only as the job advances, and destinationListId only if a list was
                 // asked for; until then they go out as null.
                 for (const char* key : {"destinationListId", "title", "startedAt", "completedAt"}) {
                     out.insert(QLatin1StringView(key), orNull(job->value(QLatin1StringView(key))));
                 }
                 return value(QJsonObject{{QStringLiteral("job"), out}});
             });
}

} // namespace vesk::devbackend
