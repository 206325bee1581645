/*
 * Checks what an item derives from its stored fields: the sorted list of events to display, the
 * placeholder for a pending upload, and the status flags. Tests start from a bare placeholder
 * item, set the fields they need and compare the derived result, with event lists reduced to their
 * ids. Events sort by date, then title, then id, with undated ones last. Two tests touch
 * process-wide state: one sets the TZ variable and leaves it set, the other installs a fixed
 * shared clock and removes it afterwards.
 */
#include "ModelTestSupport.h"

#include "VeskAPI/models/RemmetItem.h"
#include "platform/foundation/Clock.h"

#include <QStringList>

using namespace vesk;
using namespace vesk::modeltest;

namespace {
RemmetItem item() {
    return RemmetItem::placeholder(QStringLiteral("rm"));
}

// With the defaults an event that has no startMs is undated, since "not a date" cannot be parsed.
// To test parsing of the start text, pass std::nullopt for startMs and a real date as start.
RemmetEventItem event(const char* id, const char* title, std::optional<double> startMs,
                      const char* start = "not a date", std::optional<QString> zone = std::nullopt) {
    // Values are matched to fields by position, so a change in the field order of RemmetEventItem
    // must be followed here.
    return RemmetEventItem{QString::fromUtf8(id),
                           QString::fromUtf8(start),
                           std::nullopt,
                           std::nullopt,
                           zone,
                           std::nullopt,
                           std::nullopt,
                           startMs,
                           QString::fromUtf8(title)};
}

QStringList ids(const QList<RemmetDisplayEvent>& events) {
    QStringList out;
    for (const auto& e : events)
        out.append(e.id);
    return out;
}

// Gives the same instant on every call, so a creation time can be compared exactly.
class FixedClock final : public Clock {
public:
    Instant now() const override { return Instant(1234.5); }
    std::chrono::nanoseconds monotonicNow() const override { return {}; }
};
} // namespace

TEST(DisplayEventsTest, FallsBackToTheItemsOwnDate) {
    RemmetItem i = item();
    EXPECT_TRUE(i.displayEvents().isEmpty());

    i.dateTime =
        RemmetDetailDateTime{QStringLiteral("2024-05-01"), std::nullopt, true, std::nullopt, std::nullopt};
    auto events = i.displayEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().id, QStringLiteral("primary"));
    EXPECT_EQ(events.first().title, QStringLiteral("Event"));
    EXPECT_EQ(events.first().dateTime, *i.dateTime);

    i.title = QStringLiteral("Picnic");
    EXPECT_EQ(i.displayEvents().first().title, QStringLiteral("Picnic"));

    i.events = {event("e1", "Only", 1000)};
    EXPECT_EQ(ids(i.displayEvents()), QStringList{QStringLiteral("e1")});
}

TEST(DisplayEventsTest, OrderingRules) {
    struct Case {
        const char* name;
        QList<RemmetEventItem> events;
        const char* expected; // ids in order, blank-separated
    };
    // These two instants enclose midnight in Paris, which in January is 23:00 UTC on the day
    // before.
    const double evening2230 = 1704148200000; // 2024-01-01T22:30:00Z
    const double evening2330 = 1704151800000; // 2024-01-01T23:30:00Z
    // Titles compare by character code, so "Banana" precedes "apple" because B is 66 and a is 97.
    // Events that match in everything are both kept, not merged.
    const Case cases[] = {
        {"earlier first", {event("b", "x", 2000), event("a", "x", 1000)}, "a b"},
        {"equal dates by title, then id",
         {event("z", "Beta", 1000), event("y", "Alpha", 1000), event("x", "Alpha", 1000)},
         "x y z"},
        {"upper case sorts before lower case", {event("1", "apple", 5), event("2", "Banana", 5)}, "2 1"},
        {"undated last, among them by title",
         {event("u2", "b", std::nullopt), event("d", "z", 1), event("u1", "a", std::nullopt)},
         "d u1 u2"},
        {"date-only start read at midnight in its zone",
         {event("late", "x", evening2330),
          event("paris", "x", std::nullopt, "2024-01-02", QStringLiteral("Europe/Paris")),
          event("early", "x", evening2230)},
         "early paris late"},
        {"date-time texts with and without fraction",
         {event("b", "x", std::nullopt, "2024-01-01T10:00:00Z"),
          event("a", "x", std::nullopt, "2024-01-01T09:59:59.500Z")},
         "a b"},
        {"equal everything keeps the given order", {event("s", "t", 1), event("s", "t", 1)}, "s s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemmetItem i = item();
        i.events = c.events;
        EXPECT_EQ(ids(i.displayEvents()).join(u' '), QString::fromLatin1(c.expected));
        EXPECT_EQ(i.events, c.events); // the item's own order is untouched
    }
}

TEST(DisplayEventsTest, UnknownZoneUsesTheSystemZone) {
    // Set before any event is dated, so that the fallback zone is UTC whatever the host uses.
    qputenv("TZ", "UTC");
    RemmetItem i = item();
    // Midnight UTC falls one second after "before" and one second before "after". An event treated
    // as undated would come last instead.
    i.events = {event("unknown", "x", std::nullopt, "2024-01-02", QStringLiteral("Not/AZone")),
                event("before", "x", 1704153599000), // 2024-01-01T23:59:59Z
                event("after", "x", 1704153601000)};
    EXPECT_EQ(ids(i.displayEvents()),
              (QStringList{QStringLiteral("before"), QStringLiteral("unknown"), QStringLiteral("after")}));
}

TEST(PlaceholderTest, PendingUploadPlaceholders) {
    // Has to come before the placeholders are made, as their createdAt is taken from the shared
    // clock.
    Clock::setShared(std::make_shared<FixedClock>());
    const QString prefixed = QStringLiteral("pending-upload-abc");
    // Both forms must lead to the same id: the prefix is added when absent and not doubled when
    // present.
    for (const QString& id : {QStringLiteral("abc"), prefixed}) {
        const RemmetItem p = RemmetItem::pendingUploadPlaceholder(id);
        EXPECT_EQ(p.id, prefixed);
        EXPECT_TRUE(p.isPlaceholder());
        EXPECT_TRUE(p.isActivelyProcessing());
        EXPECT_FALSE(p.isProcessed());
        EXPECT_FALSE(p.isDeleted());
        EXPECT_EQ(p.effectiveUpdatedAt(), p.createdAt);
        EXPECT_EQ(p.createdAt, Instant(1234.5));
        EXPECT_TRUE(p.displayEvents().isEmpty());
        EXPECT_EQ(p.publicUrl.toString(), QStringLiteral("about:blank"));
        EXPECT_EQ(p.contentKind, QStringLiteral("other"));
    }
    // Keeps the frozen time from reaching tests that run later.
    Clock::setShared(nullptr);

    // A plain placeholder keeps its id unchanged and does not count as a placeholder in the sense
    // of isPlaceholder.
    const RemmetItem plain = RemmetItem::placeholder(QStringLiteral("abc"));
    EXPECT_EQ(plain.id, QStringLiteral("abc"));
    EXPECT_FALSE(plain.isPlaceholder());
    EXPECT_FALSE(plain.isActivelyProcessing());

    // Only one prefix is removed, even when the text begins with two.
    EXPECT_EQ(
        RemmetItem::stripPendingUploadPlaceholderPrefix(QStringLiteral("pending-upload-pending-upload-x")),
        QStringLiteral("pending-upload-x"));
    EXPECT_EQ(RemmetItem::pendingUploadPlaceholderPrefix().size(), 15);
}

TEST(ItemStateTest, Flags) {
    struct Case {
        std::optional<RemmetProcessingStatus> status;
        bool active;
        bool processed;
    };
    // Pending and processing both count as active. A missing or failed status is neither active
    // nor processed.
    for (const Case& c :
         {Case{std::nullopt, false, false}, Case{RemmetProcessingStatus::pending, true, false},
          Case{RemmetProcessingStatus::processing, true, false},
          Case{RemmetProcessingStatus::completed, false, true},
          Case{RemmetProcessingStatus::failed, false, false}}) {
        RemmetItem i = item();
        i.processingStatus = c.status;
        EXPECT_EQ(i.isActivelyProcessing(), c.active);
        EXPECT_EQ(i.isProcessed(), c.processed);
        // An empty optional never equals an enumerator, so the row without a status expects false.
        EXPECT_EQ(i.isProcessingFailed(), c.status == RemmetProcessingStatus::failed);
    }
    RemmetItem i = item();
    // Being deleted depends on the presence of the time, not its value, so instant zero counts
    // too.
    i.deletedAt = Instant(0);
    EXPECT_TRUE(i.isDeleted());
    // Once set, the update time is the one that effectiveUpdatedAt returns.
    i.updatedAt = Instant(99);
    EXPECT_EQ(i.effectiveUpdatedAt(), Instant(99));
}
