// The library page channel's framing, and a channel over a real socket pair.
#include "VeskMac/library/LibraryPageChannel.h"

#include "tests/support/RunTask.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

using namespace vesk;
using namespace std::chrono_literals;

namespace {

const QList<LibraryPageMessage> samples{
    {QStringLiteral("quit"), 0, {}},
    {QStringLiteral("open"),
     3,
     {{QStringLiteral("url"), QStringLiteral("http://127.0.0.1:1/my/lists/a%2Fb")},
      {QStringLiteral("deadline"), qint64(60000)}}},
    {QStringLiteral("reply"),
     7,
     {{QStringLiteral("request"), qint64(1) << 40},
      {QStringLiteral("result"), QByteArray("{\"accessToken\":\"\xc3\xa9t\\u0000\"}")}}},
    {QStringLiteral("window"),
     1,
     {{QStringLiteral("id"), quint64(0xffffffffffULL)}, {QStringLiteral("ok"), true}}},
};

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
}

TEST(LibraryPageCodecTest, WhatCannotBeOursBreaksTheStream) {
    const QByteArray good = LibraryPageCodec::encode(samples[1]);
    QByteArray tooLong(4, '\0');
    qToBigEndian(quint32(LibraryPageCodec::maximumMessageSize + 1), tooLong.data());
    QByteArray trailing = good;
    trailing[3] = char(trailing[3] + 1);
    trailing += 'x';
    QByteArray garbage(4, '\0');
    qToBigEndian(quint32(3), garbage.data());
    garbage += "abc";
    const LibraryPageMessage untyped{QString(), 1, {}};
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {{"a length over the limit", tooLong},
                          {"bytes after the fields", trailing},
                          {"no stream at all", garbage},
                          {"no type", LibraryPageCodec::encode(untyped)}};
    for (const Case& c : cases) {
        QByteArray buffer = c.bytes;
        bool broken = false;
        EXPECT_FALSE(LibraryPageCodec::takeNext(buffer, broken).has_value()) << c.name;
        EXPECT_TRUE(broken) << c.name;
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
    const LibraryPageMessage big{
        QStringLiteral("text"), 2, {{QStringLiteral("text"), QString(600000, u'x')}}};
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
