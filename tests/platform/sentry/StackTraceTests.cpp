// Stack traces in error reports: the capturing thread's for messages, the main thread's, taken
// by the watchdog while it hangs, for hangs; frames named, in the service's order, in-app by
// module.

#include "platform/sentry/SentryHub.h"
#include "platform/sentry/StackTrace.h"
#include "tests/support/FakeErrorReportServer.h"
#include "tests/support/RunTask.h"

#include <QJsonArray>
#include <QObject>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <link.h>
#include <signal.h>

#include <atomic>
#include <future>
#include <thread>

// Outside any anonymous namespace and never inlined: the frames these leave are named from
// the test program's exported symbols, as the program's libraries' are.
namespace vesk::stacktrace_test {

__attribute__((noinline)) void reportFromHere(SentryHub& hub) {
    hub.captureMessage(QStringLiteral("Sync stalled"));
    asm volatile("" ::: "memory"); // keeps this frame on the stack (no tail call)
}

// Says it is in here (when asked), then waits until released.
__attribute__((noinline)) void holdUntil(std::promise<void>* entered, std::future<void>& released) {
    if (entered) {
        entered->set_value();
    }
    released.wait_for(std::chrono::seconds(10));
    asm volatile("" ::: "memory");
}

// Runs until released, never leaving this function (the builtin is inlined even unoptimised,
// unlike std::atomic's load): a sample lands inside it.
__attribute__((noinline)) void spinUntil(std::atomic<bool>* spinning, const bool* released) {
    spinning->store(true);
    while (!__atomic_load_n(released, __ATOMIC_RELAXED)) {
        asm volatile("" ::: "memory");
    }
}

// Only its address is used: where a function starts, right after whatever lies before it.
__attribute__((noinline)) int startsAFunction(int x) {
    asm volatile("" ::: "memory");
    return x + 1;
}

} // namespace vesk::stacktrace_test

namespace vesk {
namespace {

QJsonArray framesOf(const QJsonObject& stacktrace) {
    return stacktrace.value(QStringLiteral("frames")).toArray();
}

// The index of the first frame whose function contains name; -1 when none does.
qsizetype frameNamed(const QJsonArray& frames, const QString& name) {
    for (qsizetype i = 0; i < frames.size(); ++i) {
        if (frames.at(i).toObject().value(QStringLiteral("function")).toString().contains(name)) {
            return i;
        }
    }
    return -1;
}

TEST(StackTraces, ModuleNamesAndInAppPrefixes) {
    struct Case {
        const char* path;
        const char* module;
        bool inApp;
    };
    const QStringList prefixes{QStringLiteral("VeskAPI"), QStringLiteral("VeskConstants"),
                               QStringLiteral("VeskMac")};
    const Case cases[] = {
        {"/opt/vesk/lib/libVeskAPI.so", "VeskAPI", true},
        {"/opt/vesk/lib/libVeskConstants.so.1.0.0", "VeskConstants", true},
        {"/opt/vesk/bin/VeskMac", "VeskMac", true},
        {"/opt/vesk/lib/libVeskMacLibraryWindow.so", "VeskMacLibraryWindow", true}, // a prefix
        {"/usr/lib/x86_64-linux-gnu/libQt6Core.so.6", "Qt6Core", false},
        {"/usr/lib/x86_64-linux-gnu/libc.so.6", "c", false},
        {"/opt/vesk/lib/libVeskSentry.so", "VeskSentry", false},
        {"/opt/other/API", "API", false},
    };
    for (const Case& c : cases) {
        const QString module = StackTraces::moduleName(QString::fromLatin1(c.path));
        EXPECT_EQ(module, QString::fromLatin1(c.module)) << c.path;
        EXPECT_EQ(StackTraces::isInApp(module, prefixes), c.inApp) << c.path;
    }
    EXPECT_FALSE(StackTraces::isInApp(QStringLiteral("anything"), {QString()}));
    EXPECT_EQ(StackTraces::executableModule(), QStringLiteral("sentry_tests"));
}

class StackTraceHubTest : public ::testing::Test {
protected:
    SentryOptions options() const {
        SentryOptions o;
        o.dsn = server.dsn();
        o.appHangTimeout = std::chrono::milliseconds(0);
        return o;
    }
    bool received(qsizetype count) {
        return test::spinUntil([&] { return server.events().size() >= count; }, std::chrono::seconds(10));
    }

    test::FakeErrorReportServer server;
};

TEST_F(StackTraceHubTest, AMessageCarriesTheCallersFramesOldestFirstWithInAppMarked) {
    SentryOptions o = options();
    o.inAppIncludes = {QStringLiteral("Qt6Core")};
    SentryHub hub;
    hub.start(o);
    // Through Qt, so a configured module's frames lie between the test's own.
    QObject context;
    QMetaObject::invokeMethod(
        &context, [&] { stacktrace_test::reportFromHere(hub); }, Qt::DirectConnection);
    ASSERT_TRUE(received(1));
    ASSERT_TRUE(server.malformed().isEmpty()) << server.malformed().join(u',').toStdString();

    const QJsonArray threads = server.events()
                                   .at(0)
                                   .value(QStringLiteral("threads"))
                                   .toObject()
                                   .value(QStringLiteral("values"))
                                   .toArray();
    ASSERT_EQ(threads.size(), 1);
    const QJsonObject thread = threads.at(0).toObject();
    EXPECT_TRUE(thread.value(QStringLiteral("current")).toBool());
    EXPECT_TRUE(thread.value(QStringLiteral("main")).toBool());
    const QJsonArray frames = framesOf(thread.value(QStringLiteral("stacktrace")).toObject());
    ASSERT_GE(frames.size(), 3);

    // Innermost last: the caller of the client, not the client's own frames.
    const QJsonObject innermost = frames.last().toObject();
    EXPECT_TRUE(
        innermost.value(QStringLiteral("function")).toString().contains(QStringLiteral("reportFromHere")))
        << innermost.value(QStringLiteral("function")).toString().toStdString();
    EXPECT_TRUE(innermost.value(QStringLiteral("in_app")).toBool());
    EXPECT_EQ(innermost.value(QStringLiteral("module")).toString(), QStringLiteral("sentry_tests"));
    EXPECT_TRUE(
        innermost.value(QStringLiteral("instruction_addr")).toString().startsWith(QStringLiteral("0x")));
    const qsizetype mainIndex = frameNamed(frames, QStringLiteral("main"));
    EXPECT_GE(mainIndex, 0);
    EXPECT_LT(mainIndex, frames.size() - 1);

    bool configuredInApp = false;
    bool systemNotInApp = false;
    for (const QJsonValue& value : frames) {
        const QJsonObject frame = value.toObject();
        const QString module = frame.value(QStringLiteral("module")).toString();
        EXPECT_NE(module, QStringLiteral("VeskSentry")) << "the client's own frames are left out";
        EXPECT_FALSE(frame.value(QStringLiteral("package")).toString().isEmpty());
        if (module == QLatin1String("Qt6Core")) {
            configuredInApp = configuredInApp || frame.value(QStringLiteral("in_app")).toBool();
        }
        if (module == QLatin1String("c")) {
            systemNotInApp = !frame.value(QStringLiteral("in_app")).toBool();
        }
    }
    EXPECT_TRUE(configuredInApp);
    EXPECT_TRUE(systemNotInApp);
}

TEST_F(StackTraceHubTest, NoStackIsAttachedWhenSwitchedOff) {
    SentryOptions o = options();
    o.attachStacktrace = false;
    SentryHub hub;
    hub.start(o);
    stacktrace_test::reportFromHere(hub);
    ASSERT_TRUE(received(1));
    EXPECT_FALSE(server.events().at(0).contains(QStringLiteral("threads")));
}

TEST_F(StackTraceHubTest, AHangCarriesTheMainThreadsFramesTakenWhileItHung) {
    std::promise<void> detected;
    std::future<void> seen = detected.get_future();
    std::atomic<bool> once{false};
    SentryOptions o = options();
    o.appHangTimeout = std::chrono::milliseconds(50);
    o.onAppHangDetected = [&] {
        if (!once.exchange(true)) {
            detected.set_value();
        }
    };
    SentryHub hub;
    hub.start(o);
    // The main loop hangs until the watchdog has seen it and sampled this thread.
    stacktrace_test::holdUntil(nullptr, seen);
    ASSERT_EQ(seen.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    ASSERT_TRUE(received(1));
    hub.pauseAppHangTracking();

    const QJsonObject exception = server.events()
                                      .at(0)
                                      .value(QStringLiteral("exception"))
                                      .toObject()
                                      .value(QStringLiteral("values"))
                                      .toArray()
                                      .at(0)
                                      .toObject();
    EXPECT_EQ(
        exception.value(QStringLiteral("mechanism")).toObject().value(QStringLiteral("type")).toString(),
        QStringLiteral("AppHang"));
    const QJsonArray frames = framesOf(exception.value(QStringLiteral("stacktrace")).toObject());
    const qsizetype holding = frameNamed(frames, QStringLiteral("holdUntil"));
    ASSERT_GE(holding, 0) << "the main thread's frames, not the watchdog's";
    EXPECT_TRUE(frames.at(holding).toObject().value(QStringLiteral("in_app")).toBool());
    EXPECT_LT(frameNamed(frames, QStringLiteral("main")), holding);
    for (const QJsonValue& value : frames) {
        EXPECT_NE(value.toObject().value(QStringLiteral("module")).toString(), QStringLiteral("VeskSentry"))
            << "no frame of the signal handler";
    }
}

TEST(StackTraces, SamplesAnotherThreadWhereItWaits) {
    std::promise<void> entered;
    std::promise<void> release;
    std::future<void> released = release.get_future();
    pthread_t handle{};
    std::thread worker([&] {
        handle = pthread_self();
        stacktrace_test::holdUntil(&entered, released);
    });
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto sample = StackTraces::sampleThread(handle, std::chrono::seconds(5));
    release.set_value();
    worker.join();
    ASSERT_TRUE(sample.has_value());
    EXPECT_TRUE(sample->firstIsExact);
    const QList<StackFrame> frames = StackTraces::symbolize(*sample, {StackTraces::executableModule()});
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](const StackFrame& f) {
        return f.function.contains(QStringLiteral("holdUntil")) && f.inApp;
    }));
    EXPECT_FALSE(std::any_of(frames.begin(), frames.end(),
                             [](const StackFrame& f) { return f.module == QLatin1String("VeskSentry"); }));
}

// A thread that keeps every signal blocked does not answer: the sample gives up and takes its
// request back. When the thread later lets the signal in, its handler finds nothing asked and
// unwinds nothing. That it does not is seen through the loader's lock, which the unwinder takes
// to find the unwind tables: held by another thread, it would keep the handler (and so the
// thread) from going on. The thread answers the next sample.
TEST(StackTraces, ASampleThatTimedOutIsNotTakenWhenTheThreadLetsTheSignalIn) {
    std::promise<void> blocked;
    std::promise<void> unblock;
    std::future<void> unblockNow = unblock.get_future();
    std::promise<void> unblocked;
    std::promise<void> entered;
    std::promise<void> release;
    std::future<void> released = release.get_future();
    pthread_t handle{};
    std::thread worker([&] {
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous);
        handle = pthread_self();
        blocked.set_value();
        unblockNow.wait_for(std::chrono::seconds(10));
        // A signal left pending is handled right here, before the call returns.
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        unblocked.set_value();
        stacktrace_test::holdUntil(&entered, released);
    });
    const auto finish = qScopeGuard([&] {
        release.set_value();
        worker.join();
    });
    ASSERT_EQ(blocked.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(StackTraces::sampleThread(handle, std::chrono::milliseconds(50)).has_value());

    struct LoaderLock {
        std::promise<void> holding;
        std::promise<void> release;
        std::future<void> released = release.get_future();
    } lock;
    std::future<void> holding = lock.holding.get_future();
    std::thread holder([&lock] {
        dl_iterate_phdr(
            [](dl_phdr_info*, size_t, void* data) {
                auto* held = static_cast<LoaderLock*>(data);
                held->holding.set_value();
                held->released.wait_for(std::chrono::seconds(10));
                return 1; // the first module is enough
            },
            &lock);
    });
    holding.wait();
    unblock.set_value();
    const bool wentOn = unblocked.get_future().wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    lock.release.set_value();
    holder.join();
    EXPECT_TRUE(wentOn) << "the handler unwound for a sample that had given up";

    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto sample = StackTraces::sampleThread(handle, std::chrono::seconds(5));
    ASSERT_TRUE(sample.has_value());
    const QList<StackFrame> frames = StackTraces::symbolize(*sample, {StackTraces::executableModule()});
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](const StackFrame& f) {
        return f.function.contains(QStringLiteral("holdUntil"));
    }));
}

// The sample's first frame is the interrupted instruction itself: the handler's frames and the
// signal trampoline are left out.
TEST(StackTraces, ASampleStartsWhereTheThreadWasStopped) {
    std::atomic<bool> spinning{false};
    bool released = false;
    pthread_t handle{};
    std::thread worker([&] {
        handle = pthread_self();
        stacktrace_test::spinUntil(&spinning, &released);
    });
    ASSERT_TRUE(test::spinUntil([&] { return spinning.load(); }));
    const auto sample = StackTraces::sampleThread(handle, std::chrono::seconds(5));
    __atomic_store_n(&released, true, __ATOMIC_RELAXED);
    worker.join();
    ASSERT_TRUE(sample.has_value());
    const QList<StackFrame> frames = StackTraces::symbolize(*sample, {StackTraces::executableModule()});
    ASSERT_GE(frames.size(), 2);
    EXPECT_TRUE(frames[0].function.contains(QStringLiteral("spinUntil"))) << frames[0].function.toStdString();
    EXPECT_TRUE(frames[0].inApp);
    // Its callers follow, down to the thread's start in the C library.
    EXPECT_EQ(frames.last().module, QStringLiteral("c"));
}

// A return address may be the first byte of the next function (a call that never returns ends
// its function): it is named after the call, one byte back. Only a sample's first frame is an
// exact address.
TEST(StackTraces, ReturnAddressesAreNamedAfterTheirCall) {
    const auto start = reinterpret_cast<quintptr>(&stacktrace_test::startsAFunction);
    const struct {
        const char* name;
        bool firstIsExact;
        std::size_t index;
        bool namedAfterIt;
    } cases[] = {
        {"a sample's stopped instruction", true, 0, true},
        {"a return address under a sample", true, 1, false},
        {"a captured stack's innermost return address", false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CapturedStack stack{{start, start}, c.firstIsExact};
        const QList<StackFrame> frames = StackTraces::symbolize(stack, {});
        ASSERT_EQ(frames.size(), 2);
        EXPECT_EQ(frames[c.index].instructionAddress, start);
        EXPECT_EQ(frames[c.index].function.contains(QStringLiteral("startsAFunction")), c.namedAfterIt)
            << frames[c.index].function.toStdString();
    }
}

} // namespace
} // namespace vesk
