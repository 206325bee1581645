/*
 * Gathers the program's flag descriptors in one registry and passes their keys on to a sink, which
 * for the shared registry is the shared flag store. Registration writes the registry's own map and
 * order list under its mutex, then calls the sink after releasing it. The default options and the
 * shared registry are built on first use and kept.
 */
#include "VeskAPI/telemetry/AppFeatureFlag.h"
#include "VeskAPI/resources/VeskAPILocalization.h"

#include "VeskAPI/telemetry/FeatureFlagStore.h"
#include "platform/foundation/Localization.h"

namespace vesk {

QString AppFeatureFlag::Descriptor::id() const {
    return std::visit([](const auto& d) { return d.id(); }, m_value);
}

const QList<AppFeatureFlag::BooleanOption>& AppFeatureFlag::defaultBooleanOptions() {
    static const QList<BooleanOption> options{
        {QStringLiteral("unset"), VeskAPILocalization::text(QT_TRANSLATE_NOOP("VeskAPI", "Unset Cache")),
         std::nullopt},
        {QStringLiteral("false"), VeskAPILocalization::text(QT_TRANSLATE_NOOP("VeskAPI", "Off")), false},
        {QStringLiteral("true"), VeskAPILocalization::text(QT_TRANSLATE_NOOP("VeskAPI", "On")), true},
    };
    return options;
}

// The sink looks up the shared store when keys are registered, so creating the registry does not
// by itself create the store.
AppFeatureFlagRegistry& AppFeatureFlagRegistry::shared() {
    // Lives for the process.
    static AppFeatureFlagRegistry* registry = new AppFeatureFlagRegistry(
        [](const QStringList& keys) { FeatureFlagStore::shared().registerKeys(keys); });
    return *registry;
}

AppFeatureFlagRegistry::AppFeatureFlagRegistry(KeySink keySink) : m_keySink(std::move(keySink)) {}

// Keys are collected before locking because the sink needs the full list, repeats included.
// Registering a, b and then a again lists a, b, with the newer descriptor for a.
void AppFeatureFlagRegistry::register_(const QList<AppFeatureFlag::Descriptor>& descriptors) {
    if (descriptors.isEmpty()) {
        return;
    }
    QStringList keys;
    for (const auto& d : descriptors) {
        keys.append(d.id());
    }
    {
        std::lock_guard lock(m_mutex);
        for (qsizetype i = 0; i < descriptors.size(); ++i) {
            if (!m_descriptorsByKey.contains(keys[i])) {
                m_orderedKeys.append(keys[i]);
            }
            m_descriptorsByKey.insert(keys[i], descriptors[i]);
        }
    }
    // The store lock is never taken while the registry's is held.
    m_keySink(keys);
}

QList<AppFeatureFlag::Descriptor> AppFeatureFlagRegistry::descriptors() const {
    std::lock_guard lock(m_mutex);
    QList<AppFeatureFlag::Descriptor> out;
    for (const QString& key : m_orderedKeys) {
        const auto it = m_descriptorsByKey.constFind(key);
        if (it != m_descriptorsByKey.cend()) {
            out.append(it.value());
        }
    }
    return out;
}

} // namespace vesk
