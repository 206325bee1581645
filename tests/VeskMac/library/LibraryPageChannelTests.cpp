// The library page channel's framing, and a channel over a real socket pair.
#include "VeskMac/pagechannel/LibraryPageChannel.h"

#include "tests/support/RunTask.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <sys/socket.h>
#include <unistd.h>

using namespace vesk;
using namespace std::chrono_literals;

namespace fields = LibraryPageFields;
using Type = LibraryPageMessageType;

namespace {

const QList<LibraryPageMessage> samples{
    LibraryPageMessage(Type::quit),
    LibraryPageMessage(Type::open, 3)
        .set(fields::url, QStringLiteral("http://127.0.0.1:1/my/lists/a%2Fb"))
        .set(fields::width, 800)
        .set(fields::height, 600)
        .set(fields::origin, QStringLiteral("http://127.0.0.1:1"))
        .set(fields::appVersion, QStringLiteral("1.0"))
        .set(fields::deadline, 60000)
        .set(fields::shortcuts, QStringLiteral("Ctrl+Q, Ctrl+W")),
    LibraryPageMessage(Type::reply, 7)
        .set(fields::request, qint64(1) << 40)
        .set(fields::result, QByteArray("{\"accessToken\":\"\xc3\xa9t\\u0000\"}")),
    LibraryPageMessage(Type::window, 1).set(fields::windowId, qint64(0xffffffffffLL)).set(fields::ok, true),
    LibraryPageMessage(Type::bridge, 2)
        .set(fields::request, 5)
        .set(fields::mainFrame, false)
        .set(fields::name, QStringLiteral("veskAuth"))
        .set(fields::scheme, QStringLiteral("http"))
        .set(fields::host, QStringLiteral("127.0.0.1"))
        .set(fields::port, 0)
        .set(fields::body, QByteArray()),
    LibraryPageMessage(Type::text, -2)
        .set(fields::text, QStringLiteral("é\u0000\U0001F600"))
        .set(fields::request, -1),
};

// A frame around the payload written by the given steps.
QByteArray frame(const std::function<void(QDataStream&)>& write) {
    QByteArray payload;
    {
        QDataStream stream(&payload, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_6_4);
        write(stream);
    }
    QByteArray framed(4, '\0');
    qToBigEndian(quint32(payload.size()), framed.data());
    return framed + payload;
}

// The head of a message: its type, page and how many fields follow.
void head(QDataStream& stream, quint8 type, quint8 count) {
    stream << type << qint32(1) << count;
}

// A list of variants nested that deep, as a stream of variants carries it (written by hand: a
// writer would recurse as deep).
void nestedList(QDataStream& stream, int depth) {
    for (int i = 0; i < depth; ++i)
        stream << quint32(QMetaType::QVariantList) << qint8(0) << quint32(1);
    stream << quint32(QMetaType::QVariantList) << qint8(0) << quint32(0);
}

} // namespace

TEST(LibraryPageCodecTest, MessagesComeBackWholeHoweverTheBytesArrive) {
    QByteArray stream;
    for (const LibraryPageMessage& message : samples)
        stream += LibraryPageCodec::encode(message);
    // All at once, and a byte at a time.
    for (const qsizetype step : {stream.size(), qsizetype(1)}) {
        QByteArray buffer;
        QList<LibraryPageMessage> read;
        for (qsizetype at = 0; at < stream.size(); at += step) {
            buffer += stream.mid(at, step);
            bool broken = false;
            while (auto message = LibraryPageCodec::takeNext(buffer, broken))
                read.append(*message);
            ASSERT_FALSE(broken) << at;
        }
        EXPECT_EQ(read, samples) << "step " << step;
        EXPECT_TRUE(buffer.isEmpty());
    }
    // Each field reads back as its own kind only.
    EXPECT_EQ(samples[1].find(fields::deadline), std::optional<qint64>(60000));
    EXPECT_FALSE(samples[1].has(fields::ok));
    EXPECT_EQ(samples[3].value(fields::ok), true);
    EXPECT_EQ(samples[4].find(fields::mainFrame), std::optional<bool>(false))
        << "a flag that is not set stays so";
}

// Only the vocabulary is read: anything else, however small, breaks the stream rather than
// reaching a reader of another kind (two frames of an older, open-ended stream of variants
// crashed it: a bit array of negative length, and lists nested past the stack).
TEST(LibraryPageCodecTest, WhatCannotBeOursBreaksTheStream) {
    const QByteArray good = LibraryPageCodec::encode(samples[1]);
    QByteArray tooLong(4, '\0');
    qToBigEndian(quint32(LibraryPageCodec::maximumMessageSize + 1), tooLong.data());
    QByteArray trailing = good;
    trailing[3] = char(trailing[3] + 1);
    trailing += 'x';
    const quint8 url = fields::url.id;
    const quint8 ok = fields::ok.id;
    const quint8 request = fields::request.id;
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"a length over the limit", tooLong},
        {"bytes after the fields", trailing},
        {"no type", frame([](QDataStream& s) { head(s, 0, 0); })},
        {"a type past the vocabulary",
         frame([](QDataStream& s) { head(s, lastLibraryPageMessageType + 1, 0); })},
        {"a field past the vocabulary", frame([](QDataStream& s) {
             head(s, quint8(Type::open), 1);
             s << quint8(200) << qint64(1);
         })},
        {"a field twice", frame([&](QDataStream& s) {
             head(s, quint8(Type::open), 2);
             s << request << qint64(1) << request << qint64(2);
         })},
        {"more fields than there are", frame([](QDataStream& s) { head(s, quint8(Type::open), 255); })},
        {"a flag that is neither", frame([&](QDataStream& s) {
             head(s, quint8(Type::loadFinished), 1);
             s << ok << quint8(2);
         })},
        {"a text longer than the frame", frame([&](QDataStream& s) {
             head(s, quint8(Type::open), 1);
             s << url << quint32(1000) << quint8('a');
         })},
        {"a text that is no UTF-8", frame([&](QDataStream& s) {
             head(s, quint8(Type::open), 1);
             s << url << QByteArray("\xff\xfe\x80");
         })},
        {"an integer cut short", frame([&](QDataStream& s) {
             head(s, quint8(Type::reply), 1);
             s << request << quint16(1);
         })},
        {"a head cut short", frame([](QDataStream& s) { s << quint8(Type::open) << quint16(0); })},
        {"a bit array of negative length in a stream of variants", frame([](QDataStream& s) {
             s << QStringLiteral("open") << qint32(1) << quint32(1) << QStringLiteral("x")
               << quint32(QMetaType::QBitArray) << quint8(0) << qint32(-16);
         })},
        {"lists nested 25,000 deep in a stream of variants", frame([](QDataStream& s) {
             s << QStringLiteral("open") << qint32(1) << quint32(1) << QStringLiteral("x");
             nestedList(s, 25000);
         })},
    };
    for (const Case& c : cases) {
        QByteArray buffer = c.bytes;
        bool broken = false;
        EXPECT_FALSE(LibraryPageCodec::takeNext(buffer, broken).has_value()) << c.name;
        EXPECT_TRUE(broken) << c.name;
    }
}

// Each type with the fields it needs and those it may leave out: a message that lacks one it needs
// is broken, as an unknown type is, rather than read as 0 or "" (a window 0 to embed).
TEST(LibraryPageCodecTest, AMessageWithoutAFieldItsTypeNeedsBreaksTheStream) {
    using Ids = QList<quint8>;
    const quint8 url = fields::url.id;
    const quint8 request = fields::request.id;
    struct Case {
        Type type;
        Ids needed;
        Ids optional;
    };
    const Case cases[] = {
        {Type::open,
         {url, fields::width.id, fields::height.id, fields::origin.id, fields::appVersion.id,
          fields::deadline.id, fields::shortcuts.id},
         {fields::environmentKey.id}},
        {Type::reload, {}, {}},
        {Type::setDeadline, {fields::deadline.id}, {}},
        {Type::reply, {request}, {fields::result.id, fields::error.id}},
        {Type::requestText, {request}, {}},
        {Type::edit, {fields::command.id}, {}},
        {Type::close, {}, {}},
        {Type::quit, {}, {}},
        {Type::window, {fields::windowId.id}, {}},
        {Type::url, {url}, {}},
        {Type::route, {fields::path.id}, {}},
        {Type::signIn, {}, {}},
        {Type::loadStarted, {}, {}},
        {Type::loadFinished, {fields::ok.id}, {}},
        {Type::timedOut, {}, {}},
        {Type::external, {url}, {}},
        {Type::bridge,
         {request, fields::name.id, fields::mainFrame.id, fields::scheme.id, fields::host.id, fields::port.id,
          fields::body.id},
         {}},
        {Type::text, {request}, {fields::text.id}},
        {Type::shortcut, {fields::key.id, fields::modifiers.id}, {}},
        {Type::paste, {}, {}},
        {Type::keyboard, {fields::focused.id}, {}},
    };
    ASSERT_EQ(std::size(cases), std::size_t(lastLibraryPageMessageType)) << "a type without its row";

    // A value of each field's own kind.
    std::map<quint8, LibraryPageMessage::Value> sample;
#define VESK_SAMPLE_VALUE(name, type, number) sample[number] = LibraryPageMessage::Value(type{});
    VESK_LIBRARY_PAGE_FIELDS(VESK_SAMPLE_VALUE)
#undef VESK_SAMPLE_VALUE
    const auto reads = [&](Type type, const Ids& ids) {
        LibraryPageMessage message(type, 1);
        for (const quint8 id : ids)
            message.setRaw(id, sample.at(id));
        QByteArray buffer = LibraryPageCodec::encode(message);
        bool broken = false;
        const auto read = LibraryPageCodec::takeNext(buffer, broken);
        EXPECT_EQ(broken, !read.has_value());
        return read == message;
    };
    for (const Case& c : cases) {
        const int type = int(c.type);
        EXPECT_TRUE(reads(c.type, c.needed + c.optional)) << type;
        EXPECT_TRUE(reads(c.type, c.needed)) << type;
        for (const quint8 left : c.needed) {
            Ids without = c.needed + c.optional;
            without.removeOne(left);
            EXPECT_FALSE(reads(c.type, without)) << type << " without field " << int(left);
        }
    }
}

TEST(LibraryPageChannelTest, CarriesMessagesBothWaysAndSaysWhenTheOtherEndGoes) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto program = std::make_unique<LibraryPageChannel>(fds[0]);
    auto host = std::make_unique<LibraryPageChannel>(fds[1]);
    QList<LibraryPageMessage> atHost;
    QList<LibraryPageMessage> atProgram;
    QObject::connect(host.get(), &LibraryPageChannel::received,
                     [&](const LibraryPageMessage& message) { atHost.append(message); });
    QObject::connect(program.get(), &LibraryPageChannel::received,
                     [&](const LibraryPageMessage& message) { atProgram.append(message); });
    int closed = 0;
    QObject::connect(program.get(), &LibraryPageChannel::closed, [&] { ++closed; });

    for (const LibraryPageMessage& message : samples)
        program->send(message);
    // Larger than a socket's buffer: it arrives in pieces.
    const LibraryPageMessage big =
        LibraryPageMessage(Type::text, 2).set(fields::request, 1).set(fields::text, QString(600000, u'x'));
    host->send(big);
    ASSERT_TRUE(
        vesk::test::spinUntil([&] { return atHost.size() == samples.size() && atProgram.size() == 1; }, 10s));
    EXPECT_EQ(atHost, samples);
    EXPECT_EQ(atProgram.first(), big);

    host.reset();
    ASSERT_TRUE(vesk::test::spinUntil([&] { return closed > 0; }, 10s));
    EXPECT_FALSE(program->isOpen());
    program->send(samples[0]);
    EXPECT_EQ(closed, 1);
}
