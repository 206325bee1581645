#pragma once
// A cooldown that doubles with every deferral, kept entirely in a preference store so every
// process sharing the store sees the same state: the last deferral time (double seconds since
// 1970) and the number of deferrals.

#include "VeskConstants/VeskUserDefaultsKey.h"

#include "platform/foundation/Instant.h"
#include "platform/foundation/Preferences.h"

namespace vesk {

class ExponentialBackoffPromptCooldown {
public:
    ExponentialBackoffPromptCooldown(Preferences defaults, VeskUserDefaultsKey deferredAtKey,
                                     VeskUserDefaultsKey deferCountKey, double initialCooldown)
        : m_defaults(std::move(defaults)), m_deferredAtKey(deferredAtKey), m_deferCountKey(deferCountKey),
          m_initialCooldown(initialCooldown) {}

    const Preferences& defaults() const { return m_defaults; }
    VeskUserDefaultsKey deferredAtKey() const { return m_deferredAtKey; }
    VeskUserDefaultsKey deferCountKey() const { return m_deferCountKey; }
    double initialCooldown() const { return m_initialCooldown; }

    // The stored count, never below 0.
    qint64 deferCount() const;
    // initialCooldown × 2^(count − 1); unbounded (infinite from a large enough count).
    double cooldownInterval() const;
    bool isActive(Instant now) const;
    // One more deferral at that time; the count saturates instead of overflowing.
    void deferPrompt(Instant at) const;
    void reset() const;
    bool hasStoredState() const;

private:
    Preferences m_defaults;
    VeskUserDefaultsKey m_deferredAtKey;
    VeskUserDefaultsKey m_deferCountKey;
    double m_initialCooldown;
};

} // namespace vesk
