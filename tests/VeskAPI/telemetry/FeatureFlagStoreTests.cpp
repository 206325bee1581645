/*
 * Exercises the feature flag store through its sessions, cache, refreshes, waits and frozen reads,
 * then the exposure recorder and the flag registry on their own. The fixture replaces the provider
 * and the sleep function with fakes that suspend until the test resumes them, so the test decides
 * the order in which fetches and timeouts end. A session belongs to a user and an environment and
 * has a generation number; a result or identity that belongs to an older generation is refused.
 * Freezing reads keep their first answer for the session, while unlocked reads follow the latest
 * values.
 */
#include "VeskAPI/telemetry/AppFeatureFlag.h"
#include "VeskAPI/telemetry/FeatureFlagStore.h"
#include "tests/support/RunTask.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk {

// The enum and its two functions stand outside the unnamed namespace because a template
// specialization has to be declared in a namespace that encloses its template.
enum class TestLayout { grid, list };
QString rawValue(TestLayout v) {
    return v == TestLayout::grid ? QStringLiteral("grid") : QStringLiteral("list");
}
template <> std::optional<TestLayout> fromRawValue<TestLayout>(const QString& raw) {
    if (raw == QLatin1String("grid")) {
        return TestLayout::grid;
    }
    if (raw == QLatin1String("list")) {
        return TestLayout::list;
    }
    // A text that names no case gives nothing instead of a default, so a stored variant such as
    // "bogus" can be told from a usable one.
    return std::nullopt;
}

namespace {

using namespace std::chrono_literals;

// Every fetch waits until the test answers it.
class FakeProvider final : public FeatureFlagValueProviding {
public:
    // Keeps the arguments of one fetch for the test to inspect, together with the handle that lets
    // the test end it.
    struct Call {
        QStringList keys;
        FeatureFlagEvaluationContext context;
        OneShot<std::optional<FeatureFlagAssignments>> answer;
    };
    QCoro::Task<std::optional<FeatureFlagAssignments>>
    fetchAssignments(QStringList keys, FeatureFlagEvaluationContext context) override {
        calls.append({keys, context, {}});
        // Copies the handle out of the list before waiting, since a later fetch appends to the
        // list and may move its elements. The copies share one state, so resuming the one in the
        // list wakes this coroutine.
        const auto answer = calls.last().answer;
        co_return co_await answer;
    }
    void recordExposure(const FeatureFlagExposure& exposure) override { exposures.append(exposure); }

    QList<Call> calls;
    QList<FeatureFlagExposure> exposures;
};

// Resumptions are posted to the event loop, and a chain of them takes a few rounds.
void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

// These two build assignments without metadata, as a local overwrite or an old cache entry might
// have them.
StoredFeatureFlagAssignment boolean(bool v) {
    return {StoredFeatureFlagValue::boolean(v), std::nullopt};
}
StoredFeatureFlagAssignment variant(const QString& v) {
    return {StoredFeatureFlagValue::variant(v), std::nullopt};
}

class FeatureFlagStoreTest : public ::testing::Test {
protected:
    // The store reads its cache when it is created, so a test that prepares the anonymous entry
    // has to call makeStore again afterwards.
    void SetUp() override { store = makeStore(); }
    // Whatever still waits on a fake (a fetch, a timeout) is let go, so no frame outlives the test.
    void TearDown() override {
        // Fetches that the test has already answered are resumed once more here, so a repeated
        // resume has to do no harm.
        for (const auto& call : provider->calls) {
            call.answer.resume(std::nullopt);
        }
        expireTimeouts();
    }

    std::shared_ptr<FeatureFlagStore> makeStore() {
        // Environment and switch are passed as functions, so a test can change the fixture's
        // fields and an existing store sees it. The functions hold `this`, so the store must not
        // run on after the fixture is gone.
        FeatureFlagStore::Dependencies deps;
        deps.defaults = [this] { return prefs(); };
        deps.provider = provider;
        deps.environmentIDProvider = [this] { return environment; };
        deps.fetchEnabledProvider = [this] { return enabled; };
        deps.appVersion = QStringLiteral("1.2.3");
        // Ignores the duration and parks the timeout on a handle, so no test depends on real time.
        // As in the provider, the handle is copied because the list may grow during the wait.
        deps.sleep = [this](std::chrono::milliseconds) -> QCoro::Task<void> {
            sleepers.append(OneShot<>());
            const auto s = sleepers.last();
            co_await s;
        };
        return FeatureFlagStore::create(std::move(deps));
    }
    Preferences prefs() const {
        // Each call opens the same path again, so a test can read back what the store has written
        // and can plant entries for it.
        return Preferences::atPath(home.config() + QStringLiteral("/standard.json"));
    }
    // Starts a refresh, which stops at the provider.
    void startRefresh(std::optional<quint64> generation = std::nullopt) {
        spawnDetachedRefresh(store, generation);
        settle();
    }
    static void spawnDetachedRefresh(std::shared_ptr<FeatureFlagStore> s, std::optional<quint64> g) {
        // The lambda captures nothing and takes its state as parameters. The lambda object is gone
        // after this statement, while the coroutine keeps its own copies of the parameters. The
        // task is dropped, so the refresh runs on by itself.
        [](std::shared_ptr<FeatureFlagStore> s, std::optional<quint64> g) -> QCoro::Task<void> {
            co_await s->refresh(g);
        }(std::move(s), g);
    }
    // `call` counts fetches in the order they reached the provider, from 0. An absent value stands
    // for a failed fetch.
    void answer(int call, std::optional<FeatureFlagAssignments> values) {
        provider->calls[call].answer.resume(std::move(values));
        settle();
    }
    // A wait that runs on while the test goes on; its answer lands in *out.
    void startWait(const QString& key, bool fresh, std::shared_ptr<std::optional<bool>> out) {
        // An unset *out means the wait is still running; false and true are both answers. The
        // state is passed as parameters for the same reason as in spawnDetachedRefresh.
        [](std::shared_ptr<FeatureFlagStore> s, QString key, bool fresh,
           std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
            *out = fresh ? co_await s->waitForFreshValue(key, 1s) : co_await s->waitForValue(key, 1s);
        }(store, key, fresh, out);
        settle();
    }
    // Time passes beyond every waiter's timeout.
    void expireTimeouts() {
        // The list is not emptied, so sleepers of earlier waits are resumed again along with the
        // new ones. A wait started after this call gets a sleeper of its own.
        for (const auto& s : sleepers) {
            s.resume();
        }
        settle();
    }
    // Gives the anonymous session a distinct id to evaluate flags with; the fetch then carries
    // "anon-1".
    void identifyAnonymous() {
        store->adoptAnonymousEvaluationIdentity(QStringLiteral("anon-1"), QStringLiteral("anon-1"));
    }

    // Members are destroyed in reverse order, so `store` goes first and the fields its functions
    // read are still there until then.
    test::TemporaryXdgHome home;
    QString environment = QStringLiteral("prod");
    bool enabled = true;
    std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();
    QList<OneShot<>> sleepers;
    std::shared_ptr<FeatureFlagStore> store;
};

TEST_F(FeatureFlagStoreTest, NewStoreServesTheAnonymousCacheAtGenerationOne) {
    // Written before the store is created anew, because the one from SetUp has already looked at
    // an empty cache.
    prefs().setData(FeatureFlagStore::cacheKey(QStringLiteral("prod"), QStringLiteral("anonymous")),
                    FeatureFlagSnapshot::encode({{QStringLiteral("a"), boolean(true)}}));
    store = makeStore();
    EXPECT_EQ(store->currentSessionGeneration(std::nullopt), 1u);
    EXPECT_EQ(store->currentSessionGeneration(QStringLiteral(" \n")), 1u) << "blank ids are anonymous";
    // Only the current session has a generation, and asking for another user gives nothing, not
    // zero.
    EXPECT_FALSE(store->currentSessionGeneration(QStringLiteral("u1")).has_value());
    EXPECT_EQ(store->unlockedBooleanValue(QStringLiteral("a")), true);
    // No identity has been adopted yet, so the id falls back to the name of the anonymous session.
    EXPECT_EQ(store->evaluationDistinctId(), QStringLiteral("anonymous"));
}

TEST_F(FeatureFlagStoreTest, UnreadableCacheEntryIsDeletedAndTheSessionStartsEmpty) {
    const QString key = FeatureFlagStore::cacheKey(QStringLiteral("prod"), QStringLiteral("u1"));
    // The type "maybe" makes decoding fail. The entry has to go as well, or every later start
    // would stumble over it again.
    prefs().setData(key, QByteArrayLiteral("{\"values\":{\"a\":{\"value\":{\"type\":\"maybe\"}}}}"));
    store->beginSession(QStringLiteral("u1"), FeatureFlagStore::IdentityContext::known);
    EXPECT_TRUE(store->latestValues().isEmpty());
    EXPECT_FALSE(prefs().contains(key));
}

TEST_F(FeatureFlagStoreTest, SessionsAdvanceGenerationsAndReleaseWaiters) {
    // The new store is at generation 1, so the first change of user gives 2. Ids are trimmed, so "
    // u1 " is the same user and does not advance it.
    const quint64 g1 = store->beginSession(QStringLiteral("u1"), FeatureFlagStore::IdentityContext::known);
    EXPECT_EQ(g1, 2u);
    EXPECT_EQ(store->beginSession(QStringLiteral(" u1 "), FeatureFlagStore::IdentityContext::known), g1)
        << "same session, nothing changes";

    // The overwrite also locks "a", which lets the test check below that a lock outlives a session
    // begun again.
    store->overwriteCachedBooleanValue(true, QStringLiteral("a"));
    auto waited = std::make_shared<std::optional<bool>>();
    startWait(QStringLiteral("b"), false, waited);
    ASSERT_FALSE(waited->has_value());

    // Same user, but the identity is now awaited: that is enough to begin the session again, from
    // 2 to 3. Waiters are answered, while values and locks stay.
    const quint64 g2 = store->beginSession(QStringLiteral("u1"), FeatureFlagStore::IdentityContext::awaited);
    EXPECT_EQ(g2, g1 + 1);
    settle();
    EXPECT_EQ(*waited, false) << "a re-begun session answers its waiters";
    EXPECT_EQ(store->lockedBooleanValue(QStringLiteral("a")), true) << "a re-begun session keeps its values";
    EXPECT_EQ(store->evaluationDistinctId(), QStringLiteral("u1"));

    // Each refusal has one cause: the first has the right user but the old generation, the second
    // the right generation but another user. The third matches in both.
    EXPECT_FALSE(store->applyIdentityContext(QStringLiteral("u1"), std::nullopt, g1, {}));
    EXPECT_FALSE(store->applyIdentityContext(QStringLiteral("u2"), std::nullopt, g2, {}));
    EXPECT_TRUE(store->applyIdentityContext(QStringLiteral("u1"), QStringLiteral("anon"), g2, {}));

    // The environment is part of the session, so the same user gets generation 4 and the values
    // cached for "prod" are not carried over to "dev".
    environment = QStringLiteral("dev");
    EXPECT_EQ(store->beginSession(QStringLiteral("u1"), FeatureFlagStore::IdentityContext::known), g2 + 1)
        << "same key, other environment";
    EXPECT_TRUE(store->latestValues().isEmpty());

    // The generation is 4 by now, so releasing 3 does nothing. Releasing 4 moves on to 5 and the
    // user stays "u1".
    store->releaseSession(g2); // not current: nothing
    EXPECT_EQ(store->currentSessionGeneration(QStringLiteral("u1")), g2 + 1);
    store->releaseSession(g2 + 1);
    EXPECT_EQ(store->currentSessionGeneration(QStringLiteral("u1")), g2 + 2);
}

TEST_F(FeatureFlagStoreTest, RefreshRequestsRegisteredKeysAndCollapsesCallsInFlight) {
    // Registered as b, a and requested as a, b: the store sends its keys in sorted order.
    store->registerKeys({QStringLiteral("b"), QStringLiteral("a")});
    identifyAnonymous();
    startRefresh();
    ASSERT_EQ(provider->calls.size(), 1);
    const auto& first = provider->calls[0];
    EXPECT_EQ(first.keys, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(first.context.distinctId, QStringLiteral("anon-1"));
    EXPECT_EQ(first.context.personProperties.at(QStringLiteral("convex_environment_id")),
              FeatureFlagJSONValue::string(QStringLiteral("prod")));
    EXPECT_EQ(first.context.personProperties.at(QStringLiteral("app_version")),
              FeatureFlagJSONValue::string(QStringLiteral("1.2.3")));

    // Calls made while a fetch is running start none of their own. They are remembered as one
    // follow-up, which begins once the first answer is in.
    for (int i = 0; i < 3; ++i) {
        startRefresh();
    }
    EXPECT_EQ(provider->calls.size(), 1);
    answer(0, FeatureFlagAssignments{{QStringLiteral("a"), boolean(true)}});
    ASSERT_EQ(provider->calls.size(), 2) << "exactly one follow-up for any number of calls";
    answer(1, FeatureFlagAssignments{{QStringLiteral("b"), variant(QStringLiteral("x"))}});
    EXPECT_EQ(provider->calls.size(), 2);
    EXPECT_FALSE(store->latestValues().contains(QStringLiteral("a"))) << "a result replaces the map";
    // The entry is named after the session, "anonymous", and not after the distinct id "anon-1"
    // that the fetch was made with.
    const auto saved = FeatureFlagSnapshot::decode(
        *prefs().data(FeatureFlagStore::cacheKey(QStringLiteral("prod"), QStringLiteral("anonymous"))));
    EXPECT_EQ(saved, store->latestValues());
}

TEST_F(FeatureFlagStoreTest, NoRequestWithoutKeysIdentityOrWhileAwaitingOrDisabled) {
    identifyAnonymous();
    // From here on the obstacles are removed one after another: no registered key, an awaited
    // identity, the switch. Only the last refresh gets through to the provider.
    startRefresh();
    EXPECT_TRUE(provider->calls.isEmpty()) << "no registered key";
    store->registerKeys({QStringLiteral("a")});
    const quint64 g = store->beginSession(QStringLiteral("u1"), FeatureFlagStore::IdentityContext::awaited);
    startRefresh();
    EXPECT_TRUE(provider->calls.isEmpty()) << "identity awaited";
    // Asks on behalf of the session before this one, which is no longer current.
    startRefresh(g - 1);
    EXPECT_TRUE(provider->calls.isEmpty());
    ASSERT_TRUE(store->applyIdentityContext(QStringLiteral("u1"), std::nullopt, g, {}));
    enabled = false;
    startRefresh(g);
    EXPECT_TRUE(provider->calls.isEmpty()) << "analytics off";
    enabled = true;
    startRefresh(g);
    EXPECT_EQ(provider->calls.size(), 1);
}

TEST_F(FeatureFlagStoreTest, StaleResultIsDroppedAndItsWaitersStay) {
    store->registerKeys({QStringLiteral("a")});
    identifyAnonymous();
    startRefresh();
    // The fetch is still open when the user changes, so its answer belongs to the anonymous
    // session that has ended.
    store->beginSession(QStringLiteral("u1"), FeatureFlagStore::IdentityContext::known);
    auto waited = std::make_shared<std::optional<bool>>();
    // This waiter belongs to the session of "u1". The late answer must neither hand it a value nor
    // tell it that the key is missing.
    startWait(QStringLiteral("a"), true, waited);
    answer(0, FeatureFlagAssignments{{QStringLiteral("a"), boolean(true)}});
    EXPECT_FALSE(store->unlockedBooleanValue(QStringLiteral("a")).has_value());
    EXPECT_FALSE(waited->has_value()) << "only a later event or its timeout answers it";
    ASSERT_FALSE(sleepers.isEmpty());
    expireTimeouts();
    settle();
    EXPECT_EQ(*waited, false);
}

TEST_F(FeatureFlagStoreTest, WaitsAnswerFromCacheRefreshFailureOrTimeout) {
    // The overwrite makes "cached" count as settled for the session. Going to "u1" and back
    // discards that, and the value then comes only from the saved entry.
    store->overwriteCachedBooleanValue(true, QStringLiteral("cached"));
    store->beginSession(
        QStringLiteral("u1"),
        FeatureFlagStore::IdentityContext::known); // leave, and come back with a fresh generation
    store->beginSession(std::nullopt, FeatureFlagStore::IdentityContext::known);
    store->registerKeys({QStringLiteral("cached"), QStringLiteral("b")});
    identifyAnonymous();
    // The saved value is enough for a plain wait, so this returns without any fetch or timeout.
    EXPECT_TRUE(test::runTask(store->waitForValue(QStringLiteral("cached"), 1s)));

    auto fresh = std::make_shared<std::optional<bool>>();
    auto missingKey = std::make_shared<std::optional<bool>>();
    startWait(QStringLiteral("cached"), true, fresh);
    startWait(QStringLiteral("b"), true, missingKey);
    EXPECT_FALSE(fresh->has_value()) << "a cached value is not fresh";
    startRefresh();
    // The new value is false and yet the wait below answers true: a wait tells whether a value
    // arrived, not what the value is.
    answer(0, FeatureFlagAssignments{{QStringLiteral("cached"), boolean(false)}});
    EXPECT_EQ(*fresh, true);
    EXPECT_EQ(*missingKey, false) << "the result did not hold the key";

    // Once a refresh of this session has failed, a fresh wait that starts afterwards has nothing
    // to wait for. It returns without a sleeper being resumed.
    startRefresh();
    answer(1, std::nullopt);
    EXPECT_FALSE(test::runTask(store->waitForFreshValue(QStringLiteral("x"), 1s))) << "failed: false at once";

    // A frozen "missing" answers both waits at once.
    store->beginSession(QStringLiteral("u2"), FeatureFlagStore::IdentityContext::known);
    // Reading a key that has no value freezes it as missing, so the wait on the next line already
    // has its answer.
    EXPECT_FALSE(store->lockedBooleanValue(QStringLiteral("m")).has_value());
    EXPECT_FALSE(test::runTask(store->waitForValue(QStringLiteral("m"), 1s)));

    // A waiter that timed out is not answered again.
    store->applyIdentityContext(QStringLiteral("u2"), std::nullopt,
                                *store->currentSessionGeneration(QStringLiteral("u2")), {});
    auto timedOut = std::make_shared<std::optional<bool>>();
    startWait(QStringLiteral("b"), true, timedOut);
    expireTimeouts();
    settle();
    EXPECT_EQ(*timedOut, false);
    // This would answer a waiter on "b" with true. The one above has already ended in its timeout,
    // so its false has to stay.
    store->overwriteCachedBooleanValue(true, QStringLiteral("b"));
    settle();
    EXPECT_EQ(*timedOut, false);
}

TEST_F(FeatureFlagStoreTest, OverwritesWakeOnlyTheirKeyAndBlankRemoves) {
    identifyAnonymous();
    auto a = std::make_shared<std::optional<bool>>();
    auto b = std::make_shared<std::optional<bool>>();
    startWait(QStringLiteral("a"), true, a);
    startWait(QStringLiteral("b"), true, b);
    // The text is trimmed before it is stored, so "  list \n" is kept as "list". An overwrite
    // counts as fresh, so it also answers a wait that would not accept a cached value.
    store->overwriteCachedVariantValue(QStringLiteral("  list \n"), QStringLiteral("a"));
    settle();
    EXPECT_EQ(*a, true);
    EXPECT_FALSE(b->has_value());
    EXPECT_EQ(store->lockedVariantValue(QStringLiteral("a")), QStringLiteral("list"));

    // Three spaces trim to nothing, and that means remove, not store an empty variant.
    store->overwriteCachedVariantValue(QStringLiteral("   "), QStringLiteral("a"));
    EXPECT_FALSE(store->latestValues().contains(QStringLiteral("a")));
    const auto saved = FeatureFlagSnapshot::decode(
        *prefs().data(FeatureFlagStore::cacheKey(QStringLiteral("prod"), QStringLiteral("anonymous"))));
    // After the last value is removed the entry still exists and holds an empty map; only clearing
    // or a failed decode deletes it.
    EXPECT_TRUE(saved.isEmpty());
}

TEST_F(FeatureFlagStoreTest, ClearCachedValuesDeletesOnlyTheCurrentEntry) {
    const QString other = FeatureFlagStore::cacheKey(QStringLiteral("dev"), QStringLiteral("anonymous"));
    // Same user in another environment, so it has a separate entry that the clear below must not
    // touch.
    prefs().setData(other, FeatureFlagSnapshot::encode({}));
    store->overwriteCachedBooleanValue(true, QStringLiteral("a"));
    store->clearCachedValues();
    EXPECT_FALSE(
        prefs().contains(FeatureFlagStore::cacheKey(QStringLiteral("prod"), QStringLiteral("anonymous"))));
    EXPECT_TRUE(prefs().contains(other));
    EXPECT_FALSE(store->unlockedBooleanValue(QStringLiteral("a")).has_value());
}

TEST_F(FeatureFlagStoreTest, FreezingReadsHoldTheirAnswerForTheSession) {
    store->registerKeys({QStringLiteral("on"), QStringLiteral("unknown"), QStringLiteral("v")});
    identifyAnonymous();
    store->overwriteCachedBooleanValue(true, QStringLiteral("on"));
    store->beginSession(QStringLiteral("u1"),
                        FeatureFlagStore::IdentityContext::known); // lose the overwrite's own freeze
    store->beginSession(std::nullopt, FeatureFlagStore::IdentityContext::known);
    identifyAnonymous();
    EXPECT_EQ(store->lockedBooleanValue(QStringLiteral("on")), true);
    // No value is known yet, so the read returns the default false and freezes the key as missing,
    // not as false.
    EXPECT_FALSE(store->boolValue(BooleanFeatureFlag(QStringLiteral("unknown"), false)));
    startRefresh();
    // The result contradicts both frozen answers. Locked reads keep theirs until the session ends,
    // while unlocked reads show the new values at once.
    answer(0, FeatureFlagAssignments{{QStringLiteral("on"), boolean(false)},
                                     {QStringLiteral("unknown"), boolean(true)},
                                     {QStringLiteral("v"), variant(QStringLiteral("grid"))}});
    EXPECT_EQ(store->lockedBooleanValue(QStringLiteral("on")), true);
    EXPECT_EQ(store->unlockedBooleanValue(QStringLiteral("on")), false);
    EXPECT_FALSE(store->lockedBooleanValue(QStringLiteral("unknown")).has_value()) << "frozen as missing";
    EXPECT_EQ(store->unlockedBooleanValue(QStringLiteral("v")), true) << "a variant reads as true";
    // The snapshot is a pair of the locked values and all registered keys. "unknown" is frozen
    // without a value, so it is absent from the first part but still counted among the three keys.
    const auto [locked, registered] = store->lockedFlagSnapshot(QStringLiteral("anon-1"));
    EXPECT_EQ(locked.value(QStringLiteral("on")), StoredFeatureFlagValue::boolean(true));
    EXPECT_FALSE(locked.contains(QStringLiteral("unknown")));
    EXPECT_EQ(registered.size(), 3);
    // Locked values are given out only for the distinct id they were evaluated for, so another id
    // gets none.
    EXPECT_TRUE(store->lockedFlagSnapshot(QStringLiteral("someone-else")).first.isEmpty());
}

TEST_F(FeatureFlagStoreTest, VariantReadsFreezeOnlyUsableVariantsAndRecordOneExposurePerRead) {
    const VariantFeatureFlag<TestLayout> flag(QStringLiteral("v"), TestLayout::grid);
    // Nothing is known about the flag, so there is no variant to return and no exposure to record.
    EXPECT_FALSE(store->assignedVariantValue(flag).has_value()) << "unknown";
    store->overwriteCachedBooleanValue(true, QStringLiteral("v"));
    store->beginSession(QStringLiteral("u1"), FeatureFlagStore::IdentityContext::known);
    store->overwriteCachedVariantValue(QStringLiteral("bogus"), QStringLiteral("w"));
    store->beginSession(
        QStringLiteral("u1"),
        FeatureFlagStore::IdentityContext::awaited); // keeps values, but overwrites froze them: start over
    // The new store has no locks of its own and loads the entry of "u1", in which "w" was saved as
    // "bogus".
    store = makeStore();
    store->beginSession(QStringLiteral("u1"), FeatureFlagStore::IdentityContext::known);
    EXPECT_FALSE(
        store->assignedVariantValue(VariantFeatureFlag<TestLayout>(QStringLiteral("w"), TestLayout::grid))
            .has_value())
        << "a text that names no case freezes nothing";
    // The caller's default "list" is returned but not frozen. The raw read on the next line still
    // finds "bogus", which a freeze as missing would have hidden.
    EXPECT_EQ(store->variantValue(VariantFeatureFlag<TestLayout>(QStringLiteral("w"), TestLayout::list)),
              TestLayout::list);
    EXPECT_EQ(store->lockedVariantValue(QStringLiteral("w")), QStringLiteral("bogus"));
    EXPECT_TRUE(provider->exposures.isEmpty());

    // A cache with a usable variant: read twice, recorded each time (the recorder sends once).
    prefs().setData(FeatureFlagStore::cacheKey(QStringLiteral("prod"), QStringLiteral("u2")),
                    FeatureFlagSnapshot::encode({{QStringLiteral("v"), variant(QStringLiteral("list"))}}));
    store->beginSession(QStringLiteral("u2"), FeatureFlagStore::IdentityContext::known);
    // variantValue and assignedVariantValue both record an exposure when they find a usable
    // variant, so the two reads give two entries.
    EXPECT_EQ(store->variantValue(flag), TestLayout::list);
    EXPECT_EQ(store->assignedVariantValue(flag), TestLayout::list);
    ASSERT_EQ(provider->exposures.size(), 2);
    // The planted entry has no metadata to name a distinct id, so the exposure carries the
    // session's user as the fallback.
    EXPECT_EQ(provider->exposures[0].fallbackDistinctId, QStringLiteral("u2"));
    // The switch stops only the recording; the flag still reads as "list".
    enabled = false;
    EXPECT_EQ(store->variantValue(flag), TestLayout::list);
    EXPECT_EQ(provider->exposures.size(), 2) << "no exposure while analytics is off";
}

TEST_F(FeatureFlagStoreTest, ConsumeFreshVariant) {
    const AppFeatureFlag::Variant<TestLayout> flag(QStringLiteral("v"), TestLayout::grid,
                                                   QStringLiteral("Layout"), std::nullopt, {});
    store->registerKeys({QStringLiteral("v")});
    identifyAnonymous();
    const quint64 g = *store->currentSessionGeneration(std::nullopt);
    // The outer optional tells whether the coroutine has finished, the inner one whether it
    // obtained a variant. An empty inner value is therefore an answer too.
    auto result = std::make_shared<std::optional<std::optional<TestLayout>>>();
    auto consume = [&](quint64 generation) {
        [](std::shared_ptr<FeatureFlagStore> s, AppFeatureFlag::Variant<TestLayout> f, quint64 gen,
           std::shared_ptr<std::optional<std::optional<TestLayout>>> out) -> QCoro::Task<void> {
            *out = co_await s->consumeFreshVariant(f, gen, 1s);
        }(store, flag, generation, result);
        settle();
    };
    // Begins before the refresh, since it waits for a fresh value and has to be in place when the
    // answer arrives.
    consume(g);
    startRefresh();
    answer(0, FeatureFlagAssignments{{QStringLiteral("v"), variant(QStringLiteral("list"))}});
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, TestLayout::list);
    EXPECT_EQ(provider->exposures.size(), 1);

    result->reset();
    // The store has not reached this generation, so the call ends with nothing at once and no
    // timeout has to be resumed.
    consume(g + 7);
    ASSERT_TRUE(result->has_value());
    EXPECT_FALSE(result->value().has_value()) << "a generation no longer current";

    // A new user drops the lock that the first consume placed on "v", so this attempt has to wait
    // again.
    store->beginSession(QStringLiteral("u1"), FeatureFlagStore::IdentityContext::known);
    result->reset();
    consume(*store->currentSessionGeneration(QStringLiteral("u1")));
    expireTimeouts(); // the wait times out
    settle();
    settle();
    ASSERT_TRUE(result->has_value());
    EXPECT_FALSE(result->value().has_value());
    // Writes to a different key, to show that "v" stays frozen as missing after the consume that
    // timed out.
    store->overwriteCachedVariantValue(QStringLiteral("grid"), QStringLiteral("other"));
    EXPECT_FALSE(store->lockedVariantValue(QStringLiteral("v")).has_value()) << "frozen as missing";
}

TEST(FeatureFlagExposureRecorder, SendsEachDistinctExposureOnceAndNeedsADistinctId) {
    QList<std::pair<QString, QVariantMap>> sent;
    // Stands in for the sending side and keeps the distinct id and the properties of each event
    // for the checks below.
    PostHogFeatureFlagExposureRecorder recorder(
        [&](const QString& event, const QString& id, const QVariantMap& p) {
            EXPECT_EQ(event, QStringLiteral("$feature_flag_called"));
            sent.append({id, p});
        });
    // With neither metadata nor a fallback id there is nobody to attribute the event to.
    recorder.record({QStringLiteral("k"), variant(QStringLiteral("x")), std::nullopt});
    EXPECT_TRUE(sent.isEmpty()) << "no metadata and anonymous: recorded, never sent";

    FeatureFlagEvaluationMetadata metadata{{QStringLiteral("user-9"), std::nullopt, {}},
                                           QStringLiteral("req-1"),
                                           1700,
                                           QStringLiteral("Matched"),
                                           11,
                                           3};
    // The metadata names "user-9" and the fallback is another text, so the check below can tell
    // which of the two was used.
    const FeatureFlagExposure exposure{
        QStringLiteral("k"), {StoredFeatureFlagValue::boolean(false), metadata}, QStringLiteral("fallback")};
    // Recording the same exposure twice has to send one event; the store relies on this, as it
    // records at each read.
    recorder.record(exposure);
    recorder.record(exposure);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].first, QStringLiteral("user-9")) << "the metadata's distinct id wins";
    // The metadata's parts become properties of their own: time 1700, id 11, version 3. The
    // response stays a real boolean false and is not turned into text.
    const QVariantMap expected{{QStringLiteral("$feature_flag"), QStringLiteral("k")},
                               {QStringLiteral("$feature_flag_response"), false},
                               {QStringLiteral("$feature_flag_request_id"), QStringLiteral("req-1")},
                               {QStringLiteral("$feature_flag_evaluated_at"), qint64(1700)},
                               {QStringLiteral("$feature_flag_reason"), QStringLiteral("Matched")},
                               {QStringLiteral("$feature_flag_id"), qint64(11)},
                               {QStringLiteral("$feature_flag_version"), qint64(3)}};
    EXPECT_EQ(sent[0].second, expected);
}

TEST(AppFeatureFlagRegistry, KeepsFirstPositionsAndHandsKeysToTheStore) {
    QList<QStringList> handed;
    AppFeatureFlagRegistry registry([&](const QStringList& keys) { handed.append(keys); });
    EXPECT_TRUE(registry.descriptors().isEmpty());
    // An empty registration is not passed on, so the store is not called with an empty key list.
    registry.register_({});
    EXPECT_TRUE(handed.isEmpty());

    const AppFeatureFlag::Boolean a(QStringLiteral("a"), false, QStringLiteral("A"));
    // Passing an empty option list is different from leaving it out: "b" ends up with no options,
    // while "a2" below gets the three standard ones.
    const AppFeatureFlag::Boolean b(QStringLiteral("b"), true, QStringLiteral("B"), std::nullopt,
                                    QList<AppFeatureFlag::BooleanOption>{});
    // Defaults and options are given as enum values here. The registry lists them as raw texts, so
    // grid comes back as "grid".
    const AppFeatureFlag::Variant<TestLayout> c(
        QStringLiteral("c"), TestLayout::list, QStringLiteral("C"), QStringLiteral("detail"),
        {{QStringLiteral("none"), QStringLiteral("None"), std::nullopt},
         {QStringLiteral("grid"), QStringLiteral("Grid"), TestLayout::grid}});
    // Has the same id as the first flag. Registering it replaces the title and default but keeps
    // position 0, so three flags are listed after four registrations.
    const AppFeatureFlag::Boolean a2(QStringLiteral("a"), true, QStringLiteral("A again"));
    registry.registerFlags(a, b);
    registry.registerFlags(c, a2);
    const auto listed = registry.descriptors();
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed[0].id(), QStringLiteral("a"));
    EXPECT_EQ(listed[0].boolean()->title, QStringLiteral("A again"));
    EXPECT_EQ(listed[1].id(), QStringLiteral("b"));
    EXPECT_TRUE(listed[1].boolean()->options.isEmpty()) << "an explicit empty list is kept";
    EXPECT_EQ(listed[2].id(), QStringLiteral("c"));
    // Each registration hands over only its own keys, in the order given, so the repeated "a" is
    // passed on again and "b" is not.
    EXPECT_EQ(handed.last(), (QStringList{QStringLiteral("c"), QStringLiteral("a")}));

    const auto& options = listed[0].boolean()->options;
    ASSERT_EQ(options.size(), 3);
    // The first standard option has no value, which is how it differs from the explicit false and
    // true that follow.
    EXPECT_EQ(options[0], (AppFeatureFlag::BooleanOption{QStringLiteral("unset"),
                                                         QStringLiteral("Unset Cache"), std::nullopt}));
    EXPECT_EQ(options[1].value, false);
    EXPECT_EQ(options[2].value, true);
    const auto* v = listed[2].variant();
    EXPECT_EQ(v->defaultValue, QStringLiteral("list"));
    EXPECT_FALSE(v->options[0].value.has_value());
    EXPECT_EQ(v->options[1].value, QStringLiteral("grid"));
}

} // namespace
} // namespace vesk
