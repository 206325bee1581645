#pragma once
// A request client for tests of the layers above the pipeline: every call is recorded (kind,
// path, arguments), answers are scripted per path, and calls of a path can be held until the
// test lets them go.
//
//   FakeConvexRequestClient fake;
//   fake.setReply(u"queries/a:a"_s, QJsonValue(1));    // every call of the path, unless queued
//   fake.enqueueReply(u"queries/a:a"_s, QJsonValue(2)); // the next call only (queue first)
//   fake.enqueueError(u"queries/a:a"_s, SomeError());
//   fake.hold(u"queries/a:a"_s);                        // calls wait ...
//   fake.releaseNext(u"queries/a:a"_s);                 // ... oldest first, or releaseAll()
//
// A call's answer is chosen when it is released (so a test may change the script while calls
// wait). A call without any answer fails the test and throws. Every answer arrives on a later
// turn of the event loop, as a real client's does.

#include "VeskAPI/core/ConvexRequestClient.h"
#include "VeskAPI/core/ConvexRequestKind.h"
#include "platform/foundation/async/OneShot.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace vesk::test {

class FakeConvexRequestClient final : public ConvexRequestClient {
public:
    struct Call {
        ConvexRequestKind kind;
        QString path;
        std::optional<ConvexArguments> args;
    };

    FakeConvexRequestClient();

    void setReply(const QString& path, QJsonValue value);
    void setError(const QString& path, std::exception_ptr error);
    void enqueueReply(const QString& path, QJsonValue value);
    void enqueueError(const QString& path, std::exception_ptr error);
    template <typename E>
    requires std::is_base_of_v<std::exception, E>
    void enqueueError(const QString& path, E error) {
        enqueueError(path, std::make_exception_ptr(std::move(error)));
    }
    template <typename E>
    requires std::is_base_of_v<std::exception, E>
    void setError(const QString& path, E error) { setError(path, std::make_exception_ptr(std::move(error))); }

    // Calls of path made from now on wait for a release; stopHolding lets new calls through.
    void hold(const QString& path);
    void stopHolding(const QString& path);
    // Lets the oldest waiting call of path go on; false when none waits.
    bool releaseNext(const QString& path);
    // Lets every waiting call of every path go on, and stops holding.
    void releaseAll();
    int heldCount(const QString& path) const;

    // A stream of path yields its scripted values, then ends (with the error when set), unless
    // it is left open; the test can go on feeding an open stream through streamFeeds().
    void scriptStream(const QString& path, QList<QJsonValue> values, std::exception_ptr end = nullptr,
                      bool leaveOpen = false);
    QList<AsyncStream<SharedJson>::Continuation> streamFeeds(const QString& path) const;

    void setAuthenticated(bool authenticated);
    void setLoginResult(CachedLoginResult result);
    int loginCount() const;
    int logoutCount() const;

    QList<Call> calls() const;
    QList<Call> calls(const QString& path) const;
    int callCount(const QString& path) const;

    QCoro::Task<bool> isAuthenticated() override;
    QCoro::Task<CachedLoginResult> loginFromCache() override;
    QCoro::Task<void> logout() override;
    QCoro::Task<SharedJson> query(QString function, std::optional<ConvexArguments> args,
                                  CancellationToken token) override;
    QCoro::Task<SharedJson> mutation(QString function, std::optional<ConvexArguments> args) override;
    QCoro::Task<SharedJson> action(QString function, std::optional<ConvexArguments> args) override;
    AsyncStream<SharedJson> stream(QString function, std::optional<ConvexArguments> args) override;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace vesk::test
