#pragma once
// Declarations of feature flags: a key, a typed default, a title, an optional detail and the
// values that may be chosen (an option without a value clears the cached one). Registering
// them hands their keys to the flag store, which requests only registered keys.
//
//   enum class Layout { grid, list };   // with rawValue(Layout) and fromRawValue<Layout>
//   const AppFeatureFlag::Variant<Layout> layout(QStringLiteral("mac_layout"), Layout::grid,
//       QStringLiteral("Layout"), std::nullopt, {{QStringLiteral("grid"), QStringLiteral("Grid"),
//       Layout::grid}});
//   AppFeatureFlagRegistry::shared().register_({layout});

#include "platform/foundation/RawValue.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>
#include <variant>

namespace vesk {

struct BooleanFeatureFlag {
    BooleanFeatureFlag(QString key, bool defaultValue) : m_key(std::move(key)), m_default(defaultValue) {}
    const QString& key() const { return m_key; }
    bool defaultValue() const { return m_default; }

private:
    QString m_key;
    bool m_default;
};

// V: an enumeration with rawValue(V) and fromRawValue<V>(text).
template <typename V> struct VariantFeatureFlag {
    VariantFeatureFlag(QString key, V defaultValue) : m_key(std::move(key)), m_default(defaultValue) {}
    const QString& key() const { return m_key; }
    V defaultValue() const { return m_default; }

private:
    QString m_key;
    V m_default;
};

namespace AppFeatureFlag {

struct BooleanOption {
    QString id;
    QString title;
    std::optional<bool> value;
    friend bool operator==(const BooleanOption&, const BooleanOption&) = default;
};
struct VariantOption {
    QString id;
    QString title;
    std::optional<QString> value;
    friend bool operator==(const VariantOption&, const VariantOption&) = default;
};
template <typename V> struct TypedVariantOption {
    QString id;
    QString title;
    std::optional<V> value;
};

struct BooleanDescriptor {
    BooleanFeatureFlag flag;
    QString title;
    std::optional<QString> detail;
    QList<BooleanOption> options;
    QString id() const { return flag.key(); }
};
struct VariantDescriptor {
    QString key;
    QString title;
    std::optional<QString> detail;
    QList<VariantOption> options;
    QString defaultValue;
    QString id() const { return key; }
};

class Descriptor {
public:
    Descriptor(BooleanDescriptor d) : m_value(std::move(d)) {}
    Descriptor(VariantDescriptor d) : m_value(std::move(d)) {}
    QString id() const;
    const BooleanDescriptor* boolean() const { return std::get_if<BooleanDescriptor>(&m_value); }
    const VariantDescriptor* variant() const { return std::get_if<VariantDescriptor>(&m_value); }

private:
    std::variant<BooleanDescriptor, VariantDescriptor> m_value;
};

// "unset" (no value), "false", "true": built once, titles localized then.
const QList<BooleanOption>& defaultBooleanOptions();

class Boolean {
public:
    // No options: the default boolean options; an explicit list, also an empty one, is kept.
    Boolean(QString key, bool defaultValue, QString title, std::optional<QString> detail = std::nullopt,
            std::optional<QList<BooleanOption>> options = std::nullopt)
        : m_flag(key, defaultValue),
          m_descriptor(BooleanDescriptor{m_flag, std::move(title), std::move(detail),
                                         options ? *options : defaultBooleanOptions()}) {}
    const BooleanFeatureFlag& flag() const { return m_flag; }
    const Descriptor& descriptor() const { return m_descriptor; }
    const QString& key() const { return m_flag.key(); }

private:
    BooleanFeatureFlag m_flag;
    Descriptor m_descriptor;
};

template <typename V> class Variant {
public:
    Variant(QString key, V defaultValue, QString title, std::optional<QString> detail,
            QList<TypedVariantOption<V>> options)
        : m_flag(key, defaultValue),
          m_descriptor(makeDescriptor(key, defaultValue, std::move(title), std::move(detail), options)) {}
    const VariantFeatureFlag<V>& flag() const { return m_flag; }
    const Descriptor& descriptor() const { return m_descriptor; }
    const QString& key() const { return m_flag.key(); }

private:
    static VariantDescriptor makeDescriptor(const QString& key, V defaultValue, QString title,
                                            std::optional<QString> detail,
                                            const QList<TypedVariantOption<V>>& typed) {
        QList<VariantOption> options;
        for (const auto& o : typed) {
            options.append(
                {o.id, o.title, o.value ? std::optional<QString>(rawValue(*o.value)) : std::nullopt});
        }
        return {key, std::move(title), std::move(detail), std::move(options), rawValue(defaultValue)};
    }
    VariantFeatureFlag<V> m_flag;
    Descriptor m_descriptor;
};

} // namespace AppFeatureFlag

// Anything with a descriptor: AppFeatureFlag::Boolean, AppFeatureFlag::Variant<V>.
using AppFeatureFlagProviding = std::function<AppFeatureFlag::Descriptor()>;
template <typename F> AppFeatureFlagProviding appFeatureFlagProvider(const F& flag) {
    return [d = flag.descriptor()] { return d; };
}

class AppFeatureFlagRegistry {
public:
    using KeySink = std::function<void(const QStringList&)>;

    // The shared registry hands its keys to the shared flag store.
    static AppFeatureFlagRegistry& shared();
    explicit AppFeatureFlagRegistry(KeySink keySink);

    // Keeps each key at its first registration's place; a later descriptor replaces the earlier.
    // Then adds the keys to the flag store's registered keys.
    void register_(const QList<AppFeatureFlag::Descriptor>& descriptors);
    template <typename... F> void registerFlags(const F&... flags) { register_({flags.descriptor()...}); }
    QList<AppFeatureFlag::Descriptor> descriptors() const;

private:
    mutable std::mutex m_mutex;
    QMap<QString, AppFeatureFlag::Descriptor> m_descriptorsByKey;
    QStringList m_orderedKeys;
    const KeySink m_keySink;
};

} // namespace vesk
