/*
 * Ties a pending request to a backoff cooldown. A source is recorded only while no cooldown runs,
 * a deferral lengthens the cooldown and drops the source, and reset clears both. Calls that find
 * nothing to change return before posting, so observers aren't woken for them.
 */
#include "VeskConstants/PushPermissionPromptStore.h"

#include "VeskConstants/VeskConstants.h"

#include "platform/foundation/NotificationCenter.h"

namespace vesk {
namespace {

QString pendingSourceKey() {
    return rawValue(VeskUserDefaultsKey::pushPermissionPromptPendingSource);
}

const Preferences& store() {
    return PushPermissionPromptStore::cooldown().defaults();
}

void postDidChange() {
    NotificationCenter::defaultCenter().post(PushPermissionPromptStore::didChangeNotification());
}

} // namespace

// The language guarantees that this static is initialised once, even when threads race on the
// first call.
const ExponentialBackoffPromptCooldown& PushPermissionPromptStore::cooldown() {
    static const ExponentialBackoffPromptCooldown instance(
        VeskConstants::appGroupDefaults(), VeskUserDefaultsKey::pushPermissionPromptDeferredAt,
        VeskUserDefaultsKey::pushPermissionPromptDeferCount, initialCooldown);
    return instance;
}

std::optional<PushPermissionPromptSource> PushPermissionPromptStore::pendingSource() {
    const auto stored = store().object(pendingSourceKey());
    // The type is checked first because toString() would also convert a number or another stored
    // type. Text that matches no known source gives nothing too.
    if (!stored || stored->typeId() != QMetaType::QString)
        return std::nullopt;
    return fromRawValue<PushPermissionPromptSource>(stored->toString());
}

// A later source replaces an earlier one, and storing the same source again still posts.
void PushPermissionPromptStore::markPendingIfEligible(PushPermissionPromptSource source, Instant now) {
    if (cooldown().isActive(now))
        return;
    store().setString(pendingSourceKey(), rawValue(source));
    postDidChange();
}

bool PushPermissionPromptStore::isCooldownActive(Instant now) {
    return cooldown().isActive(now);
}

void PushPermissionPromptStore::clearPending() {
    if (!store().contains(pendingSourceKey()))
        return;
    store().remove(pendingSourceKey());
    postDidChange();
}

// Posts once, after both changes, whether or not a source was pending.
void PushPermissionPromptStore::deferPrompt(Instant at) {
    cooldown().deferPrompt(at);
    store().remove(pendingSourceKey());
    postDidChange();
}

qint64 PushPermissionPromptStore::deferCount() {
    return cooldown().deferCount();
}

double PushPermissionPromptStore::cooldownInterval() {
    return cooldown().cooldownInterval();
}

void PushPermissionPromptStore::reset() {
    // Both parts are checked because a deferral leaves cooldown state behind with no pending
    // source.
    if (!store().contains(pendingSourceKey()) && !cooldown().hasStoredState())
        return;
    store().remove(pendingSourceKey());
    cooldown().reset();
    postDidChange();
}

} // namespace vesk
