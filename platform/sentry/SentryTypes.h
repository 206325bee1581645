#pragma once
// Values the error-reporting client works with: levels, users, breadcrumbs and the scope
// that is applied to an event before it is sent.

#include "platform/foundation/Instant.h"
#include "platform/foundation/RawValue.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace vesk {

enum class SentryLevel { debug, info, warning, error, fatal };

QString rawValue(SentryLevel level);
template <> std::optional<SentryLevel> fromRawValue<SentryLevel>(const QString& raw);

struct SentryUser {
    QString userId;
    std::optional<QString> email;
    std::optional<QString> name;

    friend bool operator==(const SentryUser&, const SentryUser&) = default;
};

struct SentryBreadcrumb {
    QString category;
    QString message;
    SentryLevel level = SentryLevel::info;
    // None is sent as no data at all.
    std::optional<QVariantMap> data;
    // "default", "http", "navigation", ...; empty leaves it out.
    QString type;
    Instant timestamp;
};

// What a scope contributes to an event. The global scope lasts until overwritten; a scope
// block of one capture applies on top of a copy of it for that event only.
class SentryScope {
public:
    void setTag(const QString& key, const QString& value) { m_tags.insert(key, value); }
    void removeTag(const QString& key) { m_tags.remove(key); }
    void setContext(const QString& key, const QVariantMap& value) { m_contexts.insert(key, value); }
    void removeContext(const QString& key) { m_contexts.remove(key); }
    void setExtra(const QString& key, const QVariant& value) { m_extras.insert(key, value); }
    void setLevel(SentryLevel level) { m_level = level; }
    void setFingerprint(const QStringList& fingerprint) { m_fingerprint = fingerprint; }
    void setUser(std::optional<SentryUser> user) { m_user = std::move(user); }

    const QMap<QString, QString>& tags() const { return m_tags; }
    const QMap<QString, QVariantMap>& contexts() const { return m_contexts; }
    const QVariantMap& extras() const { return m_extras; }
    std::optional<SentryLevel> level() const { return m_level; }
    const QStringList& fingerprint() const { return m_fingerprint; }
    const std::optional<SentryUser>& user() const { return m_user; }

private:
    QMap<QString, QString> m_tags;
    QMap<QString, QVariantMap> m_contexts;
    QVariantMap m_extras;
    std::optional<SentryLevel> m_level;
    QStringList m_fingerprint;
    std::optional<SentryUser> m_user;
};

using SentryScopeBlock = std::function<void(SentryScope&)>;

} // namespace vesk
