// The backend functions the program calls, over the store. Arguments are checked strictly:
// a missing or mistyped argument fails the call with an ArgumentValidationError, a call
// without a signed-in user with the backend's 401 payload, and a record that is not the
// caller's reads as absent. Each area of functions registers itself from its own file.

#include "tools/devbackend/lib/DevBackendParts.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QRandomGenerator>

namespace vesk::devbackend {

// Shared ground for the backend functions: ids, error payloads, paging and the checks of who is
// calling and what they own. Building Functions sets up the store's tallies and then has each area
// add its handlers through addQuery, addMutation or addAction, which wrap them in guarded so that
// an unexpected exception becomes a plain server error. A handler typically calls userOf first to
// turn the identity into an owner id, then passes that id to ownItem or ownList, which give
// nothing for a record the caller may not see. Refusals are thrown as FunctionError values built
// by failure.
double nowMs() {
    return double(QDateTime::currentMSecsSinceEpoch());
}

QJsonObject errorPayload(int status, const QString& internalMessage, const QString& userMessage) {
    return QJsonObject{{QStringLiteral("statusCode"), status},
                       {QStringLiteral("internalMessage"), internalMessage},
                       {QStringLiteral("userDisplayMessage"), userMessage}};
}

// The file is named by the bare media id, without an extension. Processing and account deletion
// both find a file through this path, so a change of layout has to happen here.
QString mediaFilePath(const DevStore& store, const QString& mediaId) {
    return QDir(store.folder()).filePath(QStringLiteral("media/") + mediaId);
}

// Draws 20 characters from a 36-character alphabet; bounded(36) gives 0 to 35, so the array's
// closing null is never picked. With a one-letter prefix the id has 21 characters, all ASCII
// letters or digits, which isOwnId accepts. Uniqueness rests on the randomness alone: the store is
// not asked whether the id is taken.
QString newId(const QString& prefix) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString id = prefix;
    for (int i = 0; i < 20; ++i) {
        id += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(36)]);
    }
    return id;
}

// Checks only the shape of an id, not whether a record exists. The test against 128 is needed
// because isLetterOrNumber also accepts letters of other scripts. An id that passes has no dots or
// separators, so it is one plain file name.
bool isOwnId(const QString& id) {
    return !id.isEmpty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](QChar c) {
        return c.isLetterOrNumber() && c.unicode() < 128;
    });
}

// Can be called on every start: an existing user is left alone, so settings changed earlier
// survive. The record has to exist before the local user can call anything, because userOf looks
// it up.
void ensureLocalUser(DevStore& store) {
    if (store.get(kind::user, localUserId)) {
        return;
    }
    // The user is stored as its own owner, and the setting mutations write it back the same way.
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

// Whatever goes wrong inside a function fails that call, the way the hosted backend reports
// its own faults; a value the wire cannot carry is one of those.
test::FakeDeployment::Function guarded(test::FakeDeployment::Function f) {
    return [f = std::move(f)](const ConvexValue& args, const Identity& identity) -> ConvexValue {
        try {
            // The encoding is tried here and thrown away, so a value that cannot be encoded throws
            // while this try block can still catch it.
            ConvexValue result = f(args, identity);
            (void)result.toWire();
            return result;
        } catch (const FunctionError&) {
            // A deliberate refusal passes through with its own message and payload. This handler
            // has to come before the general ones, or the 401 and 404 answers would turn into
            // server errors.
            throw;
        } catch (const std::exception& e) {
            qWarning("devbackend: a function failed: %s", e.what());
        } catch (...) {
            qWarning("devbackend: a function failed");
        }
        // Reached only after one of the two logging handlers; the details stay in the log and the
        // caller gets no payload.
        throw FunctionError{QStringLiteral("Server Error"), std::nullopt};
    };
}

} // namespace

// The same payload goes out twice, as text inside the message and as a structured value. The error
// is returned, not thrown, so callers write "throw failure(...)".
FunctionError failure(int status, const QString& internal, const QString& user) {
    const QJsonObject payload = errorPayload(status, internal, user);
    return FunctionError{QStringLiteral("Uncaught ConvexError: ") + compact(payload),
                         ConvexValue::fromJson(payload)};
}

FunctionError notFound() {
    return failure(404, QStringLiteral("Not found"), QStringLiteral("That item couldn't be found."));
}

ConvexValue value(const QJsonObject& object) {
    return ConvexValue::fromJson(object);
}

ConvexValue ok() {
    return value(QJsonObject{{QStringLiteral("ok"), true}});
}

// Pages through a complete array; page holds the offset and the size. With 25 entries, {10, 10}
// gives entries 10 to 19 and the cursor "20", while {20, 10} gives the last five and a null
// cursor. An offset past the end gives an empty page that is done.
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

// For records already cut by the store: the slice starts at page.first and must hold one record
// beyond the page when more follow. With a size of 10, eleven records mean there is a next page,
// and ten or fewer mean this is the last.
QJsonObject pageOf(const QList<QJsonObject>& slice, std::pair<int, int> page,
                   const std::function<QJsonArray(const QList<QJsonObject>&)>& records) {
    // Drops the extra record before conversion; it serves only to tell whether another page
    // exists.
    const QJsonArray items = records(slice.mid(0, page.second));
    const bool done = slice.size() <= page.second;
    QJsonObject out{{QStringLiteral("items"), items}, {QStringLiteral("isDone"), done}};
    out.insert(QStringLiteral("continueCursor"),
               done ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::number(page.first + page.second)));
    return out;
}

DevBackend::Functions::Functions(DevBackend& backend, DevStore& store, test::FakeDeployment& sync,
                                 const DevBackendOptions& options)
    : m_backend(backend), m_store(store), m_sync(sync), m_options(options) {
    // What the profile, the checklist and the list summaries count, kept as items and
    // memberships are written.
    m_store.addTally(kind::item, QLatin1StringView("kind"));
    m_store.addTally(kind::item, QLatin1StringView("contentProvider"));
    m_store.addTally(kind::member, QLatin1StringView("listId"));
    // Comes last because registering imports already reads the store and the options and may start
    // timers.
    registerAll();
}

void DevBackend::Functions::registerAll() {
    registerAccount();
    registerOnboarding();
    registerItems();
    registerMedia();
    registerLists();
    registerUpcoming();
    registerSharing();
    // Besides adding handlers this sets unfinished import jobs going again, so a second call would
    // start a second chain of steps for the same job.
    registerImports();
}

void DevBackend::Functions::addQuery(const QString& path, test::FakeDeployment::Function f) {
    m_sync.addQuery(path, guarded(std::move(f)));
}

void DevBackend::Functions::addMutation(const QString& path, test::FakeDeployment::Function f) {
    m_sync.addMutation(path, guarded(std::move(f)));
}

void DevBackend::Functions::addAction(const QString& path, test::FakeDeployment::Function f) {
    m_sync.addAction(path, guarded(std::move(f)));
}

// A signed token is not enough: the user's record must still exist, so a client that stays signed
// in after its account is deleted gets the 401 too. The returned id is the owner under which the
// caller's records are kept.
QString DevBackend::Functions::userOf(const Identity& identity) const {
    const QString sub = identity ? identity->value(QStringLiteral("sub")).toString() : QString();
    if (sub.isEmpty() || !m_store.get(kind::user, sub)) {
        throw failure(401, QStringLiteral("Unauthenticated"), QStringLiteral("Please sign in again."));
    }
    return sub;
}

// A missing item, somebody else's item and a deleted one all give the same empty result, so a
// caller cannot tell them apart. bulkDeleteRemmets reads the store itself because it has to.
std::optional<QJsonObject> DevBackend::Functions::ownItem(const QString& owner, const QString& id) const {
    auto item = m_store.get(kind::item, id);
    if (!item || item->value(QStringLiteral("owner")) != owner ||
        item->contains(QStringLiteral("deletedAt"))) {
        return std::nullopt;
    }
    return item;
}

// Adds up the per-kind tally instead of reading the items: 3 places and 2 others make 5. This
// depends on new items getting a kind at once, which is why they start as "other" before
// processing.
qint64 DevBackend::Functions::liveItemCount(const QString& owner) const {
    qint64 count = 0;
    // Every item has a kind.
    for (const auto& [itemKind, n] : m_store.tally(kind::item, owner, QLatin1StringView("kind"))) {
        count += n;
    }
    return count;
}

std::optional<QJsonObject> DevBackend::Functions::ownList(const QString& owner, const QString& id) const {
    auto list = m_store.get(kind::list, id);
    if (!list || list->value(QStringLiteral("owner")) != owner) {
        return std::nullopt;
    }
    return list;
}

// The id must belong to an existing item, since the record is used without a test; the callers
// check with ownItem first. The item itself stays in the store with a deletedAt mark, which is
// what ownItem looks for and what lets a later bulk delete report it as already deleted.
void DevBackend::Functions::removeItem(const QString& owner, const QString& id) {
    auto item = m_store.get(kind::item, id);
    item->insert(QStringLiteral("deletedAt"), nowMs());
    item->insert(QStringLiteral("updatedAt"), nowMs());
    m_store.put(kind::item, id, owner, *item);
    // Memberships are really removed, from whichever lists hold the item, so no list keeps
    // pointing at a deleted one.
    for (const QJsonObject& member : m_store.where(kind::member, QLatin1StringView("itemId"), id)) {
        m_store.remove(kind::member, member.value(QStringLiteral("id")).toString());
    }
}

} // namespace vesk::devbackend
