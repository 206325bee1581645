/*
 * Exercises the log backends in two ways: the system one directly, for its level filtering and the
 * exact text it writes to a descriptor, and the process-wide installed one, for replacing and
 * restoring it. Filter rules and the installed backend are both global state, so each test that
 * changes them puts them back before it ends. The last test swaps backends while four threads are
 * writing.
 */
#include "platform/foundation/LogBackend.h"

#include "tests/support/RecordingLogBackend.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

using namespace vesk;

namespace {

// Applies filter rules for one scope. The destructor clears the rules rather than bringing back
// earlier ones, so an inner instance would also end the effect of an outer one.
class LoggingRules {
public:
    explicit LoggingRules(const QString& rules) { QLoggingCategory::setFilterRules(rules); }
    ~LoggingRules() { QLoggingCategory::setFilterRules(QString()); }
};

} // namespace

// The same rules for both, each with its own default: the journal keeps info and error, the
// terminal shows only errors until a rule asks for more.
TEST(LogBackendTests, EnabledFollowsTheLoggingRulesPerLevelFromEachSinksDefault) {
    struct Levels {
        bool debug;
        bool info;
        bool error;
    };
    // Levels are switched independently: "vesk.lbt.debug=true" turns on debug for the terminal but
    // leaves info at its default, off. The error level answers to the rule name "critical", and a
    // rule for another category, such as vesk.other, changes nothing for lbt.
    const struct {
        const char* rules;
        Levels journal;
        Levels terminal;
    } cases[] = {
        {"", {false, true, true}, {false, false, true}},
        {"vesk.lbt.debug=true", {true, true, true}, {true, false, true}},
        {"vesk.lbt.info=true", {false, true, true}, {false, true, true}},
        {"vesk.*.info=true\nvesk.*.debug=true", {true, true, true}, {true, true, true}},
        {"vesk.lbt.debug=false", {false, true, true}, {false, false, true}},
        {"vesk.lbt.info=false\nvesk.lbt.debug=false", {false, false, true}, {false, false, true}},
        {"vesk.lbt.critical=false\nvesk.lbt.debug=true", {true, true, false}, {true, false, false}},
        {"vesk.*=false", {false, false, false}, {false, false, false}},
        {"vesk.*=true", {true, true, true}, {true, true, true}},
        {"vesk.other.info=true\nvesk.lbt.debug=true", {true, true, true}, {true, false, true}},
    };
    // Both backends are built before any row sets its rules, so the expectations hold only if
    // enabled() follows the rules in force at the time of the call.
    const SystemLogBackend terminal(SystemLogBackend::Destination::stream);
    ASSERT_FALSE(terminal.writesToJournal());
    const SystemLogBackend journal(SystemLogBackend::Destination::journal);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules);
        const LoggingRules rules(QString::fromUtf8(c.rules));
        const auto expect = [](const SystemLogBackend& backend, const Levels& levels, const char* sink) {
            EXPECT_EQ(backend.enabled(LogLevel::debug, QStringLiteral("lbt")), levels.debug) << sink;
            EXPECT_EQ(backend.enabled(LogLevel::info, QStringLiteral("lbt")), levels.info) << sink;
            EXPECT_EQ(backend.enabled(LogLevel::error, QStringLiteral("lbt")), levels.error) << sink;
        };
        expect(terminal, c.terminal, "terminal");
        // Built without the journal, there is only the terminal.
        if (journal.writesToJournal())
            expect(journal, c.journal, "journal");
        // The free function takes the sink as an argument, so the journal column is checked here
        // even in a build where the journal backend falls back to the terminal.
        for (const auto& [sink, levels] :
             {std::pair{LogSink::journal, c.journal}, std::pair{LogSink::terminal, c.terminal}}) {
            EXPECT_EQ(loggingCategoryEnabled(LogLevel::debug, QStringLiteral("lbt"), sink), levels.debug);
            EXPECT_EQ(loggingCategoryEnabled(LogLevel::info, QStringLiteral("lbt"), sink), levels.info);
            EXPECT_EQ(loggingCategoryEnabled(LogLevel::error, QStringLiteral("lbt"), sink), levels.error);
        }
    }
}

TEST(LogBackendTests, StreamLinesKeepTheMessageVerbatim) {
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    SystemLogBackend backend(SystemLogBackend::Destination::stream, file.handle());
    EXPECT_FALSE(backend.writesToJournal());
    // The messages hold printf and brace sequences that would be altered or misread if they were
    // ever used as a format. This info line is expected in the file although the terminal's
    // default disables info: write() does not filter, so callers ask enabled() first.
    backend.write(QStringLiteral("com.vesk.app"), QStringLiteral("auth"), LogLevel::info,
                  QStringLiteral("%d %@ 100%"));
    backend.write(QStringLiteral("com.vesk.app"), QStringLiteral("sync"), LogLevel::error,
                  QStringLiteral("%s%n%% {} ünïcödé"));
    // A second handle reads from the start of the file, independent of the write position. The
    // backend is still alive here, so each line must have reached the file by the time write()
    // returns.
    QFile reader(file.fileName());
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(reader.readAll()),
              QStringLiteral("com.vesk.app [auth] info: %d %@ 100%\n"
                             "com.vesk.app [sync] error: %s%n%% {} ünïcödé\n"));
}

TEST(LogBackendTests, TheInstalledBackendReceivesEntriesUntilItIsRemoved) {
    {
        test::ScopedRecordingLog log;
        logBackend()->write(QStringLiteral("sub"), QStringLiteral("cat"), LogLevel::error,
                            QStringLiteral("%d %@ 100%"));
        ASSERT_EQ(log->entries().size(), 1);
        const test::LogEntry entry = log->entries().front();
        EXPECT_EQ(entry.subsystem, QStringLiteral("sub"));
        EXPECT_EQ(entry.category, QStringLiteral("cat"));
        EXPECT_EQ(entry.level, LogLevel::error);
        EXPECT_EQ(entry.message, QStringLiteral("%d %@ 100%"));
        log->setEnabled(LogLevel::info, false);
        EXPECT_FALSE(logBackend()->enabled(LogLevel::info, QStringLiteral("cat")));
        EXPECT_TRUE(logBackend()->enabled(LogLevel::error, QStringLiteral("cat")));
    }
    // Leaving the scope must bring a system backend back, not just detach the recording one.
    EXPECT_NE(dynamic_cast<SystemLogBackend*>(logBackend().get()), nullptr);
}

TEST(LogBackendTests, WritersOnManyThreadsSurviveTheBackendBeingReplaced) {
    std::vector<std::shared_ptr<test::RecordingLogBackend>> backends{
        std::make_shared<test::RecordingLogBackend>()};
    const auto previous = setLogBackend(backends.front());
    std::atomic<int> started{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop variable changes; everything
        // else is shared by reference and must outlive the joins below.
        writers.emplace_back([&, t] {
            // The i == 0 test guarantees one write per thread even if stop is already set.
            for (int i = 0; i == 0 || !stop; ++i) {
                logBackend()->write(QStringLiteral("sub"), QStringLiteral("t%1").arg(t), LogLevel::info,
                                    QString::number(i));
                if (i == 0)
                    ++started;
            }
        });
    }
    // Replacement starts only after every writer has logged once, so the swaps really overlap with
    // running writers.
    while (started < 4)
        std::this_thread::yield();
    for (int i = 0; i < 200; ++i) {
        backends.push_back(std::make_shared<test::RecordingLogBackend>());
        setLogBackend(backends.back()); // the old one may be mid-write on another thread
    }
    stop = true;
    for (auto& writer : writers)
        writer.join();
    // Restored only after the joins; a writer still running would send its entries to the previous
    // backend.
    setLogBackend(previous);
    qsizetype total = 0;
    for (const auto& backend : backends)
        total += backend->entries().size();
    // How many writes happen depends on timing, but four threads with at least one entry each give
    // a minimum of 4, wherever the swaps sent them.
    EXPECT_GE(total, 4);
}
