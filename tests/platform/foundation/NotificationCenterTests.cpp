/*
 * Exercises registration, delivery by name and removal of observers on a notification centre. Each
 * test builds its own centre, so nothing carries over between them. An observation lasts as long
 * as the token from addObserver, unless the token is detached and a context object takes over.
 * post runs observers on the caller's thread before it returns, while postOnMain needs the main
 * thread's event loop to run.
 */
#include "platform/foundation/NotificationCenter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace vesk;

TEST(NotificationCenterTests, PostDeliversAtOnceOnThePostingThreadToObserversOfThatName) {
    NotificationCenter center;
    QStringList calls;
    QVariantMap received;
    auto a =
        center.addObserver(QStringLiteral("PushPermissionPromptStore.didChange"), [&](const Notification& n) {
            calls.append(QStringLiteral("a"));
            received = n.userInfo;
        });
    auto b = center.addObserver(QStringLiteral("PushPermissionPromptStore.didChange"),
                                [&](const Notification&) { calls.append(QStringLiteral("b")); });
    auto other = center.addObserver(QStringLiteral("Other"),
                                    [&](const Notification&) { calls.append(QStringLiteral("other")); });

    center.post(QStringLiteral("PushPermissionPromptStore.didChange"), {{QStringLiteral("k"), 1}});
    // Comparing the whole list straight after post shows that delivery was synchronous, in
    // registration order, and skipped the observer of "Other".
    EXPECT_EQ(calls, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(received.value(QStringLiteral("k")), 1);

    std::thread::id deliveredOn;
    auto c = center.addObserver(QStringLiteral("Threaded"),
                                [&](const Notification&) { deliveredOn = std::this_thread::get_id(); });
    std::thread::id poster;
    std::thread([&] {
        poster = std::this_thread::get_id();
        center.post(QStringLiteral("Threaded"));
    }).join();
    EXPECT_EQ(deliveredOn, poster);
}

TEST(NotificationCenterTests, ADroppedTokenOrADeadContextEndsTheObservation) {
    NotificationCenter center;
    int calls = 0;
    auto token = center.addObserver(QStringLiteral("n"), [&](const Notification&) { ++calls; });
    token.reset();
    center.post(QStringLiteral("n"));
    EXPECT_EQ(calls, 0);

    auto context = std::make_unique<QObject>();
    auto tied = center.addObserver(QStringLiteral("n"), context.get(), [&](const Notification&) { ++calls; });
    tied.detach(); // lives on with its context
    center.post(QStringLiteral("n"));
    EXPECT_EQ(calls, 1);
    // The detached token no longer ends the observation, so destroying the context has to
    // unregister it. calls then stays at 1.
    context.reset();
    EXPECT_EQ(center.observerCount(QStringLiteral("n")), 0);
    center.post(QStringLiteral("n"));
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenterTests, AnObserverRemovedDuringDeliveryIsNotCalledAfterward) {
    NotificationCenter center;
    ObserverToken second;
    int secondCalls = 0;
    // second is still empty here and is captured by reference; the next statement fills it before
    // post runs this observer. The order of registration matters, because this observer has to be
    // called first to remove the other in mid-delivery.
    auto first = center.addObserver(QStringLiteral("n"), [&](const Notification&) { second.reset(); });
    second = center.addObserver(QStringLiteral("n"), [&](const Notification&) { ++secondCalls; });
    center.post(QStringLiteral("n"));
    EXPECT_EQ(secondCalls, 0);
}

TEST(NotificationCenterTests, AThrowingObserverDoesNotStopTheOthers) {
    NotificationCenter center;
    int calls = 0;
    auto a = center.addObserver(QStringLiteral("n"),
                                [](const Notification&) { throw std::runtime_error("boom"); });
    auto b = center.addObserver(QStringLiteral("n"), [&](const Notification&) { ++calls; });
    EXPECT_NO_THROW(center.post(QStringLiteral("n")));
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenterTests, ATokenMayOutliveItsCentre) {
    ObserverToken token;
    {
        NotificationCenter center;
        token = center.addObserver(QStringLiteral("n"), [](const Notification&) {});
        EXPECT_TRUE(token.isActive());
    }
    EXPECT_FALSE(token.isActive());
    token.reset();
}

TEST(NotificationCenterTests, PostOnMainDeliversLaterOnTheMainThread) {
    NotificationCenter center;
    QThread* deliveredOn = nullptr;
    QVariantMap received;
    QEventLoop loop;
    auto token =
        center.addObserver(QStringLiteral("BackgroundUploadStore.didChange"), [&](const Notification& n) {
            deliveredOn = QThread::currentThread();
            received = n.userInfo;
            loop.quit();
        });
    std::thread([&] {
        center.postOnMain(QStringLiteral("BackgroundUploadStore.didChange"), {{QStringLiteral("count"), 2}});
    }).join();
    // The posting thread is already joined, yet nothing has arrived: delivery waits for the event
    // loop, which starts at exec.
    EXPECT_EQ(deliveredOn, nullptr);
    // Ends the loop after 5 seconds, so a lost notification fails the expectations below instead
    // of hanging the run.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(received.value(QStringLiteral("count")), 2);
}

TEST(NotificationCenterTests, RegistrationIsSafeWhileOtherThreadsPost) {
    NotificationCenter center;
    std::atomic<int> calls{0};
    std::atomic<bool> stop{false};
    auto steady = center.addObserver(QStringLiteral("n"), [&](const Notification&) { ++calls; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            while (!stop)
                center.post(QStringLiteral("n"));
        });
    }
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                auto token = center.addObserver(QStringLiteral("n"), [](const Notification&) {});
                // Outlives tied, which is declared after it. As tied is detached, it is the end of
                // context that removes this observer, on the thread that made it.
                QObject context;
                auto tied = center.addObserver(QStringLiteral("n"), &context, [](const Notification&) {});
                tied.detach();
            }
        });
    }
    // Threads 3 to 5 register and are joined first, while 0 to 2 keep posting. Setting stop any
    // earlier would let registrations run without the posts they have to compete with.
    for (int t = 3; t < 6; ++t)
        threads[static_cast<size_t>(t)].join();
    stop = true;
    for (int t = 0; t < 3; ++t)
        threads[static_cast<size_t>(t)].join();
    // The registering threads made 3 * 300 * 2 = 1800 observers; all must be gone, which leaves
    // steady.
    EXPECT_EQ(center.observerCount(QStringLiteral("n")), 1);
    EXPECT_GT(calls.load(), 0);
}
