#pragma once
// A bare sync-protocol client for the development backend's tests: it says only what a test
// tells it to, and keeps what it was sent and how it was closed.

#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QUuid>
#include <QWebSocket>

#include <optional>
#include <utility>

namespace vesk::devbackend {

// One client socket: what it was sent, and how it was closed.
class RawSyncClient {
public:
    explicit RawSyncClient(const QString& httpUrl) {
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            messages.append(QJsonDocument::fromJson(text.toUtf8()).object());
        });
        QObject::connect(&m_socket, &QWebSocket::disconnected, [this] {
            closeCode = int(m_socket.closeCode());
            closeReason = m_socket.closeReason();
        });
        QString url = httpUrl;
        url.replace(QStringLiteral("http://"), QStringLiteral("ws://"));
        m_socket.open(QUrl(url + QStringLiteral("/api/sync")));
        EXPECT_TRUE(test::spinUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }));
        send(QJsonObject{{QStringLiteral("type"), QStringLiteral("Connect")},
                         {QStringLiteral("sessionId"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                         {QStringLiteral("connectionCount"), 0},
                         {QStringLiteral("lastCloseReason"), QStringLiteral("InitialConnect")},
                         {QStringLiteral("clientTs"), 0}});
    }
    ~RawSyncClient() { m_socket.abort(); }

    void send(const QJsonObject& message) { sendText(QJsonDocument(message).toJson(QJsonDocument::Compact)); }
    void sendText(const QByteArray& text) { m_socket.sendTextMessage(QString::fromUtf8(text)); }
    void close() { m_socket.close(); }

    // Adds queries (path, args) under fresh ids, as one ModifyQuerySet.
    void addQueries(const QList<std::pair<QString, QJsonObject>>& queries) {
        QJsonArray modifications;
        for (const auto& [path, args] : queries) {
            modifications.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("Add")},
                                             {QStringLiteral("queryId"), m_nextQueryId++},
                                             {QStringLiteral("udfPath"), path},
                                             {QStringLiteral("args"), QJsonArray{args}}});
        }
        modifySet(modifications);
    }
    void modifySet(const QJsonArray& modifications) {
        send(QJsonObject{{QStringLiteral("type"), QStringLiteral("ModifyQuerySet")},
                         {QStringLiteral("baseVersion"), m_querySet},
                         {QStringLiteral("newVersion"), m_querySet + 1},
                         {QStringLiteral("modifications"), modifications}});
        ++m_querySet;
    }
    void mutate(const QString& path) {
        send(QJsonObject{{QStringLiteral("type"), QStringLiteral("Mutation")},
                         {QStringLiteral("requestId"), m_nextRequestId++},
                         {QStringLiteral("udfPath"), path},
                         {QStringLiteral("args"), QJsonArray{QJsonObject{}}}});
    }

    QList<QJsonObject> ofType(const QString& type) const {
        QList<QJsonObject> out;
        for (const QJsonObject& m : messages) {
            if (m.value(QStringLiteral("type")).toString() == type) {
                out.append(m);
            }
        }
        return out;
    }
    bool waitFor(const QString& type, qsizetype count = 1) {
        return test::spinUntil([&] { return ofType(type).size() >= count; });
    }
    bool waitClosed() {
        return test::spinUntil([this] { return closeCode.has_value(); });
    }

    QList<QJsonObject> messages;
    std::optional<int> closeCode;
    QString closeReason;

private:
    QWebSocket m_socket;
    int m_querySet = 0;
    int m_nextQueryId = 0;
    int m_nextRequestId = 0;
};

} // namespace vesk::devbackend
