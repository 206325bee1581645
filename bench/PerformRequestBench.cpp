// Per-call overhead of the request pipeline: performRequest over the fake realtime client
// (which answers at once), with a log back end that keeps nothing. What is measured is the
// pipeline's own work: the is-authenticated test, the cancellation check, the attempt, the
// decode, the success line and the breadcrumb test.

#include "VeskAPI/auth/AuthSessionStoring.h"
#include "VeskAPI/core/ConvexRemmetClient.h"
#include "platform/foundation/LogBackend.h"
#include "tests/support/FakeRealtimeClient.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

class NullLogBackend final : public vesk::LogBackend {
public:
    bool enabled(vesk::LogLevel, const QString&) const override { return true; }
    void write(const QString&, const QString&, vesk::LogLevel, const QString&) override {}
};

// The pipeline reads the store only on a 401; a successful call never touches it.
class UnusedSessionStore final : public vesk::AuthSessionStoring {
public:
    QCoro::Task<void> save(vesk::AuthSession) override { co_return; }
    QCoro::Task<std::optional<vesk::AuthSession>> load() override { co_return std::nullopt; }
    QCoro::Task<void> clear() override { co_return; }
    vesk::AsyncStream<vesk::SessionUpdateEvent> sessionUpdates() override {
        return vesk::makeStream<vesk::SessionUpdateEvent>().second;
    }
    QCoro::Task<vesk::AuthSession> saveAuthResponse(vesk::AuthResponse, std::optional<QString>,
                                                    std::optional<QString>) override {
        co_return vesk::AuthSession();
    }
    QCoro::Task<std::optional<vesk::AuthSession>> updateCachedUser(QString, std::optional<QString>,
                                                                   std::optional<QString>,
                                                                   std::optional<QString>,
                                                                   std::optional<bool>) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> accessToken(vesk::AccessTokenPolicy) override {
        co_return std::nullopt;
    }
    QCoro::Task<vesk::AuthSession> refreshSession(QString) override { co_return vesk::AuthSession(); }
};

bool decodeOk(const vesk::JsonObjectReader& reader) {
    return reader.required<bool>("ok");
}

void BM_PerformRequestMutation(benchmark::State& state) {
    int argc = 1;
    char name[] = "perform_request_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    vesk::setLogBackend(std::make_shared<NullLogBackend>());

    auto realtime = std::make_shared<vesk::test::FakeRealtimeClient>();
    realtime->setAuthState(vesk::AuthState::authenticated(std::make_shared<int>(1)));
    vesk::ConvexRemmetClient client(
        std::static_pointer_cast<vesk::RealtimeClient>(realtime),
        std::static_pointer_cast<vesk::AuthSessionStoring>(std::make_shared<UnusedSessionStore>()));
    const QString path = QStringLiteral("mutations/bench:bench");
    const QJsonObject answer{{QStringLiteral("ok"), true}};
    const vesk::ConvexArguments args{{QStringLiteral("id"), QJsonValue(QStringLiteral("abc"))},
                                     {QStringLiteral("count"), QJsonValue(3.0)}};

    for (auto _ : state) {
        realtime->scriptMutation(path, answer);
        // Nothing in this path suspends, so the task has finished when it returns.
        auto task = client.performRequest(vesk::ConvexRequestKind::mutation, path, args, &decodeOk);
        benchmark::DoNotOptimize(task);
    }
    state.SetItemsProcessed(state.iterations());
    vesk::setLogBackend(nullptr);
}
BENCHMARK(BM_PerformRequestMutation)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
