/*
 * Sends messages through RemmetLog's info and error calls into a recording backend, then checks
 * the text, level, subsystem and category of what came out. A ScopedRecordingLog has to exist
 * before the first log call of a test, because the entries are read back from it. The last two
 * tests record nothing: they check the subsystem string and the fixed table of categories.
 */
#include "VeskConstants/RemmetLog.h"

#include "tests/support/RecordingLogBackend.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::LogEntry;
using test::ScopedRecordingLog;

TEST(RemmetLog, writesTheMessageVerbatim) {
    ScopedRecordingLog log;
    // Text that a formatting or line-based logger would alter: printf conversions, braces, line
    // breaks, outer spaces, great length and non-ASCII letters. A null QString equals an empty one
    // in Qt, so the first row asks for an empty message, not for nullness.
    const QString messages[] = {
        QString(),
        QStringLiteral("%s %d %@ %{public}s %%"),
        QStringLiteral("line one\nline two\r\n{braces} {0}"),
        QStringLiteral("  spaced  "),
        QString(5000, u'x'),
        QStringLiteral("ümlaut ☃"),
    };
    for (const auto& message : messages)
        RemmetLog::info(message, QStringLiteral("ConvexRemmetClient"));
    const auto entries = log->entries();
    // Stops here on a wrong count, because the loop below indexes both lists by the same position.
    ASSERT_EQ(entries.size(), std::size(messages));
    for (int i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].message, messages[i]);
        EXPECT_EQ(entries[i].subsystem, RemmetLog::subsystem());
        EXPECT_EQ(entries[i].category, QStringLiteral("ConvexRemmetClient"));
        EXPECT_EQ(entries[i].level, LogLevel::info);
    }
}

TEST(RemmetLog, infoAndErrorDifferOnlyInLevel) {
    ScopedRecordingLog log;
    RemmetLog::info(QStringLiteral("same"), RemmetLogCategory::MacUpdates);
    RemmetLog::error(QStringLiteral("same"), RemmetLogCategory::MacUpdates);
    const auto entries = log->entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].level, LogLevel::info);
    EXPECT_EQ(entries[1].level, LogLevel::error);
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.subsystem, RemmetLog::subsystem());
        EXPECT_EQ(entry.category, QStringLiteral("MacUpdates"));
        EXPECT_EQ(entry.message, QStringLiteral("same"));
    }
}

TEST(RemmetLog, aDisabledLevelWritesNothing) {
    ScopedRecordingLog log;
    log->setEnabled(LogLevel::info, false);
    RemmetLog::info(QStringLiteral("quiet"), RemmetLogCategory::Auth);
    RemmetLog::error(QStringLiteral("loud"), RemmetLogCategory::Auth);
    // The disabled info call must leave no entry at all, so the error entry sits at index 0.
    ASSERT_EQ(log->entries().size(), 1);
    EXPECT_EQ(log->entries()[0].message, QStringLiteral("loud"));
    EXPECT_EQ(log->entries()[0].level, LogLevel::error);
}

TEST(RemmetLog, subsystemIsReverseDns) {
    const QString subsystem = RemmetLog::subsystem();
    EXPECT_FALSE(subsystem.isEmpty());
    EXPECT_TRUE(subsystem.contains(u'.'));
    EXPECT_FALSE(subsystem.contains(u' '));
}

TEST(RemmetLog, theCategoryTableIsClosed) {
    const QStringList expected = {
        QStringLiteral("ConvexRemmetClient"),
        QStringLiteral("ConvexConnection"),
        QStringLiteral("AuthSessionStore"),
        QStringLiteral("Auth"),
        QStringLiteral("BackgroundUpload"),
        QStringLiteral("ShareDeepLinkStore"),
        QStringLiteral("Attribution"),
        QStringLiteral("Analytics"),
        QStringLiteral("MyListsRepository"),
        QStringLiteral("MacSession"),
        QStringLiteral("MacPush"),
        QStringLiteral("MacUpdates"),
        QStringLiteral("MacGettingStarted"),
        QStringLiteral("MacLibrary"),
        QStringLiteral("MacLists"),
        QStringLiteral("MacDrop"),
        QStringLiteral("MacOnboarding"),
        QStringLiteral("MacErrors"),
    };
    // Order counts too: row i must carry the expected text both as its name and as the raw value
    // of its category, so an added, renamed or moved category fails here until the list above
    // follows.
    const auto& table = RemmetLog::categories();
    ASSERT_EQ(table.size(), expected.size());
    for (int i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].name, expected[i]);
        EXPECT_EQ(rawValue(table[i].category), expected[i]);
        EXPECT_TRUE(RemmetLog::isKnownCategory(expected[i]));
        EXPECT_TRUE(table[i].writesError);
    }
    // Near misses: wrong case, an unlisted name, empty text and a trailing space. Lookup goes by
    // exact text.
    for (const char* name : {"convexremmetclient", "Other", "", "Auth "})
        EXPECT_FALSE(RemmetLog::isKnownCategory(QString::fromLatin1(name))) << name;
}

} // namespace
} // namespace vesk
