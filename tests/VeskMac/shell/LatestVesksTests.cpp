#include "VeskMac/shell/LatestVesks.h"

#include "platform/foundation/async/Detached.h"
#include "platform/foundation/async/OneShot.h"
#include "tests/support/RunTask.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

namespace vesk {
namespace {

using Entry = LatestVesks::Entry;

TEST(LatestVesksTest, TitlesAreTrimmedOrNamedUntitled) {
    struct Case {
        std::optional<QString> title;
        const char* shown;
    };
    for (const Case& c :
         {Case{QStringLiteral("  Coffee\n"), "Coffee"}, Case{QStringLiteral("Lisbon"), "Lisbon"},
          Case{QStringLiteral(" \t\n "), "Untitled Vesk"}, Case{QString(), "Untitled Vesk"},
          Case{std::nullopt, "Untitled Vesk"}, Case{QStringLiteral("\u00A0Tea\u2028"), "Tea"}}) {
        const Entry entry = LatestVesks::entry(QStringLiteral("r1"), c.title);
        EXPECT_EQ(entry.id, QStringLiteral("r1"));
        EXPECT_EQ(entry.title, QString::fromUtf8(c.shown)) << c.shown;
    }
}

TEST(LatestVesksTest, ARefreshReplacesTheListAndAFailureKeepsIt) {
    LatestVesks latest;
    QSignalSpy changed(&latest, &LatestVesks::changed);
    const QList<Entry> first = {{QStringLiteral("r1"), QStringLiteral("One")}};
    test::runTask(latest.refresh([&]() -> QCoro::Task<QList<Entry>> { co_return first; }));
    EXPECT_EQ(latest.items(), first);
    test::runTask(latest.refresh([&]() -> QCoro::Task<QList<Entry>> { co_return first; }));
    EXPECT_EQ(changed.count(), 1);
    test::runTask(latest.refresh([]() -> QCoro::Task<QList<Entry>> {
        throw std::runtime_error("offline");
        co_return QList<Entry>{};
    }));
    EXPECT_EQ(latest.items(), first);
    latest.clear();
    EXPECT_TRUE(latest.items().isEmpty());
    EXPECT_EQ(changed.count(), 2);
}

TEST(LatestVesksTest, ARefreshThatLandsAfterAClearIsDropped) {
    LatestVesks latest;
    OneShot<void> gate;
    bool finished = false;
    // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
    const LatestVesks::Fetch held = [gate]() -> QCoro::Task<QList<Entry>> {
        co_await gate;
        co_return QList<Entry>{{QStringLiteral("old"), QStringLiteral("Previous account")}};
    };
    spawnDetached(QStringLiteral("refresh"), [&]() -> QCoro::Task<void> {
        co_await latest.refresh(held);
        finished = true;
    });
    // Sign-out clears the list while the fetch runs.
    latest.clear();
    gate.resume();
    ASSERT_TRUE(test::spinUntil([&] { return finished; }));
    EXPECT_TRUE(latest.items().isEmpty());
    // The next refresh counts again.
    test::runTask(latest.refresh([]() -> QCoro::Task<QList<Entry>> {
        co_return QList<Entry>{{QStringLiteral("new"), QStringLiteral("Next account")}};
    }));
    ASSERT_EQ(latest.items().size(), 1);
    EXPECT_EQ(latest.items().first().id, QStringLiteral("new"));
}

} // namespace
} // namespace vesk
