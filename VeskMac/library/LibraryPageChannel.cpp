#include "VeskMac/library/LibraryPageChannel.h"

#include <QDataStream>
#include <QIODevice>
#include <QLocalSocket>
#include <QPointer>
#include <QtEndian>

#include <unistd.h>

namespace vesk {

namespace {
constexpr qsizetype headerSize = 4;
constexpr QDataStream::Version streamVersion = QDataStream::Qt_6_4;
} // namespace

QByteArray LibraryPageCodec::encode(const LibraryPageMessage& message) {
    QByteArray payload;
    {
        QDataStream stream(&payload, QIODevice::WriteOnly);
        stream.setVersion(streamVersion);
        stream << message.type << qint32(message.page) << message.fields;
    }
    QByteArray framed(headerSize, Qt::Uninitialized);
    qToBigEndian(quint32(payload.size()), framed.data());
    framed += payload;
    return framed;
}

std::optional<LibraryPageMessage> LibraryPageCodec::takeNext(QByteArray& buffer, bool& broken) {
    broken = false;
    if (buffer.size() < headerSize)
        return std::nullopt;
    const auto size = qsizetype(qFromBigEndian<quint32>(buffer.constData()));
    if (size > maximumMessageSize) {
        broken = true;
        return std::nullopt;
    }
    if (buffer.size() < headerSize + size)
        return std::nullopt;
    const QByteArray payload = buffer.mid(headerSize, size);
    buffer.remove(0, headerSize + size);
    QDataStream stream(payload);
    stream.setVersion(streamVersion);
    LibraryPageMessage message;
    qint32 page = 0;
    stream >> message.type >> page >> message.fields;
    if (stream.status() != QDataStream::Ok || !stream.atEnd() || message.type.isEmpty()) {
        broken = true;
        return std::nullopt;
    }
    message.page = page;
    return message;
}

LibraryPageChannel::LibraryPageChannel(int fd, QObject* parent)
    : QObject(parent), m_socket(new QLocalSocket(this)) {
    if (!m_socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(fd);
        m_closed = true;
        return;
    }
    connect(m_socket, &QLocalSocket::readyRead, this, &LibraryPageChannel::readAvailable);
    connect(m_socket, &QLocalSocket::disconnected, this, &LibraryPageChannel::lost);
    connect(m_socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError error) {
        if (error != QLocalSocket::OperationError)
            lost();
    });
}

LibraryPageChannel::~LibraryPageChannel() {
    m_closed = true;
    m_socket->disconnect(this);
    m_socket->abort();
}

bool LibraryPageChannel::isOpen() const {
    return !m_closed;
}

void LibraryPageChannel::send(const LibraryPageMessage& message) {
    if (m_closed)
        return;
    m_socket->write(LibraryPageCodec::encode(message));
}

void LibraryPageChannel::flush(int milliseconds) {
    while (!m_closed && m_socket->bytesToWrite() > 0) {
        if (!m_socket->waitForBytesWritten(milliseconds))
            break;
    }
}

void LibraryPageChannel::close() {
    if (m_closed)
        return;
    m_closed = true;
    m_socket->disconnect(this);
    m_socket->abort();
}

void LibraryPageChannel::readAvailable() {
    m_buffer += m_socket->readAll();
    while (!m_closed) {
        bool broken = false;
        auto message = LibraryPageCodec::takeNext(m_buffer, broken);
        if (broken) {
            lost();
            return;
        }
        if (!message)
            return;
        // A receiver may end the channel.
        const QPointer<LibraryPageChannel> self(this);
        Q_EMIT received(*message);
        if (!self)
            return;
    }
}

void LibraryPageChannel::lost() {
    if (m_closed)
        return;
    m_closed = true;
    m_socket->disconnect(this);
    m_socket->abort();
    Q_EMIT closed();
}

} // namespace vesk
