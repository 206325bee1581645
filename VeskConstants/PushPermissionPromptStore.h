#pragma once
// Where a push-permission request came from and how long to wait after the user puts it off,
// shared by every process of the app group. Every change posts
// "PushPermissionPromptStore.didChange" on the default notification centre, synchronously,
// after the writes, so an observer reading the store on receipt sees the new state.

#include "VeskConstants/ExponentialBackoffPromptCooldown.h"
#include "VeskConstants/PushPermissionPromptSource.h"

#include "platform/foundation/Instant.h"

#include <QString>

#include <optional>

namespace vesk {

class PushPermissionPromptStore {
public:
    PushPermissionPromptStore() = delete;

    static QString didChangeNotification() { return QStringLiteral("PushPermissionPromptStore.didChange"); }
    static constexpr double initialCooldown = 604800; // 7 days

    static std::optional<PushPermissionPromptSource> pendingSource();
    // Records the source unless the cooldown runs.
    static void markPendingIfEligible(PushPermissionPromptSource source, Instant now);
    static bool isCooldownActive(Instant now);
    static void clearPending();
    // One more deferral, and no pending request.
    static void deferPrompt(Instant at);
    static qint64 deferCount();
    static double cooldownInterval();
    static void reset();

    // The store and cooldown behind it: the app-group suite, opened on first use and kept.
    static const ExponentialBackoffPromptCooldown& cooldown();
};

} // namespace vesk
