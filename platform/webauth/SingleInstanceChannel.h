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
// Messages are capped at maxMessageBytes; longer ones are dropped.

#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace vesk {

class SingleInstanceChannel final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maxMessageBytes = 16 * 1024;

    enum class ListenResult { listening, alreadyRunning, failed };

    // name: a plain file name (letters, digits, ".", "-", "_").
    explicit SingleInstanceChannel(QString name, QObject* parent = nullptr);
    ~SingleInstanceChannel() override;

    // Becomes the running instance. alreadyRunning when another live instance listens; a
    // stale socket of ours (nobody answering) is replaced.
    ListenResult listen();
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

Q_SIGNALS:
    void messageReceived(const QString& message);

private:
    void acceptPending();
    void readFrom(QLocalSocket* socket);

    QString m_name;
    QLocalServer* m_server = nullptr;
};

} // namespace vesk
