#pragma once
// Bundle information: each deliverable's Info JSON, configured by CMake from settings of
// the build (vesk_add_info_resource) and embedded as ":/vesk/info/<bundle>.json".
// A bundle is read once per process at first use; a missing resource or a file that is not
// a JSON object reads as an empty dictionary. Callers decide what a missing value means.
//
// Tests replace a bundle's dictionary with overrideForTesting() and undo it with
// resetOverrideForTesting(); every later read (from any thread) sees the change.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace vesk {

class BundleInfo {
public:
    // "VeskConstants", "VeskAPI", ...: letters, digits, '.', '_' and '-' only.
    static BundleInfo named(const QString& bundle);
    // The program's own bundle, "Main".
    static BundleInfo main();

    const QString& bundleName() const { return m_bundle; }

    // The whole dictionary.
    QJsonObject dictionary() const;
    // The value under key with its JSON type (text, number, Boolean, array, object or
    // null), or nothing when the key is absent.
    std::optional<QJsonValue> value(const QString& key) const;
    // The value only when it is text.
    std::optional<QString> string(const QString& key) const;

    static void overrideForTesting(const QString& bundle, const QJsonObject& dictionary);
    static void resetOverrideForTesting(const QString& bundle);
    static void resetAllOverridesForTesting();

private:
    explicit BundleInfo(QString bundle) : m_bundle(std::move(bundle)) {}
    QString m_bundle;
};

} // namespace vesk
