/*
 * Checks how reminder, timeline and suggestion records are decoded from JSON, and how they compare
 * and hash afterwards. Most tests start from a small valid object and run a table of cases that
 * alter one field; a table line gives the case name, the field, its new value (nullopt where the
 * field is missing) and the expected kind of error, with nullopt for success and sometimes the
 * path of the failing field. Further checks then look at the decoded values: times in milliseconds
 * become seconds, reminder counts and offsets lose their fraction, and embedded items keep their
 * own rule of equality.
 */
#include "tests/VeskAPI/models/ModelTestSupport.h"

#include "VeskAPI/core/ConvexRequestClient.h"
#include "VeskAPI/lists/EventReminders.h"
#include "VeskAPI/lists/ItemReminders.h"
#include "VeskAPI/lists/SuggestedAdditions.h"
#include "VeskAPI/lists/UpcomingEventTimeline.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTimeZone>

#include <cstdlib>
#include <ctime>

using namespace vesk;
using namespace vesk::modeltest;
using Kind = DecodingError::Kind;

namespace {

// A number the JSON text spells out, so no double rounding stands between the text and the reader.
QJsonValue number(const char* literal) {
    // The brackets are needed because a JSON document's root is an array or object. Text that
    // doesn't parse gives an empty array, and at(0) then yields an undefined value rather than a
    // crash.
    return QJsonDocument::fromJson(QByteArray("[") + literal + "]").array().at(0);
}

// The valid row that the cases below alter; it also serves as the nested reminder in groupObject.
const char* const rowText = R"({"reminderId":"r1","source":"auto","scheduleMode":"relative_offset",
    "offsetMinutes":30,"label":"soon","scheduledSendAt":1000,"status":"pending"})";

// Leaves out the optional fields such as title and eventStartAt, so the base object also proves
// that a group decodes without them.
QJsonObject groupObject() {
    QJsonObject group = object(R"({"eventId":"e1","dateStartIso":"2024-05-01","pendingReminderCount":1,
        "autoSuppressed":false,"slotCount":1,"slotLimit":3,"canCreateUserReminder":true,
        "suppressingAutoFreesSlot":false})");
    group.insert(QStringLiteral("reminders"), QJsonArray{object(rowText)});
    return group;
}

} // namespace

// An absent or null schedule mode is accepted, but an unknown one is an error and not treated as
// absent. Raw values match exactly, including case. For a required field the error tells a missing
// key (keyNotFound) from a null one (valueNotFound).
TEST(EventReminderRowTest, FieldRules) {
    runFieldCases<EventReminderRow>(
        object(rowText), {
                             {"null mode", "scheduleMode", null(), std::nullopt},
                             {"mode relative", "scheduleMode", str("relative"), Kind::dataCorrupted},
                             {"no offset", "offsetMinutes", std::nullopt, std::nullopt},
                             {"offset as text", "offsetMinutes", str("30"), Kind::typeMismatch},
                             {"status sent", "status", str("sent"), Kind::dataCorrupted},
                             {"source upper case", "source", str("AUTO"), Kind::dataCorrupted},
                             {"no send time", "scheduledSendAt", std::nullopt, Kind::keyNotFound},
                             {"null send time", "scheduledSendAt", null(), Kind::valueNotFound},
                             {"no id", "reminderId", std::nullopt, Kind::keyNotFound},
                         });
}

TEST(EventReminderRowTest, TimesAndTruncation) {
    QJsonObject json = object(rowText);
    // The JSON carries milliseconds: 1000 becomes 1.0 second, and 500 below becomes 0.5, so
    // fractions of a second survive.
    EXPECT_EQ(decodeObject<EventReminderRow>(json).scheduledSendAt, Instant(1.0));
    json.insert(QStringLiteral("scheduledSendAt"), 500);
    EXPECT_EQ(decodeObject<EventReminderRow>(json).scheduledSendAt, Instant(0.5));

    struct Case {
        const char* offset;
        std::optional<qint64> expected; // none: dataCorrupted
    };
    // Offsets are cut towards zero, not rounded or floored: 89.99 gives 89, -30.9 gives -30 and
    // -0.5 gives 0. The two 64-bit limits themselves must pass, which works only if they are never
    // turned into a double, since the upper one would round up to 2^63 and be refused.
    const Case cases[] = {
        {"90", 90},
        {"89.99", 89},
        {"30.9", 30},
        {"-30.9", -30},
        {"2.0", 2},
        {"-0.5", 0},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        // Beyond 64 bits once truncated: refused rather than wrapped.
        {"9223372036854775808", std::nullopt},
        {"9.3e18", std::nullopt},
        {"-9.3e18", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        json.insert(QStringLiteral("offsetMinutes"), number(c.offset));
        // Holds the error, or nothing if the row decoded, so a single call serves both kinds of
        // case.
        const auto error = decodeFailure<EventReminderRow>(json);
        if (c.expected) {
            EXPECT_FALSE(error.has_value()) << (error ? error->description().toStdString() : "");
            // Decoding again after a failure would throw out of the loop and hide the remaining
            // cases.
            if (!error) {
                EXPECT_EQ(decodeObject<EventReminderRow>(json).offsetMinutes, c.expected);
            }
        } else {
            // Must stop the test here, because the next lines dereference the error.
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->kind(), Kind::dataCorrupted) << error->description().toStdString();
            EXPECT_EQ(error->codingPathText(), QStringLiteral("offsetMinutes"));
        }
    }
}

// Converting an infinity or NaN to an integer is undefined in C++, so the decoder has to refuse
// these before it converts.
TEST(EventReminderRowTest, NonFiniteIntegersFailInsteadOfOverflowing) {
    // JSON text cannot spell these, but an answer handed over as a value can hold them.
    for (double value : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(value);
        QJsonObject json = object(rowText);
        json.insert(QStringLiteral("offsetMinutes"), value);
        try {
            (void)decodeResponse(QJsonValue(json), &EventReminderRow::decode);
            // Reached only if decoding succeeded; without it, a decoder that let the value through
            // would pass unnoticed.
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), Kind::dataCorrupted) << error.description().toStdString();
            EXPECT_EQ(error.codingPathText(), QStringLiteral("offsetMinutes"));
        }
    }
}

// Numbers and flags aren't converted across types: "2" is no count and 0 is no false, while 2.0 is
// accepted as a whole number. The bad row lacks several fields, and the path names source, the
// first one found missing after the id.
TEST(EventReminderGroupTest, FieldRules) {
    runFieldCases<EventReminderGroup>(
        groupObject(), {
                           {"no start date", "eventStartAt", std::nullopt, std::nullopt},
                           {"no title", "title", std::nullopt, std::nullopt},
                           {"no end", "dateEndIso", std::nullopt, std::nullopt},
                           {"no all-day flag", "dateAllDay", std::nullopt, std::nullopt},
                           {"no time zone", "dateTimezone", std::nullopt, std::nullopt},
                           {"no label", "dateLabel", std::nullopt, std::nullopt},
                           {"no dateStartIso", "dateStartIso", std::nullopt, Kind::keyNotFound},
                           {"no slotLimit", "slotLimit", std::nullopt, Kind::keyNotFound},
                           {"count as text", "pendingReminderCount", str("2"), Kind::typeMismatch},
                           {"whole double slots", "slotCount", QJsonValue(2.0), std::nullopt},
                           {"slot limit beyond 64 bits", "slotLimit", number("1e19"), Kind::dataCorrupted},
                           {"no reminders", "reminders", std::nullopt, Kind::keyNotFound},
                           {"bad row", "reminders", QJsonValue(QJsonArray{object(R"({"reminderId":"r"})")}),
                            Kind::keyNotFound, "reminders[0].source"},
                           {"flag as 0", "autoSuppressed", QJsonValue(0), Kind::typeMismatch},
                       });
    QJsonObject json = groupObject();
    json.insert(QStringLiteral("slotCount"), 2.0);
    // Half a millisecond must survive the division by 1000, giving 1714521600.0005 seconds.
    json.insert(QStringLiteral("eventStartAt"), 1714521600000.5);
    const auto group = decodeObject<EventReminderGroup>(json);
    EXPECT_EQ(group.slotCount, 2);
    EXPECT_EQ(group.eventStartAt, Instant(1714521600.0005));
    EXPECT_EQ(group.id(), QStringLiteral("e1"));
    EXPECT_EQ(decodeObject<EventReminderGroup>(json), group);
    // The two groups come from separate decodes, so equality and hash must rest on content and not
    // on shared storage.
    EXPECT_EQ(qHash(decodeObject<EventReminderGroup>(json)), qHash(group));
}

TEST(EventReminderScheduleTest, EqualityAndHash) {
    const auto inAnHour = EventReminderSchedule::relativeOffset(60);
    EXPECT_EQ(inAnHour, EventReminderSchedule::relativeOffset(60));
    EXPECT_EQ(qHash(inAnHour), qHash(EventReminderSchedule::relativeOffset(60)));
    // Both hold zero, so only the kind of schedule tells them apart; equality has to include it.
    EXPECT_NE(EventReminderSchedule::absolute(Instant(0)), EventReminderSchedule::relativeOffset(0));
    EXPECT_NE(inAnHour, EventReminderSchedule::relativeOffset(61));
    EXPECT_EQ(EventReminderSchedule::absolute(Instant(5)).absoluteTime(), Instant(5));
    EXPECT_FALSE(inAnHour.absoluteTime().has_value());
    EXPECT_EQ(rawValue(EventReminderScheduleMode::relativeOffset), QStringLiteral("relative_offset"));
    // The enumerator has an underscore because auto is a C++ keyword; the text form has none.
    EXPECT_EQ(rawValue(EventReminderSource::auto_), QStringLiteral("auto"));
}

// Item reminders.

namespace {
// The count 3.7 is there on purpose, to show truncation in a nested group.
QJsonObject remindersObject() {
    QJsonObject group = object(R"({"reminderText":"call","pendingReminderCount":3.7,
        "reminders":[{"reminderId":"v1","reminderText":"call","scheduledSendAt":1000,"status":"processing"}]})");
    QJsonObject response = object(R"({"remmetId":"rm"})");
    response.insert(QStringLiteral("topLevelReminderGroups"), QJsonArray{group});
    response.insert(QStringLiteral("eventReminderGroups"), QJsonArray{groupObject()});
    return response;
}
} // namespace

// The expected paths run through both array indexes, so an error deep in the answer still names
// its exact place. One bad row fails the whole response instead of being dropped.
TEST(RemmetRemindersResponseTest, FieldRules) {
    runFieldCases<RemmetRemindersResponse>(
        remindersObject(),
        {
            {"empty lists", "topLevelReminderGroups", QJsonValue(QJsonArray{}), std::nullopt},
            {"no event groups", "eventReminderGroups", std::nullopt, Kind::keyNotFound},
            {"no id", "remmetId", std::nullopt, Kind::keyNotFound},
            {"sent row", "topLevelReminderGroups",
             QJsonValue(QJsonArray{object(R"({"reminderText":"x","pendingReminderCount":1,"reminders":[
                {"reminderId":"v","reminderText":"x","scheduledSendAt":1,"status":"sent"}]})")}),
             Kind::dataCorrupted, "topLevelReminderGroups[0].reminders[0].status"},
            {"count beyond 64 bits", "topLevelReminderGroups",
             QJsonValue(
                 QJsonArray{object(R"({"reminderText":"x","pendingReminderCount":-1e300,"reminders":[]})")}),
             Kind::dataCorrupted, "topLevelReminderGroups[0].pendingReminderCount"},
        });
    const auto response = decodeObject<RemmetRemindersResponse>(remindersObject());
    const VeskReminderGroup& group = response.topLevelReminderGroups.at(0);
    // 3.7 is cut to 3, although the group lists a single reminder: the count is taken from the
    // JSON, not worked out from the rows.
    EXPECT_EQ(group.pendingReminderCount, 3);
    EXPECT_EQ(group.reminders.at(0).scheduledSendAt, Instant(1.0));
    EXPECT_EQ(group.reminders.at(0).status, VeskReminderRow::Status::processing);
    // Has no reminders and a count of zero yet gets the same id, so the id depends on the text
    // alone. Two groups with equal text would share it.
    VeskReminderGroup sameText{QStringLiteral("call"), {}, 0};
    EXPECT_EQ(sameText.id(), group.id());
    EXPECT_EQ(response.eventReminderGroups.at(0).reminders.at(0).offsetMinutes, 30);
}

// The timeline.

namespace {

// The ISO date is fixed and matches only the start 1714606200000 (2024-05-01 23:30 UTC). Callers
// that pass another startMs get a row whose two dates differ, so they should check eventStartAt
// alone.
QJsonObject timelineRow(const char* rowId, double startMs) {
    QJsonObject row = object(R"({"eventId":"e","remmetId":"rm_min","dateStartIso":"2024-05-01T23:30:00Z",
        "pendingReminderCount":1.5,"reminders":[]})");
    row.insert(QStringLiteral("rowId"), QString::fromUtf8(rowId));
    row.insert(QStringLiteral("eventStartAt"), startMs);
    row.insert(QStringLiteral("remmet"), fixtureObject(QStringLiteral("legacy_item_minimal.json")));
    return row;
}

QJsonObject page(QJsonArray rows) {
    return QJsonObject{{QStringLiteral("items"), rows},
                       {QStringLiteral("isDone"), false},
                       {QStringLiteral("continueCursor"), QStringLiteral("c2")}};
}

// Sets TZ for one scope; the C library and Qt read it again.
class ScopedTimeZone {
public:
    // Remembers the old value only if there was one, so that the destructor can tell an unset TZ
    // from an empty one. TZ belongs to the whole process, so no other thread should be working
    // with local time during the scope.
    explicit ScopedTimeZone(const char* zone) {
        if (qEnvironmentVariableIsSet("TZ"))
            m_saved = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone() {
        // A variable that wasn't set must be removed again; setting it to empty text would itself
        // choose a time zone.
        if (m_saved)
            qputenv("TZ", *m_saved);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    std::optional<QByteArray> m_saved;
};

} // namespace

TEST(UpcomingEventTimelineTest, FieldRules) {
    runFieldCases<UpcomingEventTimelineRow>(
        timelineRow("a", 1714606200000),
        {
            {"no item", "remmet", std::nullopt, Kind::keyNotFound},
            {"null item", "remmet", null(), Kind::valueNotFound},
            {"item without created_at", "remmet", QJsonValue(object(R"({"id":"x"})")), Kind::keyNotFound,
             "remmet.created_at"},
            {"no start", "eventStartAt", std::nullopt, Kind::keyNotFound},
            {"no end", "dateEndIso", std::nullopt, std::nullopt},
            {"count beyond 64 bits", "pendingReminderCount", number("1e300"), Kind::dataCorrupted},
            {"bad reminder", "reminders", QJsonValue(QJsonArray{object(R"({"reminderId":"r"})")}),
             Kind::keyNotFound, "reminders[0].source"},
        });
    const auto row = decodeObject<UpcomingEventTimelineRow>(timelineRow("a", 1714606200000));
    EXPECT_EQ(row.pendingReminderCount, 1);
    EXPECT_EQ(row.eventStartAt, Instant(1714606200.0));

    // The good first row shows that the index in the path is the position in the array. The second
    // row has only its rowId, and eventId is the first field reported missing.
    QJsonObject bad = page(QJsonArray{timelineRow("a", 1), QJsonValue(object(R"({"rowId":"b"})"))});
    const auto error = decodeFailure<UpcomingEventTimelineResponse>(bad);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->codingPathText(), QStringLiteral("items[1].eventId"));

    // The last page carries no cursor, and that isn't an error.
    const auto last = decodeText<UpcomingEventTimelineResponse>(R"({"items":[],"isDone":true})");
    EXPECT_TRUE(last.items.isEmpty());
    EXPECT_TRUE(last.isDone);
    EXPECT_FALSE(last.continueCursor.has_value());

    // This count is strict: 4.0 is whole and passes, 1.5 is a type mismatch. The
    // pendingReminderCount of a row is cut instead, as 1.5 gave 1 above.
    EXPECT_EQ(decodeText<UpcomingRemmetCountResponse>(R"({"count":4.0})").count, 4);
    EXPECT_EQ(decodeFailure<UpcomingRemmetCountResponse>(QByteArray(R"({"count":1.5})"))->kind(),
              Kind::typeMismatch);
}

TEST(UpcomingEventTimelineTest, RowsKeepTheBackendsOrderAcrossADayBoundaryInEveryZone) {
    // 2024-05-02 06:30 UTC, then 07:30 UTC, then 2024-05-01 22:00 UTC: the backend's order is not
    // chronological. The first two straddle midnight in Los Angeles (23:30 and 00:30 local) but
    // share a day in Auckland (18:30 and 19:30).
    const double startsMs[] = {1714631400000, 1714635000000, 1714600800000};
    const QJsonObject json =
        page(QJsonArray{timelineRow("late", startsMs[0]), timelineRow("next-day", startsMs[1]),
                        timelineRow("earlier", startsMs[2])});
    // Empty in the first round; the second round compares its rows with those decoded under the
    // other zone.
    std::optional<UpcomingEventTimelineResponse> reference;
    for (const char* zone : {"Pacific/Auckland", "America/Los_Angeles"}) {
        SCOPED_TRACE(zone);
        ScopedTimeZone scoped(zone);
        const auto decoded = decodeObject<UpcomingEventTimelineResponse>(json);
        ASSERT_EQ(decoded.items.size(), 3);
        EXPECT_EQ(decoded.items.at(0).rowId, QStringLiteral("late"));
        EXPECT_EQ(decoded.items.at(1).rowId, QStringLiteral("next-day"));
        EXPECT_EQ(decoded.items.at(2).rowId, QStringLiteral("earlier"));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(decoded.items.at(i).eventStartAt, Instant::fromMilliseconds(startsMs[i]));
        // Confirms that the zone switch really took effect; otherwise both rounds would run in the
        // same zone and the comparison would prove nothing.
        const QDate day0 = decoded.items.at(0).eventStartAt.toDateTime().toLocalTime().date();
        const QDate day1 = decoded.items.at(1).eventStartAt.toDateTime().toLocalTime().date();
        // Wrapped in a QByteArray so that the text is compared and not two pointers.
        EXPECT_EQ(day0 == day1, QByteArray(zone) == "Pacific/Auckland");
        if (reference) {
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(decoded.items.at(i), reference->items.at(i));
        }
        reference = decoded;
        EXPECT_EQ(decoded.continueCursor, QStringLiteral("c2"));
    }
}

// The two rows differ only in the title inside the embedded item, which the item's own equality
// leaves out, so the rows are equal and must hash alike. A title on the row itself does count.
TEST(UpcomingEventTimelineTest, EmbeddedItemComparesByItsOwnRule) {
    QJsonObject a = timelineRow("a", 1);
    QJsonObject b = a;
    QJsonObject item = b.value(QStringLiteral("remmet")).toObject();
    item.insert(QStringLiteral("title"), QStringLiteral("ignored by item equality"));
    b.insert(QStringLiteral("remmet"), item);
    const auto rowA = decodeObject<UpcomingEventTimelineRow>(a);
    const auto rowB = decodeObject<UpcomingEventTimelineRow>(b);
    EXPECT_EQ(rowA, rowB);
    EXPECT_EQ(qHash(rowA), qHash(rowB));
    b.insert(QStringLiteral("title"), QStringLiteral("row title counts"));
    EXPECT_NE(decodeObject<UpcomingEventTimelineRow>(b), rowA);
}

// Suggestions.

namespace {
// Has no createdAt, item or draft id, so the tests can add these one at a time.
const char* const suggestionText = R"({"id":"s1","remmetId":"rm","listId":"l1","confidenceScore":0.75,
    "matchType":"llm","reason":"fits"})";
}

// An absent item is fine, but an empty object counts as a present and broken one, failing at
// remmet.id. Optional fields are still checked for type when they are there.
TEST(VeskSuggestedAdditionTest, FieldRules) {
    runFieldCases<VeskSuggestedAddition>(
        object(suggestionText),
        {
            {"no item", "remmet", std::nullopt, std::nullopt},
            {"empty item", "remmet", QJsonValue(QJsonObject{}), Kind::keyNotFound, "remmet.id"},
            {"match type upper case", "matchType", str("LLM"), Kind::dataCorrupted},
            {"no reason", "reason", std::nullopt, Kind::keyNotFound},
            {"no score", "confidenceScore", std::nullopt, Kind::keyNotFound},
            {"title as number", "remmetTitle", QJsonValue(1), Kind::typeMismatch},
            {"content kind as object", "contentKind", QJsonValue(QJsonObject{}), Kind::typeMismatch},
            {"null createdAt", "createdAt", null(), std::nullopt},
        });
}

// createdAt may come in seconds or milliseconds and is told apart by size: 1.7e12 is divided by
// 1000, while 1.7e9 and 1e11 stay as they are. The switch therefore lies above 1e11 and no higher
// than 1.7e12.
TEST(VeskSuggestedAdditionTest, TimesTargetsAndEquality) {
    struct Case {
        double createdAt;
        Instant expected;
    };
    for (const Case& c :
         {Case{1.7e12, Instant(1.7e9)}, Case{1.7e9, Instant(1.7e9)}, Case{1e11, Instant(1e11)}}) {
        QJsonObject json = object(suggestionText);
        json.insert(QStringLiteral("createdAt"), c.createdAt);
        EXPECT_EQ(decodeObject<VeskSuggestedAddition>(json).createdAt, c.expected) << c.createdAt;
    }

    QJsonObject json = object(suggestionText);
    EXPECT_EQ(decodeObject<VeskSuggestedAddition>(json).targetKind(),
              VeskSuggestedAddition::TargetKind::list);
    // Now both ids are present, and the draft wins over the list.
    json.insert(QStringLiteral("draftListId"), QStringLiteral("d1"));
    EXPECT_EQ(decodeObject<VeskSuggestedAddition>(json).targetKind(),
              VeskSuggestedAddition::TargetKind::draft);
    json.remove(QStringLiteral("listId"));
    json.remove(QStringLiteral("draftListId"));
    // With neither id the kind falls back to list, so a list target doesn't promise that a list id
    // exists.
    EXPECT_EQ(decodeObject<VeskSuggestedAddition>(json).targetKind(),
              VeskSuggestedAddition::TargetKind::list);

    QJsonObject withItem = object(suggestionText);
    withItem.insert(QStringLiteral("remmet"), fixtureObject(QStringLiteral("legacy_item_minimal.json")));
    QJsonObject otherTitle = withItem;
    QJsonObject item = otherTitle.value(QStringLiteral("remmet")).toObject();
    item.insert(QStringLiteral("title"), QStringLiteral("t"));
    otherTitle.insert(QStringLiteral("remmet"), item);
    // A different title inside the item leaves the suggestions equal, but having an item or not
    // makes them differ.
    EXPECT_EQ(decodeObject<VeskSuggestedAddition>(withItem), decodeObject<VeskSuggestedAddition>(otherTitle));
    EXPECT_NE(decodeObject<VeskSuggestedAddition>(withItem),
              decodeObject<VeskSuggestedAddition>(object(suggestionText)));
}

// These counts must be whole at the top level and in the nested entries: 1.5 and 2.5 are type
// mismatches and aren't cut. Both lists have to be present, though they may be empty.
TEST(VeskSuggestionCountsTest, FieldRules) {
    const QJsonObject valid = object(R"({"pendingDraftCount":1,"pendingAdditionCount":4,
        "listsWithPendingSuggestions":[{"listId":"l","count":3}],
        "draftsWithPendingSuggestions":[{"draftListId":"d","count":1}]})");
    runFieldCases<VeskSuggestionCounts>(
        valid, {
                   {"empty lists", "listsWithPendingSuggestions", QJsonValue(QJsonArray{}), std::nullopt},
                   {"fractional list count", "listsWithPendingSuggestions",
                    QJsonValue(QJsonArray{object(R"({"listId":"l","count":2.5})")}), Kind::typeMismatch,
                    "listsWithPendingSuggestions[0].count"},
                   {"no drafts", "draftsWithPendingSuggestions", std::nullopt, Kind::keyNotFound},
                   {"fractional pending", "pendingDraftCount", QJsonValue(1.5), Kind::typeMismatch},
               });
    const auto counts = decodeObject<VeskSuggestionCounts>(valid);
    // The entries take their id from the target they count for, listId here and draftListId on the
    // next line.
    EXPECT_EQ(counts.listsWithPendingSuggestions.at(0).id(), QStringLiteral("l"));
    EXPECT_EQ(counts.draftsWithPendingSuggestions.at(0).id(), QStringLiteral("d"));
    EXPECT_EQ(counts, decodeObject<VeskSuggestionCounts>(valid));
}
