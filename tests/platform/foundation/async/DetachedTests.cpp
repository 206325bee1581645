#include "platform/foundation/async/Detached.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/async/OneShot.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// Collects warnings while alive.
class WarningRecorder {
public:
    WarningRecorder() {
        s_messages = {};
        m_previous = qInstallMessageHandler(&WarningRecorder::handle);
    }
    ~WarningRecorder() { qInstallMessageHandler(m_previous); }
    const QStringList& warnings() const { return s_messages; }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtWarningMsg) {
            s_messages.append(message);
        }
    }
    static inline QStringList s_messages;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

TEST(DetachedTests, FailureIsCaughtAndLoggedWithTheTaskName) {
    WarningRecorder recorder;
    OneShot<void> gate;
    spawnDetached(QStringLiteral("flag refresh"),
                  [gate, secretless = QStringLiteral("x")]() -> QCoro::Task<void> {
                      co_await gate;
                      throw UrlError(UrlError::TimedOut, secretless);
                  });
    EXPECT_TRUE(recorder.warnings().isEmpty());
    gate.resume();
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(recorder.warnings().size(), 1);
    EXPECT_TRUE(recorder.warnings()[0].contains(QStringLiteral("flag refresh")));
    EXPECT_TRUE(recorder.warnings()[0].contains(QStringLiteral("Code=-1001")));
}

TEST(DetachedTests, CancellationAndSuccessLogNoWarning) {
    WarningRecorder recorder;
    OneShot<void> gate;
    bool ran = false;
    detached(QStringLiteral("cancelled"), []() -> QCoro::Task<int> {
        throw CancellationError();
        co_return 0;
    }());
    spawnDetached(QStringLiteral("fine"), [gate, &ran]() -> QCoro::Task<void> {
        co_await gate;
        ran = true;
    });
    gate.resume();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(recorder.warnings().isEmpty());
}
