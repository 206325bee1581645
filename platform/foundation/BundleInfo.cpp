#include "platform/foundation/BundleInfo.h"

#include "platform/foundation/InstalledObjects.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <mutex>

namespace vesk {

namespace {

Q_LOGGING_CATEGORY(lcBundleInfo, "vesk.foundation.bundleinfo")

bool isBundleName(const QString& name) {
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'.' && c != u'_' && c != u'-')
            return false;
    }
    return true;
}

QJsonObject load(const QString& bundle) {
    if (!isBundleName(bundle))
        return {};
    QFile file(QStringLiteral(":/vesk/info/") + bundle + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qCWarning(lcBundleInfo) << "Info resource of" << bundle << "is not a JSON object";
        return {};
    }
    return document.object();
}

struct Registry {
    std::mutex mutex;
    QHash<QString, QJsonObject> loaded;
};

InstalledObjects<const BundleInfoSource>& installedSources() {
    static auto* const instance =
        new InstalledObjects<const BundleInfoSource>; // read until the very end of the process
    return *instance;
}

Registry& registry() {
    static Registry* const instance = new Registry; // read until the very end of the process
    return *instance;
}

} // namespace

BundleInfo BundleInfo::named(const QString& bundle) {
    return BundleInfo(bundle);
}

BundleInfo BundleInfo::main() {
    return BundleInfo(QStringLiteral("Main"));
}

QJsonObject BundleInfo::dictionary() const {
    std::optional<QJsonObject> installed;
    installedSources().visitNewestFirst([&](const BundleInfoSource& source) {
        installed = source.dictionary(m_bundle);
        return installed.has_value();
    });
    if (installed)
        return *std::move(installed);
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.loaded.find(m_bundle);
    if (it == r.loaded.end())
        it = r.loaded.insert(m_bundle, load(m_bundle));
    return it.value();
}

std::optional<QJsonValue> BundleInfo::value(const QString& key) const {
    const QJsonObject object = dictionary();
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return std::nullopt;
    return it.value();
}

std::optional<QString> BundleInfo::string(const QString& key) const {
    const auto v = value(key);
    if (!v || !v->isString())
        return std::nullopt;
    return v->toString();
}

BundleInfoSource::~BundleInfoSource() = default;

BundleInfo::Installation::Installation(const BundleInfoSource& source) : m_source(&source) {
    installedSources().install(*m_source);
}

BundleInfo::Installation::~Installation() {
    installedSources().uninstall(*m_source);
}

} // namespace vesk
