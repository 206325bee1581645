#include "platform/foundation/async/AsyncStream.h"

#include "tests/support/RunTask.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace std::chrono_literals;
using namespace vesk;
using vesk::test::runTask;

namespace {

// Reads until the end; the error that ends the stream, if any, is rethrown.
QCoro::Task<QList<int>> drain(AsyncStream<int>& stream, CancellationToken token = {}) {
    QList<int> values;
    for (;;) {
        auto value = co_await stream.next(token);
        if (!value) {
            break;
        }
        values.append(*value);
    }
    co_return values;
}

struct Terminations {
    int count = 0;
    std::optional<StreamTermination> reason;
};

} // namespace

TEST(AsyncStreamTests, DeliversInOrderThenEnds) {
    auto [continuation, stream] = makeStream<int>();
    continuation.yield(1);
    continuation.yield(2);
    QTimer::singleShot(1ms, [c = continuation] {
        c.yield(3);
        c.finish();
    });
    EXPECT_EQ(runTask(drain(stream)), (QList<int>{1, 2, 3}));
    EXPECT_EQ(runTask(stream.next()), std::nullopt);
}

TEST(AsyncStreamTests, FinishingErrorComesOnceAfterTheBufferedValues) {
    auto [continuation, stream] = makeStream<int>();
    continuation.yield(1);
    continuation.finish(UrlError(UrlError::NetworkConnectionLost));
    EXPECT_FALSE(continuation.yield(2));
    EXPECT_EQ(runTask(stream.next()), 1);
    EXPECT_THROW(runTask(stream.next()), UrlError);
    EXPECT_EQ(runTask(stream.next()), std::nullopt);
}

TEST(AsyncStreamTests, WaitingConsumerIsWokenByAnotherThread) {
    auto [continuation, stream] = makeStream<int>();
    auto reading = drain(stream);
    std::thread producer([c = continuation] {
        for (int i = 0; i < 100; ++i) {
            c.yield(i);
        }
        c.finish();
    });
    producer.join();
    const QList<int> values = runTask(std::move(reading));
    ASSERT_EQ(values.size(), 100);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(values[i], i);
    }
}

// However the stream ends, and whatever else happens to it afterwards, the termination
// callback runs exactly once, with the reason of the first ending.
TEST(AsyncStreamTests, TerminationRunsExactlyOnce) {
    using Cont = AsyncStream<int>::Continuation;
    struct Case {
        const char* name;
        std::function<void(Cont&, std::optional<AsyncStream<int>>&)> end;
        StreamTermination reason;
    };
    const Case cases[] = {
        {"consumer cancels", [](Cont&, auto& stream) { stream->cancel(); }, StreamTermination::cancelled},
        {"consumer drops the stream", [](Cont&, auto& stream) { stream.reset(); },
         StreamTermination::cancelled},
        {"consumer token fires while waiting",
         [](Cont&, auto& stream) {
             CancellationSource source;
             auto next = stream->next(source.token());
             source.cancel();
             EXPECT_EQ(runTask(std::move(next)), std::nullopt);
         },
         StreamTermination::cancelled},
        {"consumer token already cancelled",
         [](Cont&, auto& stream) {
             CancellationSource source;
             source.cancel();
             EXPECT_EQ(runTask(stream->next(source.token())), std::nullopt);
         },
         StreamTermination::cancelled},
        {"producer finishes", [](Cont& c, auto&) { c.finish(); }, StreamTermination::finished},
        {"producer finishes with an error", [](Cont& c, auto&) { c.finish(UrlError(UrlError::TimedOut)); },
         StreamTermination::finished},
        {"producer drops every continuation", [](Cont& c, auto&) { c = Cont(); },
         StreamTermination::finished},
    };
    for (const Case& c : cases) {
        auto [continuation, made] = makeStream<int>();
        std::optional<AsyncStream<int>> stream(std::move(made));
        auto seen = std::make_shared<Terminations>();
        continuation.onTermination([seen](StreamTermination reason) {
            ++seen->count;
            seen->reason = reason;
        });
        Cont producer = continuation;
        continuation = Cont();

        c.end(producer, stream);
        EXPECT_EQ(seen->count, 1) << c.name;
        EXPECT_EQ(seen->reason, c.reason) << c.name;
        EXPECT_TRUE(producer.isTerminated()) << c.name;

        // Every other way of ending, afterwards, adds nothing.
        producer.finish();
        if (stream) {
            stream->cancel();
            stream.reset();
        }
        producer = Cont();
        EXPECT_EQ(seen->count, 1) << c.name;
    }
}

TEST(AsyncStreamTests, ConsumerStopEndsTheProducersYields) {
    auto [continuation, stream] = makeStream<int>();
    EXPECT_TRUE(continuation.yield(1));
    stream.cancel();
    EXPECT_FALSE(continuation.yield(2));
    EXPECT_EQ(runTask(stream.next()), std::nullopt);
}

TEST(AsyncStreamTests, ConsumerTokenEndsAWaitingNext) {
    auto [continuation, stream] = makeStream<int>();
    CancellationSource source;
    int terminations = 0;
    continuation.onTermination([&terminations] { ++terminations; });
    auto reading = drain(stream, source.token());
    QTimer::singleShot(1ms, [&source] { source.cancel(); });
    EXPECT_EQ(runTask(std::move(reading), 2s), QList<int>{});
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(continuation.yield(1));
}

TEST(AsyncStreamTests, OnTerminationSetAfterTheEndRunsAtOnce) {
    auto [continuation, stream] = makeStream<int>();
    continuation.finish();
    int terminations = 0;
    continuation.onTermination([&terminations](StreamTermination reason) {
        EXPECT_EQ(reason, StreamTermination::finished);
        ++terminations;
    });
    EXPECT_EQ(terminations, 1);
}
