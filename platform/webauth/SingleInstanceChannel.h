#pragma once
// Hands text messages (callback URLs, opened files) from a second launch of the program to
// the instance that is already running, over a local socket that only the same user can reach:
//
//   the socket lives in "<user runtime folder>/vesk/<name>.sock"; the folder is created 0700
//   and must be a real folder owned by the user, the socket is made owner-only, and the server
//   drops any connection whose peer (SO_PEERCRED) is another user. A sender refuses a socket
//   that is not the user's own, so a message never goes to another user's listener.
//
// One message per connection: UTF-8 text and "\n"; the server answers "ok\n" and closes.
// Messages are capped at maxMessageBytes; longer ones are dropped. A peer that has not
// finished its line within the peer deadline is dropped, and at most maxPeers are held at
// once: a newcomer then takes the place of the oldest peer that has not finished its line, so
// peers that stop halfway neither hold anything for long nor keep a real launch out.

#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

namespace vesk {

class SingleInstanceChannel final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maxMessageBytes = 16 * 1024;

    enum class ListenResult { listening, alreadyRunning, failed };

    struct Options {
        // How long a peer may take to send its line.
        std::chrono::milliseconds peerDeadline = std::chrono::seconds(5);
        // Peers held at once.
        int maxPeers = 16;
        // How long start-up waits for an instance that is there but does not take the
        // connection.
        std::chrono::milliseconds probeTimeout = std::chrono::milliseconds(500);
        // The user a connected peer runs as (SO_PEERCRED); none when it cannot be told.
        std::function<std::optional<uid_t>(qintptr descriptor)> peerUser = &SingleInstanceChannel::peerUser;
    };

    // name: a plain file name (letters, digits, ".", "-", "_").
    explicit SingleInstanceChannel(QString name, QObject* parent = nullptr);
    SingleInstanceChannel(QString name, Options options, QObject* parent = nullptr);
    ~SingleInstanceChannel() override;

    // Becomes the running instance. alreadyRunning when another live instance listens; a
    // stale socket of ours (nobody answering) is replaced. Looking for a running instance
    // is awaited (at most the probe time-out), so the event loop keeps turning meanwhile.
    QCoro::Task<ListenResult> listen();
    bool isListening() const;
    void close();

    // "<runtime>/vesk/<name>.sock"; none when the name is not a plain file name or the
    // runtime folder is missing or not safe (not ours, not 0700, a link).
    static std::optional<QString> socketPath(const QString& name);
    // From another process: delivers one message to the running instance; true once it
    // confirmed receipt. False when nobody listens, the socket is not the user's own, or
    // the instance did not answer within the time-out.
    static bool send(const QString& name, const QString& message,
                     std::chrono::milliseconds timeout = std::chrono::seconds(3));

    // The user the peer of a connected local socket runs as, from the kernel.
    static std::optional<uid_t> peerUser(qintptr descriptor);

    // Peers connected and not yet done.
    int peerCount() const { return m_peers; }

Q_SIGNALS:
    void messageReceived(const QString& message);

private:
    void acceptPending();
    void readFrom(QLocalSocket* socket);
    void dropPeer(QObject* peer);
    ListenResult listenAt(const QString& path);

    QString m_name;
    Options m_options;
    QLocalServer* m_server = nullptr;
    int m_peers = 0;
    // Held peers that have not sent their whole line yet, oldest first.
    QList<QObject*> m_unfinished;
};

} // namespace vesk
