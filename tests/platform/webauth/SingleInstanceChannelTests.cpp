#include "platform/webauth/SingleInstanceChannel.h"

#include "tests/platform/webauth/WebauthTestSupport.h"
#include "tests/support/RunTask.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <memory>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vesk {
namespace {

using test::spinUntil;

const QString kName = QStringLiteral("example.vesk.test");

// send() blocks until the server answers, so it runs on another thread while this one
// serves the event loop.
bool sendFromAnotherThread(const QString& name, const QString& message) {
    auto result = std::async(std::launch::async, [=] { return SingleInstanceChannel::send(name, message); });
    EXPECT_TRUE(
        spinUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                  std::chrono::seconds(10)));
    return result.get();
}

mode_t modeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode;
}

class SingleInstanceChannelTest : public ::testing::Test {
protected:
    test::TemporaryRuntimeDir runtime;
};

TEST_F(SingleInstanceChannelTest, DeliversMessagesOfASecondSenderToTheRunningInstance) {
    SingleInstanceChannel channel(kName);
    ASSERT_EQ(test::runTask(channel.listen()), SingleInstanceChannel::ListenResult::listening);
    QSignalSpy received(&channel, &SingleInstanceChannel::messageReceived);

    EXPECT_TRUE(sendFromAnotherThread(kName, QStringLiteral("vesk-mac-auth://callback?state=a&code=b")));
    EXPECT_TRUE(sendFromAnotherThread(kName, QStringLiteral("second \u00e9")));
    ASSERT_TRUE(spinUntil([&] { return received.count() == 2; }));
    EXPECT_EQ(received.at(0).at(0).toString(), QStringLiteral("vesk-mac-auth://callback?state=a&code=b"));
    EXPECT_EQ(received.at(1).at(0).toString(), QStringLiteral("second \u00e9"));

    // Only one instance listens at a time.
    SingleInstanceChannel other(kName);
    EXPECT_EQ(test::runTask(other.listen()), SingleInstanceChannel::ListenResult::alreadyRunning);

    // Too long, or more than one line: refused before it is sent.
    EXPECT_FALSE(sendFromAnotherThread(kName, QString(SingleInstanceChannel::maxMessageBytes + 1, u'x')));
    EXPECT_FALSE(sendFromAnotherThread(kName, QStringLiteral("a\nb")));
    QCoreApplication::processEvents();
    EXPECT_EQ(received.count(), 2);
}

TEST_F(SingleInstanceChannelTest, NobodyListening) {
    EXPECT_FALSE(SingleInstanceChannel::send(kName, QStringLiteral("x"), std::chrono::milliseconds(200)));
    SingleInstanceChannel channel(kName);
    ASSERT_EQ(test::runTask(channel.listen()), SingleInstanceChannel::ListenResult::listening);
    channel.close();
    EXPECT_FALSE(SingleInstanceChannel::send(kName, QStringLiteral("x"), std::chrono::milliseconds(200)));
    // A later instance takes over the name.
    SingleInstanceChannel next(kName);
    EXPECT_EQ(test::runTask(next.listen()), SingleInstanceChannel::ListenResult::listening);
}

// What a crashed instance leaves behind is replaced; anything else at the path is left alone.
TEST_F(SingleInstanceChannelTest, LeftoversAtTheSocketPath) {
    const QByteArray path = QFile::encodeName(*SingleInstanceChannel::socketPath(kName));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    {
        SingleInstanceChannel channel(kName);
        EXPECT_EQ(test::runTask(channel.listen()), SingleInstanceChannel::ListenResult::listening);
    }
    QFile plain(QString::fromLocal8Bit(path));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    SingleInstanceChannel channel(kName);
    EXPECT_EQ(test::runTask(channel.listen()), SingleInstanceChannel::ListenResult::failed);
    EXPECT_TRUE(QFile::exists(QString::fromLocal8Bit(path)));
}

TEST_F(SingleInstanceChannelTest, FolderAndSocketAreTheUsersAlone) {
    SingleInstanceChannel channel(kName);
    ASSERT_EQ(test::runTask(channel.listen()), SingleInstanceChannel::ListenResult::listening);
    const QString path = *SingleInstanceChannel::socketPath(kName);
    EXPECT_EQ(path, runtime.path() + QStringLiteral("/vesk/example.vesk.test.sock"));
    EXPECT_EQ(modeOf(runtime.path() + QStringLiteral("/vesk")) & 0777, 0700u);
    const mode_t socketMode = modeOf(path);
    EXPECT_TRUE(S_ISSOCK(socketMode));
    EXPECT_EQ(socketMode & 077, 0u);
}

TEST_F(SingleInstanceChannelTest, UnsafeNamesAndFoldersAreRefused) {
    for (const auto& name :
         {QStringLiteral("../x"), QStringLiteral("a/b"), QStringLiteral(""), QStringLiteral("..")}) {
        EXPECT_EQ(SingleInstanceChannel::socketPath(name), std::nullopt) << name.toStdString();
    }
    ASSERT_TRUE(SingleInstanceChannel::socketPath(kName).has_value());
    const QByteArray folder = QFile::encodeName(runtime.path() + QStringLiteral("/vesk"));
    ASSERT_EQ(::chmod(folder.constData(), 0755), 0);
    EXPECT_EQ(SingleInstanceChannel::socketPath(kName), std::nullopt);
    SingleInstanceChannel channel(kName);
    EXPECT_EQ(test::runTask(channel.listen()), SingleInstanceChannel::ListenResult::failed);
    ASSERT_EQ(::chmod(folder.constData(), 0700), 0);

    // A link in place of the folder is not followed.
    ASSERT_EQ(::rmdir(folder.constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(runtime.path()).constData(), folder.constData()), 0);
    EXPECT_EQ(SingleInstanceChannel::socketPath(kName), std::nullopt);
}

// A raw peer on the channel's socket, on this thread's event loop.
std::unique_ptr<QLocalSocket> connectPeer(const QString& name) {
    auto peer = std::make_unique<QLocalSocket>();
    peer->connectToServer(*SingleInstanceChannel::socketPath(name));
    EXPECT_TRUE(spinUntil([&] { return peer->state() == QLocalSocket::ConnectedState; }));
    return peer;
}

bool droppedByTheServer(QLocalSocket& peer) {
    return spinUntil([&] { return peer.state() == QLocalSocket::UnconnectedState; });
}

// Peers that send part of a line and stop are dropped at the deadline, not held for good.
TEST_F(SingleInstanceChannelTest, APeerThatStopsHalfwayIsDroppedAtItsDeadline) {
    SingleInstanceChannel::Options options;
    options.peerDeadline = std::chrono::milliseconds(50);
    SingleInstanceChannel channel(kName, options);
    ASSERT_EQ(test::runTask(channel.listen()), SingleInstanceChannel::ListenResult::listening);
    QSignalSpy received(&channel, &SingleInstanceChannel::messageReceived);

    for (const QByteArray& partial : {QByteArray(), QByteArray("vesk-mac-auth://callback?state=a")}) {
        SCOPED_TRACE(partial.toStdString());
        auto peer = connectPeer(kName);
        peer->write(partial);
        peer->flush();
        EXPECT_TRUE(droppedByTheServer(*peer));
        EXPECT_TRUE(spinUntil([&] { return channel.peerCount() == 0; }));
    }
    EXPECT_EQ(received.count(), 0);
    // The channel still serves whole lines.
    EXPECT_TRUE(sendFromAnotherThread(kName, QStringLiteral("whole")));
    ASSERT_TRUE(spinUntil([&] { return received.count() == 1; }));
    EXPECT_TRUE(spinUntil([&] { return channel.peerCount() == 0; }));
}

// Held peers that stop halfway must not keep a real second launch out: when the channel is
// full, the newcomer takes the place of the oldest unfinished peer.
TEST_F(SingleInstanceChannelTest, WhenFullTheOldestUnfinishedPeerMakesRoomForANewcomer) {
    SingleInstanceChannel::Options options;
    options.peerDeadline = std::chrono::minutes(1);
    options.maxPeers = 3;
    SingleInstanceChannel channel(kName, options);
    ASSERT_EQ(test::runTask(channel.listen()), SingleInstanceChannel::ListenResult::listening);
    QSignalSpy received(&channel, &SingleInstanceChannel::messageReceived);
    std::vector<std::unique_ptr<QLocalSocket>> held;
    for (int i = 0; i < options.maxPeers; ++i) {
        held.push_back(connectPeer(kName));
        held.back()->write("part");
        held.back()->flush();
        // One at a time, so the order of arrival is known.
        ASSERT_TRUE(spinUntil([&] { return channel.peerCount() == i + 1; }));
    }

    // A real launch while full is delivered, and the first peer held is the one dropped.
    EXPECT_TRUE(sendFromAnotherThread(kName, QStringLiteral("second launch")));
    ASSERT_TRUE(spinUntil([&] { return received.count() == 1; }));
    EXPECT_EQ(received.at(0).at(0).toString(), QStringLiteral("second launch"));
    EXPECT_TRUE(droppedByTheServer(*held[0]));
    EXPECT_EQ(held[1]->state(), QLocalSocket::ConnectedState);
    EXPECT_EQ(held[2]->state(), QLocalSocket::ConnectedState);

    // The launch's place is free again once it is done; the next silent newcomer fills it and
    // the one after that takes the next oldest place.
    ASSERT_TRUE(spinUntil([&] { return channel.peerCount() == options.maxPeers - 1; }));
    std::vector<std::unique_ptr<QLocalSocket>> extra;
    for (int i = 0; i < 2; ++i) {
        extra.push_back(connectPeer(kName));
        extra.back()->write("part");
        extra.back()->flush();
    }
    EXPECT_TRUE(droppedByTheServer(*held[1]));
    EXPECT_TRUE(spinUntil([&] { return channel.peerCount() == options.maxPeers; }));
    EXPECT_EQ(held[2]->state(), QLocalSocket::ConnectedState);
    for (const auto& peer : extra)
        EXPECT_EQ(peer->state(), QLocalSocket::ConnectedState);

    // Once they go, nothing is held.
    held.clear();
    extra.clear();
    EXPECT_TRUE(spinUntil([&] { return channel.peerCount() == 0; }));
}

// A peer that has sent its whole line is done, though it is only deleted once the loop is back
// where it was let go. While the instance is still busy with its message (a dialog over it,
// say, turning the loop), a newcomer takes the place of a peer still sending, not of the one
// that is done.
TEST_F(SingleInstanceChannelTest, WhileAMessageIsHandledANewcomerTakesTheUnfinishedPeersPlace) {
    SingleInstanceChannel::Options options;
    options.peerDeadline = std::chrono::minutes(1);
    options.maxPeers = 2;
    int accepted = 0;
    options.peerUser = [&accepted](qintptr descriptor) {
        ++accepted;
        return SingleInstanceChannel::peerUser(descriptor);
    };
    SingleInstanceChannel channel(kName, options);
    ASSERT_EQ(test::runTask(channel.listen()), SingleInstanceChannel::ListenResult::listening);
    // The first to come is the one that finishes; the second stops halfway.
    auto finishing = connectPeer(kName);
    ASSERT_TRUE(spinUntil([&] { return channel.peerCount() == 1; }));
    auto stalled = connectPeer(kName);
    stalled->write("part");
    stalled->flush();
    ASSERT_TRUE(spinUntil([&] { return channel.peerCount() == 2; }));

    std::unique_ptr<QLocalSocket> newcomer;
    bool newcomerAccepted = false;
    QObject handling;
    QObject::connect(&channel, &SingleInstanceChannel::messageReceived, &handling, [&] {
        newcomer = connectPeer(kName);
        newcomer->write("part");
        newcomer->flush();
        newcomerAccepted = spinUntil([&] { return accepted == 3; });
    });
    finishing->write("vesk-mac-auth://callback?state=a\n");
    finishing->flush();
    ASSERT_TRUE(spinUntil([&] { return newcomer != nullptr; }));
    ASSERT_TRUE(newcomerAccepted);

    EXPECT_TRUE(droppedByTheServer(*stalled));
    EXPECT_TRUE(spinUntil([&] { return finishing->canReadLine(); }));
    EXPECT_EQ(finishing->readLine(), QByteArray("ok\n"));
    EXPECT_EQ(newcomer->state(), QLocalSocket::ConnectedState);
    // Once the finished peer is deleted (nothing else posted here wakes the loop for it), the
    // newcomer alone is held.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(channel.peerCount(), 1);
}

// The peer check is reached whatever the folder and socket modes already keep out.
TEST_F(SingleInstanceChannelTest, APeerOfAnotherUserOrOfNoKnownUserIsDropped) {
    const struct {
        const char* name;
        std::optional<uid_t> user;
        bool delivered;
    } cases[] = {
        {"this user", ::getuid(), true},
        {"another user", ::getuid() + 1, false},
        {"root when we are not, or the reverse", ::getuid() == 0 ? 65534 : 0, false},
        {"no credentials", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SingleInstanceChannel::Options options;
        QList<qintptr> asked;
        options.peerUser = [&](qintptr descriptor) {
            asked.append(descriptor);
            return c.user;
        };
        SingleInstanceChannel channel(kName, options);
        ASSERT_EQ(test::runTask(channel.listen()), SingleInstanceChannel::ListenResult::listening);
        QSignalSpy received(&channel, &SingleInstanceChannel::messageReceived);
        EXPECT_EQ(sendFromAnotherThread(kName, QStringLiteral("message")), c.delivered);
        QCoreApplication::processEvents();
        EXPECT_EQ(received.count(), c.delivered ? 1 : 0);
        EXPECT_EQ(asked.size(), 1);
    }

    // The kernel's answer for a connected pair is this user.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(SingleInstanceChannel::peerUser(pair[0]), ::getuid());
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_EQ(SingleInstanceChannel::peerUser(-1), std::nullopt);
}

TEST_F(SingleInstanceChannelTest, AFolderOthersCouldEnterIsRefusedBitByBit) {
    const QByteArray folder = QFile::encodeName(runtime.path() + QStringLiteral("/vesk"));
    ASSERT_TRUE(SingleInstanceChannel::socketPath(kName).has_value());
    for (const mode_t bit : {040, 020, 010, 004, 002, 001}) {
        SCOPED_TRACE(bit);
        ASSERT_EQ(::chmod(folder.constData(), 0700 | bit), 0);
        EXPECT_EQ(SingleInstanceChannel::socketPath(kName), std::nullopt);
        ASSERT_EQ(::chmod(folder.constData(), 0700), 0);
    }
    EXPECT_TRUE(SingleInstanceChannel::socketPath(kName).has_value());
    if (::getuid() == 0) {
        // Owned by someone else, even closed to everyone else.
        ASSERT_EQ(::chown(folder.constData(), 65534, 65534), 0);
        EXPECT_EQ(SingleInstanceChannel::socketPath(kName), std::nullopt);
        ASSERT_EQ(::chown(folder.constData(), 0, 0), 0);
    }
    // A file in the folder's place.
    ASSERT_EQ(::rmdir(folder.constData()), 0);
    QFile file(QString::fromLocal8Bit(folder));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_EQ(::chmod(folder.constData(), 0700), 0);
    EXPECT_EQ(SingleInstanceChannel::socketPath(kName), std::nullopt);
}

// An instance that is there but does not take the connection (its queue full) is waited for
// without stopping the event loop.
TEST_F(SingleInstanceChannelTest, StartUpKeepsTheLoopTurningWhileAnInstanceDoesNotAnswer) {
    const QByteArray path = QFile::encodeName(*SingleInstanceChannel::socketPath(kName));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::chmod(path.constData(), 0600), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> queued;
    for (int i = 0; i < 64; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        const int connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        queued.push_back(fd);
        if (connected != 0) {
            break; // the queue is full
        }
    }

    SingleInstanceChannel::Options options;
    options.probeTimeout = std::chrono::milliseconds(300);
    SingleInstanceChannel channel(kName, options);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(std::chrono::milliseconds(5));
    const auto result = test::runTask(channel.listen());
    ticker.stop();
    EXPECT_GT(ticks, 5) << "the loop stood still while the instance was looked for";
    // Nobody answered within the time-out: the socket counts as left behind.
    EXPECT_EQ(result, SingleInstanceChannel::ListenResult::listening);
    for (const int fd : queued) {
        ::close(fd);
    }
    ::close(listener);
}

// Another user can neither reach our socket nor have our callback delivered to theirs.
// Needs root to act as another user.
TEST_F(SingleInstanceChannelTest, AnotherUserCannotConnectAndASocketOfAnotherUserIsNotUsed) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to switch to another user";
    }
    SingleInstanceChannel channel(kName);
    ASSERT_EQ(test::runTask(channel.listen()), SingleInstanceChannel::ListenResult::listening);
    QSignalSpy received(&channel, &SingleInstanceChannel::messageReceived);
    const QByteArray path = QFile::encodeName(*SingleInstanceChannel::socketPath(kName));

    // A child that becomes "nobody" and tries the socket directly.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(2);
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
        const int connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        if (connected == 0) {
            const char message[] = "vesk-mac-auth://callback?from=other\n";
            (void)!::write(fd, message, sizeof(message) - 1);
            ::_exit(1);
        }
        ::_exit(errno == EACCES ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user reached the socket";
    QCoreApplication::processEvents();
    EXPECT_EQ(received.count(), 0);

    // A socket owned by someone else is never written to.
    ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
    EXPECT_FALSE(sendFromAnotherThread(kName, QStringLiteral("vesk-mac-auth://callback?state=a&code=b")));
    QCoreApplication::processEvents();
    EXPECT_EQ(received.count(), 0);
    SingleInstanceChannel second(kName);
    EXPECT_EQ(test::runTask(second.listen()), SingleInstanceChannel::ListenResult::failed);
}

} // namespace
} // namespace vesk
