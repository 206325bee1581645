/*
 * Holds one dictionary for each bundle name behind a mutex, so tests can change them while other
 * threads look them up.
 */
#include "tests/support/ScopedBundleInfo.h"

namespace vesk::test {

ScopedBundleInfo::ScopedBundleInfo(const QString& bundle, const QJsonObject& dictionary) {
    set(bundle, dictionary);
}

// A second call for the same bundle replaces its whole dictionary; nothing is merged.
void ScopedBundleInfo::set(const QString& bundle, const QJsonObject& dictionary) {
    const std::lock_guard lock(m_mutex);
    m_dictionaries.insert(bundle, dictionary);
}

void ScopedBundleInfo::remove(const QString& bundle) {
    const std::lock_guard lock(m_mutex);
    m_dictionaries.remove(bundle);
}

void ScopedBundleInfo::clear() {
    const std::lock_guard lock(m_mutex);
    m_dictionaries.clear();
}

std::optional<QJsonObject> ScopedBundleInfo::dictionary(const QString& bundle) const {
    const std::lock_guard lock(m_mutex);
    const auto it = m_dictionaries.constFind(bundle);
    // Keeps an unknown bundle apart from one whose dictionary is empty.
    if (it == m_dictionaries.constEnd())
        return std::nullopt;
    return it.value();
}

} // namespace vesk::test
