#pragma once
// Bundle information: each deliverable's Info JSON, configured by CMake from settings of
// the build (vesk_add_info_resource) and embedded as ":/vesk/info/<bundle>.json".
// A bundle is read once per process at first use; a missing resource or a file that is not
// a JSON object reads as an empty dictionary. Callers decide what a missing value means.
//
// Other dictionaries can be put in front of the embedded ones for a scope by installing a
// BundleInfoSource (BundleInfo::Installation); every later read (from any thread) sees them.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace vesk {

// Where bundle dictionaries come from besides the embedded resources. Called from any thread,
// with the installations locked: a source must not read BundleInfo itself.
class BundleInfoSource {
public:
    virtual ~BundleInfoSource();
    // The bundle's whole dictionary, or nothing when this source does not hold the bundle.
    virtual std::optional<QJsonObject> dictionary(const QString& bundle) const = 0;
};

class BundleInfo {
public:
    // "VeskConstants", "VeskAPI", ...: letters, digits, '.', '_' and '-' only.
    static BundleInfo named(const QString& bundle);
    // The program's own bundle, "Main".
    static BundleInfo main();

    const QString& bundleName() const { return m_bundle; }

    // The whole dictionary: from the newest installed source that holds the bundle, else the
    // embedded resource.
    QJsonObject dictionary() const;
    // The value under key with its JSON type (text, number, Boolean, array, object or
    // null), or nothing when the key is absent.
    std::optional<QJsonValue> value(const QString& key) const;
    // The value only when it is text.
    std::optional<QString> string(const QString& key) const;

    // Puts a source in front of the others while it lives. Installations may end in any order;
    // the source must outlive its installation.
    class Installation {
    public:
        explicit Installation(const BundleInfoSource& source);
        ~Installation();
        Installation(const Installation&) = delete;
        Installation& operator=(const Installation&) = delete;

    private:
        const BundleInfoSource* m_source;
    };

private:
    explicit BundleInfo(QString bundle) : m_bundle(std::move(bundle)) {}
    QString m_bundle;
};

} // namespace vesk
