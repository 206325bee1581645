/*
 * Works directly on the two stored values: each call reads what it needs from the preferences,
 * leaves the doubling to the backoff functions and writes any result back. The object itself never
 * changes, which is why even the writing methods are const.
 */
#include "VeskConstants/ExponentialBackoffPromptCooldown.h"

#include "VeskConstants/BackoffArithmetic.h"

#include <algorithm>

namespace vesk {

qint64 ExponentialBackoffPromptCooldown::deferCount() const {
    return std::max<qint64>(0, m_defaults.integerValue(rawValue(m_deferCountKey)));
}

double ExponentialBackoffPromptCooldown::cooldownInterval() const {
    return backoff::cooldownInterval(m_defaults.integerValue(rawValue(m_deferCountKey)), m_initialCooldown);
}

bool ExponentialBackoffPromptCooldown::isActive(Instant now) const {
    const double deferredAt = m_defaults.doubleValue(rawValue(m_deferredAtKey));
    // The negated comparison also catches NaN, so a stored time that is zero, negative or not a
    // number counts as no deferral.
    if (!(deferredAt > 0))
        return false;
    return backoff::isActive(deferredAt, now.secondsSince1970(), cooldownInterval());
}

void ExponentialBackoffPromptCooldown::deferPrompt(Instant at) const {
    const qint64 next = backoff::nextDeferCount(m_defaults.integerValue(rawValue(m_deferCountKey)));
    // The count goes first, then the time.
    m_defaults.setInteger(rawValue(m_deferCountKey), next);
    m_defaults.setDouble(rawValue(m_deferredAtKey), at.secondsSince1970());
}

// Both keys are removed, not set to zero, because hasStoredState() tests for their presence.
void ExponentialBackoffPromptCooldown::reset() const {
    m_defaults.remove(rawValue(m_deferredAtKey));
    m_defaults.remove(rawValue(m_deferCountKey));
}

bool ExponentialBackoffPromptCooldown::hasStoredState() const {
    return m_defaults.contains(rawValue(m_deferredAtKey)) || m_defaults.contains(rawValue(m_deferCountKey));
}

} // namespace vesk
