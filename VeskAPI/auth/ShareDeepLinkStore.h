#pragma once
// One pending deep link handed from one process of the product to another through a single
// keychain item. Every save replaces the previous link. The item can be written by any
// process of the user, so what is read back is parsed strictly and never trusted further.
// All operations run as one work item each on the hand-off queue and never throw.

#include "VeskConstants/DeepLinkTarget.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace vesk::ShareDeepLinkStore {

inline constexpr char didUpdateNotification[] = "ShareDeepLinkStore.didUpdate";
inline constexpr char account[] = "pendingRemmetId";

// The hand-off keychain service name, a setting of the build.
QString service();

// The stored text of a target; none for the targets that are never stored.
std::optional<QString> storedValue(const DeepLinkTarget& target);
std::optional<DeepLinkTarget> target(const QString& storedValue);
// Ids shortened, tokens as a prefix and length, search queries never shown.
QString logDescription(const DeepLinkTarget& target);

QCoro::Task<void> save(DeepLinkTarget target);
QCoro::Task<void> saveRemmetId(QString remmetId);
QCoro::Task<std::optional<DeepLinkTarget>> loadAndClear();
QCoro::Task<void> clear();
QCoro::Task<void> clearRemmet(QString id);
QCoro::Task<bool> consumeShareExtensionSetupCompletion();
// The token of a pending share target; the item stays.
QCoro::Task<std::optional<QString>> pendingShareToken();

} // namespace vesk::ShareDeepLinkStore
