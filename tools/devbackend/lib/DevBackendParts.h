#pragma once
// The backend's two halves, inside the library only: the function table served over the sync
// protocol, and the plain HTTP routes. Both read and write the same store.

#include "tools/devbackend/lib/DevBackend.h"
#include "tools/devbackend/lib/DevStore.h"
#include "tools/devbackend/lib/DevTokens.h"

#include "tests/support/FakeDeployment.h"

#include <QHash>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

namespace vesk::devbackend {

// Record kinds in the store.
namespace kind {
inline const QString user = QStringLiteral("user");
inline const QString item = QStringLiteral("item");
inline const QString media = QStringLiteral("media");
inline const QString list = QStringLiteral("list");
inline const QString member = QStringLiteral("member");
inline const QString refresh = QStringLiteral("refresh");
inline const QString code = QStringLiteral("code");
inline const QString pushToken = QStringLiteral("pushToken");
inline const QString share = QStringLiteral("share");
inline const QString importJob = QStringLiteral("importJob");
} // namespace kind

// The one account the sign-in page signs into.
inline const QString localUserId = QStringLiteral("local-user");

double nowMs();
// The backend's public error payload (statusCode, internalMessage, userDisplayMessage).
QJsonObject errorPayload(int status, const QString& internalMessage, const QString& userMessage);
QString mediaFilePath(const DevStore& store, const QString& mediaId);
// An id of our own: letters and digits only, so it is safe in a path or a URL.
QString newId(const QString& prefix);
bool isOwnId(const QString& id);
void ensureLocalUser(DevStore& store);

// What the function table's files share.
using FunctionError = test::FakeDeployment::FunctionError;
using Identity = std::optional<QJsonObject>;

// A call failing with the backend's error payload.
FunctionError failure(int status, const QString& internal, const QString& user);
FunctionError notFound();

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

ConvexValue value(const QJsonObject& object);
ConvexValue ok();
// One page of a paginated query's results; the cursor is the next page's offset.
QJsonObject pageOf(const QJsonArray& all, std::pair<int, int> page);
// The same from the records a store slice read at the page's offset, one more than a page when
// more follow; the page's records go out as `records` makes them, in their order.
QJsonObject pageOf(const QList<QJsonObject>& slice, std::pair<int, int> page,
                   const std::function<QJsonArray(const QList<QJsonObject>&)>& records);

class DevBackend::Functions {
public:
    Functions(DevBackend& backend, DevStore& store, test::FakeDeployment& sync,
              const DevBackendOptions& options);

    // The wire records the program decodes.
    QJsonObject itemRecord(const QJsonObject& item) const;
    // Many at once, in their order: their lists are read together.
    QJsonArray itemRecords(const QList<QJsonObject>& items) const;
    QJsonObject detailRecord(const QJsonObject& item) const;
    QJsonObject cardRecord(const QJsonObject& item) const;

private:
    // Each area of functions, in its own DevFunctions*.cpp.
    void registerAll();
    void registerAccount();
    void registerOnboarding();
    void registerItems();
    void registerMedia();
    void registerLists();
    void registerUpcoming();
    void registerSharing();
    void registerImports();

    // Registration through the backend's own fault handling.
    void addQuery(const QString& path, test::FakeDeployment::Function f);
    void addMutation(const QString& path, test::FakeDeployment::Function f);
    void addAction(const QString& path, test::FakeDeployment::Function f);

    // The signed-in user's id; a call without one fails as the hosted backend's does.
    QString userOf(const Identity& identity) const;
    // The caller's own live item, or nothing.
    std::optional<QJsonObject> ownItem(const QString& owner, const QString& id) const;
    // How many items the owner has that are not deleted.
    qint64 liveItemCount(const QString& owner) const;
    std::optional<QJsonObject> ownList(const QString& owner, const QString& id) const;
    QString createList(const QString& owner, const QString& title, double now,
                       const QString& listType = QStringLiteral("STANDARD"), const QJsonObject& extra = {});
    // False when the item is in the list already.
    bool addMember(const QString& owner, const QString& listId, const QString& itemId);
    // Marks the item deleted and takes it out of every list.
    void removeItem(const QString& owner, const QString& id);

    void process(const QString& itemId);
    // A map-list import's next step; the item of one imported place.
    void runImportStep(const QString& jobId);
    QString savePlace(const QString& owner, const QString& name, const QString& address, double now);
    QJsonArray mediaRefs(const QJsonObject& item) const;
    QJsonArray memberships(const QJsonObject& item, bool wireV2) const;
    // item id -> its lists, for many items in a few reads.
    QHash<QString, QJsonArray> memberships(const QList<QJsonObject>& items, bool wireV2) const;
    QJsonObject itemRecord(const QJsonObject& item, const QJsonArray& lists) const;

    DevBackend& m_backend;
    DevStore& m_store;
    test::FakeDeployment& m_sync;
    const DevBackendOptions& m_options;
};

class DevBackend::Routes {
public:
    Routes(DevBackend& backend, DevStore& store, DevTokens& tokens, test::FakeDeployment& sync,
           const DevBackendOptions& options);

    void handle(const QHttpServerRequest& request, QHttpServerResponder& responder);

private:
    void json(QHttpServerResponder& responder, const QJsonObject& body, int status = 200);
    void error(QHttpServerResponder& responder, int status, const QString& internal, const QString& user);
    void tokenPair(QHttpServerResponder& responder, const QString& userId, const QString& sessionId);

    void signInPage(const QHttpServerRequest& request, QHttpServerResponder& responder);
    void signInContinue(const QHttpServerRequest& request, QHttpServerResponder& responder);
    void redeem(const QJsonObject& body, QHttpServerResponder& responder);
    void refresh(const QJsonObject& body, QHttpServerResponder& responder);
    void logout(const QJsonObject& body, QHttpServerResponder& responder);
    void deleteAccount(const QHttpServerRequest& request, QHttpServerResponder& responder);
    void upload(const QString& mediaId, const QHttpServerRequest& request, QHttpServerResponder& responder);
    void media(const QString& mediaId, QHttpServerResponder& responder);
    void publicShare(const QString& token, QHttpServerResponder& responder);
    void libraryPage(const QString& path, QHttpServerResponder& responder);
    void httpQuery(const QHttpServerRequest& request, QHttpServerResponder& responder);

    DevBackend& m_backend;
    DevStore& m_store;
    DevTokens& m_tokens;
    test::FakeDeployment& m_sync;
    const DevBackendOptions& m_options;
};

} // namespace vesk::devbackend
