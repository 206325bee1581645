#pragma once
// The backend's two halves, inside the library only: the function table served over the sync
// protocol, and the plain HTTP routes. Both read and write the same store.

#include "tools/devbackend/lib/DevBackend.h"
#include "tools/devbackend/lib/DevStore.h"
#include "tools/devbackend/lib/DevTokens.h"

#include "tests/support/FakeDeployment.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonObject>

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

class DevBackend::Functions {
public:
    Functions(DevBackend& backend, DevStore& store, test::FakeDeployment& sync,
              const DevBackendOptions& options);

    // The wire records the program decodes.
    QJsonObject itemRecord(const QJsonObject& item) const;
    QJsonObject detailRecord(const QJsonObject& item) const;
    QJsonObject cardRecord(const QJsonObject& item) const;

private:
    void registerAll();
    void process(const QString& itemId);
    QJsonArray mediaRefs(const QJsonObject& item) const;
    QJsonArray memberships(const QJsonObject& item, bool wireV2) const;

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
    void libraryPage(QHttpServerResponder& responder);
    void httpQuery(const QHttpServerRequest& request, QHttpServerResponder& responder);

    DevBackend& m_backend;
    DevStore& m_store;
    DevTokens& m_tokens;
    test::FakeDeployment& m_sync;
    const DevBackendOptions& m_options;
};

} // namespace vesk::devbackend
