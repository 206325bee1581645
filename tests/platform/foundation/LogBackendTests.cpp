#include "platform/foundation/LogBackend.h"

#include "tests/support/RecordingLogBackend.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace vesk;

namespace {

class LoggingRules {
public:
    explicit LoggingRules(const QString& rules) { QLoggingCategory::setFilterRules(rules); }
    ~LoggingRules() { QLoggingCategory::setFilterRules(QString()); }
};

} // namespace

TEST(LogBackendTests, EnabledFollowsTheLoggingRulesPerLevel) {
    const struct {
        const char* rules;
        bool debug;
        bool info;
        bool error;
    } cases[] = {
        {"", false, true, true},
        {"vesk.lbt.debug=true", true, true, true},
        {"vesk.lbt.debug=false", false, true, true},
        {"vesk.lbt.info=false\nvesk.lbt.debug=false", false, false, true},
        {"vesk.lbt.critical=false\nvesk.lbt.debug=true", true, true, false},
        {"vesk.*=false", false, false, false},
        {"vesk.other.info=false\nvesk.lbt.debug=true", true, true, true},
    };
    const SystemLogBackend backend(SystemLogBackend::Destination::stream);
    for (const auto& c : cases) {
        const LoggingRules rules(QString::fromUtf8(c.rules));
        EXPECT_EQ(backend.enabled(LogLevel::debug, QStringLiteral("lbt")), c.debug) << c.rules;
        EXPECT_EQ(backend.enabled(LogLevel::info, QStringLiteral("lbt")), c.info) << c.rules;
        EXPECT_EQ(backend.enabled(LogLevel::error, QStringLiteral("lbt")), c.error) << c.rules;
    }
}

TEST(LogBackendTests, StreamLinesKeepTheMessageVerbatim) {
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    SystemLogBackend backend(SystemLogBackend::Destination::stream, file.handle());
    EXPECT_FALSE(backend.writesToJournal());
    backend.write(QStringLiteral("com.vesk.app"), QStringLiteral("auth"), LogLevel::info,
                  QStringLiteral("%d %@ 100%"));
    backend.write(QStringLiteral("com.vesk.app"), QStringLiteral("sync"), LogLevel::error,
                  QStringLiteral("%s%n%% {} ünïcödé"));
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
        writers.emplace_back([&, t] {
            for (int i = 0; i == 0 || !stop; ++i) {
                logBackend()->write(QStringLiteral("sub"), QStringLiteral("t%1").arg(t), LogLevel::info,
                                    QString::number(i));
                if (i == 0)
                    ++started;
            }
        });
    }
    while (started < 4)
        std::this_thread::yield();
    for (int i = 0; i < 200; ++i) {
        backends.push_back(std::make_shared<test::RecordingLogBackend>());
        setLogBackend(backends.back()); // the old one may be mid-write on another thread
    }
    stop = true;
    for (auto& writer : writers)
        writer.join();
    setLogBackend(previous);
    qsizetype total = 0;
    for (const auto& backend : backends)
        total += backend->entries().size();
    EXPECT_GE(total, 4);
}
