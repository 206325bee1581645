#pragma once
// The one connection between the program and its library page host: a connected socket (one end
// of a socket pair the program made, so no other process can speak on it) carrying messages,
// each a 32-bit big-endian length and then its type, page and fields (LibraryPageMessage.h): each
// field its number and a value of the field's own kind. Nothing else is read: an unknown type or
// field, a value of another kind, a field twice, a field its type needs left out
// (requiredLibraryPageFields) or bytes left over break the stream. Neither side
// logs what it carries: a bridge reply holds the user's access token.

#include "VeskMac/pagechannel/LibraryPageMessage.h"

#include <QByteArray>
#include <QObject>

#include <optional>

class QLocalSocket;

namespace vesk {

namespace LibraryPageCodec {

// Messages above this are refused: the stream is broken or not ours.
constexpr qsizetype maximumMessageSize = 64 * 1024 * 1024;

QByteArray encode(const LibraryPageMessage& message);

// The next whole message at the front of buffer, taken out of it. None while it is incomplete;
// broken is set (and nothing more can be read) for a length or payload that cannot be ours.
std::optional<LibraryPageMessage> takeNext(QByteArray& buffer, bool& broken);

} // namespace LibraryPageCodec

class LibraryPageChannel final : public QObject {
    Q_OBJECT
public:
    // Takes over the connected socket fd (closed with the channel).
    explicit LibraryPageChannel(int fd, QObject* parent = nullptr);
    ~LibraryPageChannel() override;

    bool isOpen() const;
    // Queued; written as the socket takes it, never waited for.
    void send(const LibraryPageMessage& message);
    // What is queued and not yet taken by the socket.
    qint64 bytesToWrite() const;
    // Writes out what is still queued, up to the given time; blocks: only for a process that
    // is about to end.
    void flush(int milliseconds = 2000);
    void close();

Q_SIGNALS:
    void received(const vesk::LibraryPageMessage& message);
    // The other side went (or sent something that cannot be ours). Emitted once.
    void closed();

private:
    void readAvailable();
    void lost();

    QLocalSocket* m_socket;
    QByteArray m_buffer;
    bool m_closed = false;
};

} // namespace vesk
