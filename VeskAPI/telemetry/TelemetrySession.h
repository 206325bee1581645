#pragma once
// What telemetry reads of a stored session. The session store hands it over through a loader,
// so telemetry needs nothing of the keychain or the session record itself:
//
//   SentryBootstrap::restoreSessionContext([&store]() -> QCoro::Task<std::optional<TelemetrySession>> {
//       auto s = co_await store.load();
//       co_return s ? std::optional(TelemetrySession{s->userId, s->userEmail, s->userName(), s->isAdmin}) :
//       std::nullopt;
//   });

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vesk {

struct TelemetrySession {
    QString userId;
    std::optional<QString> userEmail;
    std::optional<QString> userName;
    bool isAdmin = false;
};

using TelemetrySessionLoader = std::function<QCoro::Task<std::optional<TelemetrySession>>()>;

} // namespace vesk
