#include "platform/webauth/SingleInstanceChannel.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <QCoro/QCoroSignal>

#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace vesk {

namespace {

bool isPlainName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    return pattern.match(name).hasMatch() && name != QLatin1String(".") && name != QLatin1String("..");
}

// A real folder (not a link) owned by us and closed to everyone else.
bool isPrivateFolder(const QByteArray& path) {
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) {
        return false;
    }
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// A socket (not a link) owned by us that nobody else may open.
bool isOwnSocket(const QByteArray& path) {
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) {
        return false;
    }
    return S_ISSOCK(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

std::optional<QString> channelFolder() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty() || !isPrivateFolder(QFile::encodeName(runtime))) {
        return std::nullopt;
    }
    const QString folder = runtime + QStringLiteral("/vesk");
    const QByteArray encoded = QFile::encodeName(folder);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST) {
        return std::nullopt;
    }
    if (!isPrivateFolder(encoded)) {
        return std::nullopt;
    }
    return folder;
}

} // namespace

SingleInstanceChannel::SingleInstanceChannel(QString name, QObject* parent)
    : SingleInstanceChannel(std::move(name), Options{}, parent) {}

SingleInstanceChannel::SingleInstanceChannel(QString name, Options options, QObject* parent)
    : QObject(parent), m_name(std::move(name)), m_options(std::move(options)) {}

std::optional<uid_t> SingleInstanceChannel::peerUser(qintptr descriptor) {
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof(credentials)) {
        return std::nullopt;
    }
    return credentials.uid;
}

SingleInstanceChannel::~SingleInstanceChannel() {
    close();
}

std::optional<QString> SingleInstanceChannel::socketPath(const QString& name) {
    if (!isPlainName(name)) {
        return std::nullopt;
    }
    const auto folder = channelFolder();
    if (!folder) {
        return std::nullopt;
    }
    return *folder + u'/' + name + QStringLiteral(".sock");
}

QCoro::Task<SingleInstanceChannel::ListenResult> SingleInstanceChannel::listen() {
    if (isListening()) {
        co_return ListenResult::listening;
    }
    const auto path = socketPath(m_name);
    if (!path) {
        co_return ListenResult::failed;
    }
    const QByteArray encoded = QFile::encodeName(*path);
    struct stat info {};
    if (::lstat(encoded.constData(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode) || info.st_uid != ::getuid()) {
            co_return ListenResult::failed;
        }
        // Is an instance there? A refused connection says no at once; a running instance
        // that is busy may take a while to accept.
        const QPointer<SingleInstanceChannel> self(this);
        const std::chrono::milliseconds timeout = m_options.probeTimeout;
        QLocalSocket probe;
        probe.connectToServer(*path);
        QDeadlineTimer deadline(timeout);
        while (probe.state() == QLocalSocket::ConnectingState && !deadline.hasExpired()) {
            const auto remaining = std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()));
            co_await qCoro(&probe, &QLocalSocket::stateChanged, remaining);
        }
        if (!self) {
            co_return ListenResult::failed;
        }
        if (probe.state() == QLocalSocket::ConnectedState) {
            probe.disconnectFromServer();
            co_return ListenResult::alreadyRunning;
        }
        probe.abort();
        if (isListening()) {
            co_return ListenResult::listening;
        }
        // Left behind by an instance that is gone.
        QLocalServer::removeServer(*path);
    }
    co_return listenAt(*path);
}

SingleInstanceChannel::ListenResult SingleInstanceChannel::listenAt(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        delete server;
        return ListenResult::failed;
    }
    // The folder already keeps others out; make the socket itself owner-only as well.
    ::chmod(encoded.constData(), 0600);
    if (!isOwnSocket(encoded)) {
        server->close();
        delete server;
        return ListenResult::failed;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceChannel::acceptPending);
    return ListenResult::listening;
}

bool SingleInstanceChannel::isListening() const {
    return m_server && m_server->isListening();
}

void SingleInstanceChannel::close() {
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
}

void SingleInstanceChannel::acceptPending() {
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket* socket = m_server->nextPendingConnection();
        const auto user = m_options.peerUser ? m_options.peerUser(socket->socketDescriptor()) : std::nullopt;
        if (!user || *user != ::getuid()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // When full, the newcomer (a real second launch) wins over the peer that has waited
        // longest without finishing its line.
        if (m_peers >= m_options.maxPeers && !m_unfinished.isEmpty())
            dropPeer(m_unfinished.takeFirst());
        if (m_peers >= m_options.maxPeers) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_peers += 1;
        m_unfinished.append(socket);
        connect(socket, &QObject::destroyed, this, [this](QObject* gone) {
            m_peers -= 1;
            m_unfinished.removeOne(gone);
        });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // A peer that stops halfway is not waited for.
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        deadline->start(m_options.peerDeadline);
        readFrom(socket);
    }
}

void SingleInstanceChannel::dropPeer(QObject* peer) {
    // Counted as gone now, so the newcomer takes its place at once.
    disconnect(peer, &QObject::destroyed, this, nullptr);
    m_peers -= 1;
    auto* socket = static_cast<QLocalSocket*>(peer);
    socket->abort();
    socket->deleteLater();
}

void SingleInstanceChannel::readFrom(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > maxMessageBytes) {
            socket->abort();
        }
        return;
    }
    const QByteArray line = socket->readLine(maxMessageBytes + 2);
    if (!line.endsWith('\n')) {
        socket->abort();
        return;
    }
    m_unfinished.removeOne(socket);
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    Q_EMIT messageReceived(QString::fromUtf8(line.chopped(1)));
}

bool SingleInstanceChannel::send(const QString& name, const QString& message,
                                 std::chrono::milliseconds timeout) {
    const QByteArray payload = message.toUtf8();
    if (payload.size() > maxMessageBytes || payload.contains('\n')) {
        return false;
    }
    const auto path = socketPath(name);
    if (!path || !isOwnSocket(QFile::encodeName(*path))) {
        return false;
    }
    const int ms = static_cast<int>(timeout.count());
    QLocalSocket socket;
    socket.connectToServer(*path);
    if (!socket.waitForConnected(ms)) {
        return false;
    }
    socket.write(payload + '\n');
    if (!socket.waitForBytesWritten(ms)) {
        return false;
    }
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(ms)) {
            return false;
        }
    }
    return socket.readLine(8) == "ok\n";
}

} // namespace vesk
