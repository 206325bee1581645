/*
 * Turns messages into length-prefixed frames and back, and runs them over a local socket. Incoming
 * bytes gather in m_buffer, from which takeNext() cuts whole frames; decode() checks each against
 * the shared vocabulary before it is emitted. A bad frame ends the channel, since the stream
 * cannot be trusted to line up again. m_closed is set before each teardown, so nothing is sent,
 * read or reported afterwards.
 */
#include "VeskMac/pagechannel/LibraryPageChannel.h"

#include <QDataStream>
#include <QIODevice>
#include <QLocalSocket>
#include <QPointer>
#include <QStringDecoder>
#include <QtEndian>

#include <unistd.h>

namespace vesk {

namespace {

constexpr qsizetype headerSize = 4;
// Both ends must use the same version, since it governs how QDataStream lays out values.
constexpr QDataStream::Version streamVersion = QDataStream::Qt_6_4;

enum class Kind { flag, integer, text, bytes };

// Any type other than the first three falls through to bytes, so a new kind of field needs its own
// branch here.
template <typename T> constexpr Kind kindOf() {
    if constexpr (std::is_same_v<T, bool>)
        return Kind::flag;
    else if constexpr (std::is_same_v<T, qint64>)
        return Kind::integer;
    else if constexpr (std::is_same_v<T, QString>)
        return Kind::text;
    else
        return Kind::bytes;
}

std::optional<Kind> fieldKind(quint8 id) {
    switch (id) {
// Each vocabulary entry becomes one case, so two fields sharing a number do not compile.
#define VESK_LIBRARY_PAGE_FIELD_KIND(name, type, number)                                                     \
    case number:                                                                                             \
        return kindOf<type>();
        VESK_LIBRARY_PAGE_FIELDS(VESK_LIBRARY_PAGE_FIELD_KIND)
#undef VESK_LIBRARY_PAGE_FIELD_KIND
    default:
        return std::nullopt;
    }
}

#define VESK_LIBRARY_PAGE_FIELD_COUNT(name, type, number) +1
// Expands to 0 +1 +1 and so on, one for each field. No field may repeat, so a larger count in a
// message is already invalid.
constexpr int fieldCount = 0 VESK_LIBRARY_PAGE_FIELDS(VESK_LIBRARY_PAGE_FIELD_COUNT);
#undef VESK_LIBRARY_PAGE_FIELD_COUNT

void write(QDataStream& stream, const LibraryPageMessage::Value& value) {
    if (const bool* flag = std::get_if<bool>(&value))
        stream << quint8(*flag ? 1 : 0);
    else if (const qint64* integer = std::get_if<qint64>(&value))
        stream << *integer;
    else if (const QString* text = std::get_if<QString>(&value))
        stream << text->toUtf8();
    else
        stream << std::get<QByteArray>(value);
}

// A value of the kind, or none for bytes that are no such value.
std::optional<LibraryPageMessage::Value> read(QDataStream& stream, Kind kind) {
    switch (kind) {
    case Kind::flag: {
        quint8 flag = 0;
        stream >> flag;
        // Only 0 and 1 are flags; any other byte breaks the message rather than reading as true.
        if (stream.status() != QDataStream::Ok || flag > 1)
            return std::nullopt;
        return LibraryPageMessage::Value(flag == 1);
    }
    case Kind::integer: {
        qint64 integer = 0;
        stream >> integer;
        if (stream.status() != QDataStream::Ok)
            return std::nullopt;
        return LibraryPageMessage::Value(integer);
    }
    case Kind::text:
    case Kind::bytes: {
        QByteArray bytes;
        stream >> bytes;
        if (stream.status() != QDataStream::Ok)
            return std::nullopt;
        if (kind == Kind::bytes)
            return LibraryPageMessage::Value(bytes);
        // Malformed UTF-8 is refused instead of being passed on with replacement characters.
        // Stateless makes a sequence cut off at the end an error too.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(bytes);
        if (decoder.hasError())
            return std::nullopt;
        return LibraryPageMessage::Value(std::move(text));
    }
    }
    return std::nullopt;
}

std::optional<LibraryPageMessage> decode(const QByteArray& payload) {
    QDataStream stream(payload);
    stream.setVersion(streamVersion);
    quint8 type = 0;
    qint32 page = 0;
    quint8 count = 0;
    stream >> type >> page >> count;
    // The range is checked before the cast below, so no value outside the enum reaches the switch
    // on types.
    if (stream.status() != QDataStream::Ok || type == 0 || type > lastLibraryPageMessageType ||
        count > fieldCount)
        return std::nullopt;
    LibraryPageMessage message(LibraryPageMessageType(type), page);
    for (int i = 0; i < count; ++i) {
        quint8 id = 0;
        stream >> id;
        const auto kind = fieldKind(id);
        // A repeated field must be caught here, because setRaw() would silently replace the first
        // value.
        if (stream.status() != QDataStream::Ok || !kind || message.fields().contains(id))
            return std::nullopt;
        auto value = read(stream, *kind);
        if (!value)
            return std::nullopt;
        message.setRaw(id, std::move(*value));
    }
    if (!stream.atEnd())
        return std::nullopt;
    // Checked last, when all fields are in, as they may arrive in any order.
    for (const quint8 id : requiredLibraryPageFields(message.type())) {
        if (!message.fields().contains(id))
            return std::nullopt;
    }
    return message;
}

} // namespace

// A loadFinished message with ok set has a payload of 8 bytes: type 1, page 4, count 1, field
// number 1, flag 1. The frame is 12 bytes and its header holds 8.
QByteArray LibraryPageCodec::encode(const LibraryPageMessage& message) {
    QByteArray framed(headerSize, Qt::Uninitialized);
    {
        // Append keeps the four reserved header bytes in place; they are filled in once the
        // payload's size is known.
        QDataStream stream(&framed, QIODevice::WriteOnly | QIODevice::Append);
        stream.setVersion(streamVersion);
        stream << quint8(message.type()) << qint32(message.page()) << quint8(message.fields().size());
        for (const auto& [id, value] : message.fields()) {
            stream << id;
            write(stream, value);
        }
    }
    qToBigEndian(quint32(framed.size() - headerSize), framed.data());
    return framed;
}

// With 15 bytes buffered and a length of 8, 12 are taken and 3 stay. The next call finds less than
// a header and returns none with broken false, meaning wait for more.
std::optional<LibraryPageMessage> LibraryPageCodec::takeNext(QByteArray& buffer, bool& broken) {
    broken = false;
    if (buffer.size() < headerSize)
        return std::nullopt;
    const auto size = qsizetype(qFromBigEndian<quint32>(buffer.constData()));
    // Refused on the length alone, before any of that payload is waited for or buffered.
    if (size > maximumMessageSize) {
        broken = true;
        return std::nullopt;
    }
    if (buffer.size() < headerSize + size)
        return std::nullopt;
    const QByteArray payload = buffer.mid(headerSize, size);
    buffer.remove(0, headerSize + size);
    auto message = decode(payload);
    broken = !message;
    return message;
}

LibraryPageChannel::LibraryPageChannel(int fd, QObject* parent)
    : QObject(parent), m_socket(new QLocalSocket(this)) {
    // The channel owns fd even when the socket will not take it, so it is closed here. closed() is
    // not emitted in this case; the owner learns of it from isOpen().
    if (!m_socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(fd);
        m_closed = true;
        return;
    }
    connect(m_socket, &QLocalSocket::readyRead, this, &LibraryPageChannel::readAvailable);
    connect(m_socket, &QLocalSocket::disconnected, this, &LibraryPageChannel::lost);
    connect(m_socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError error) {
        // OperationError means a call did not suit the socket's state, not that the connection is
        // gone.
        if (error != QLocalSocket::OperationError)
            lost();
    });
}

LibraryPageChannel::~LibraryPageChannel() {
    // Disconnecting before abort() keeps the socket's own signals from reaching lost() during
    // destruction.
    m_closed = true;
    m_socket->disconnect(this);
    m_socket->abort();
}

bool LibraryPageChannel::isOpen() const {
    return !m_closed;
}

qint64 LibraryPageChannel::bytesToWrite() const {
    return m_closed ? 0 : m_socket->bytesToWrite();
}

void LibraryPageChannel::send(const LibraryPageMessage& message) {
    if (m_closed)
        return;
    m_socket->write(LibraryPageCodec::encode(message));
}

// The time limits each wait, so a queue written in several parts may take longer in total.
void LibraryPageChannel::flush(int milliseconds) {
    while (!m_closed && m_socket->bytesToWrite() > 0) {
        if (!m_socket->waitForBytesWritten(milliseconds))
            break;
    }
}

// Ends the channel without emitting closed(), which is kept for an end this side did not ask for.
void LibraryPageChannel::close() {
    if (m_closed)
        return;
    m_closed = true;
    m_socket->disconnect(this);
    m_socket->abort();
}

void LibraryPageChannel::readAvailable() {
    m_buffer += m_socket->readAll();
    // One read may bring several messages, or part of one, which stays in the buffer. The
    // condition also stops the loop when a receiver calls close().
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
    // A lost peer can raise both disconnected and errorOccurred; this lets the first through
    // alone.
    if (m_closed)
        return;
    m_closed = true;
    m_socket->disconnect(this);
    m_socket->abort();
    // Emitted last, so a receiver may delete the channel.
    Q_EMIT closed();
}

} // namespace vesk
