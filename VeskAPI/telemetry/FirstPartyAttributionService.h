#pragma once
// Tells the backend once per backend environment that this install has been opened, and keeps
// the first-open id it hands back for later sign-ins. State: two app-group preference entries
// per environment. Never fails towards the caller; failures are logged ("Attribution").

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vesk::FirstPartyAttributionService {

QString recordedKey(const QString& environmentId);
QString firstOpenIdKey(const QString& environmentId);

// Sends the app-open call unless the current environment is recorded. Overlapping calls do not
// send twice: a call made while one is in flight returns at once.
QCoro::Task<void> recordFirstOpenIfNeeded();
// The stored id of the current environment, trimmed; none when absent or blank.
std::optional<QString> currentFirstOpenId();

} // namespace vesk::FirstPartyAttributionService
