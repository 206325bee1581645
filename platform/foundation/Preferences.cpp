#include "platform/foundation/Preferences.h"

#include "platform/foundation/Files.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

#include <cmath>
#include <limits>
#include <mutex>

namespace vesk {

namespace {

Q_LOGGING_CATEGORY(lcPreferences, "vesk.foundation.preferences")

// JSON has one number type and Qt reads "12.0" back as the whole number 12, so a double
// that is whole (or not finite) is tagged; so are bytes. A map that could be mistaken for
// a tag (one key starting with '$') is wrapped in "$map".
const QString kDoubleTag = QStringLiteral("$double");
const QString kDataTag = QStringLiteral("$data");
const QString kMapTag = QStringLiteral("$map");

QJsonValue encode(const QVariant& value);

QJsonObject encodeMap(const QVariantMap& map) {
    QJsonObject object;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        object.insert(it.key(), encode(it.value()));
    if (object.size() == 1 && object.begin().key().startsWith(u'$'))
        return QJsonObject{{kMapTag, object}};
    return object;
}

QJsonValue encodeDouble(double d) {
    if (std::isfinite(d) && std::trunc(d) != d)
        return d;
    if (std::isnan(d))
        return QJsonObject{{kDoubleTag, QStringLiteral("nan")}};
    if (std::isinf(d))
        return QJsonObject{{kDoubleTag, d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf")}};
    return QJsonObject{{kDoubleTag, d}};
}

QJsonValue encode(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return QJsonValue::Null;
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QJsonValue(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        if (u <= static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return QJsonValue(static_cast<qint64>(u));
        return encodeDouble(static_cast<double>(u));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return encodeDouble(value.toDouble());
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return QJsonObject{{kDataTag, QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& item : value.toList())
            array.append(encode(item));
        return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return encodeMap(value.toMap());
    default:
        // Dates, URLs, UUIDs and the like keep Qt's JSON form (mostly text).
        return QJsonValue::fromVariant(value);
    }
}

QVariant decode(const QJsonValue& value);

QVariantMap decodeMap(const QJsonObject& object) {
    QVariantMap map;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        map.insert(it.key(), decode(it.value()));
    return map;
}

QVariant decode(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {};
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        // Qt keeps whole JSON numbers as qint64 and the rest as double.
        return value.toVariant();
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& item : value.toArray())
            list.append(decode(item));
        return list;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (object.size() == 1) {
            const QString tag = object.begin().key();
            const QJsonValue inner = object.begin().value();
            if (tag == kDoubleTag) {
                if (inner.isString()) {
                    const QString text = inner.toString();
                    if (text == u"inf")
                        return std::numeric_limits<double>::infinity();
                    if (text == u"-inf")
                        return -std::numeric_limits<double>::infinity();
                    return std::numeric_limits<double>::quiet_NaN();
                }
                return inner.toDouble();
            }
            if (tag == kDataTag)
                return QByteArray::fromBase64(inner.toString().toLatin1());
            if (tag == kMapTag)
                return decodeMap(inner.toObject());
        }
        return decodeMap(object);
    }
    }
    return {};
}

// Every read of an unreadable file fails until the next write keeps it aside: it is said once.
class UnreadableFiles {
public:
    // True the first time for a path.
    bool told(const QString& path) {
        const std::lock_guard lock(m_mutex);
        if (m_told.contains(path)) {
            return false;
        }
        m_told.insert(path);
        return true;
    }
    void keptAside(const QString& path) {
        const std::lock_guard lock(m_mutex);
        m_told.remove(path);
    }

private:
    std::mutex m_mutex;
    QSet<QString> m_told;
};

UnreadableFiles& unreadableFiles() {
    static auto* const files = new UnreadableFiles;
    return *files;
}

bool readJson(QIODevice& device, QSettings::SettingsMap& map) {
    const QByteArray bytes = device.readAll();
    if (bytes.trimmed().isEmpty())
        return true;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        const auto* file = dynamic_cast<const QFile*>(&device);
        const QString path = file ? file->fileName() : QString();
        if (unreadableFiles().told(path)) {
            qCWarning(lcPreferences).noquote()
                << "preferences file" << path << "is not a JSON object; reading it as empty";
        }
        return false;
    }
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        map.insert(it.key(), decode(it.value()));
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map) {
    QJsonObject object;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        object.insert(it.key(), encode(it.value()));
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    return device.write(bytes) == bytes.size();
}

QSettings::Format jsonFormat() {
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson, Qt::CaseSensitive);
    return format;
}

constexpr QFileDevice::Permissions kUserOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kUserOnlyFolder = kUserOnly | QFileDevice::ExeOwner;

// Makes the folder (0700) and an empty file (0600) before QSettings writes, since a file
// QSaveFile creates gets the umask's mode, while an existing file keeps its own.
bool ensureFile(const QString& path) {
    const QFileInfo info(path);
    try {
        files::createDirectories(info.absolutePath());
    } catch (const FileError&) {
        return false;
    }
    QFile::setPermissions(info.absolutePath(), kUserOnlyFolder);
    if (info.exists()) {
        if (info.permissions() != kUserOnly)
            QFile::setPermissions(path, kUserOnly);
        return info.isFile() && info.isReadable() && info.isWritable();
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kUserOnly)) {
        file.write("{}\n");
        return file.flush();
    }
    return QFileInfo::exists(path); // another writer may have made it first
}

bool isUnreadable(const QByteArray& bytes) {
    if (bytes.trimmed().isEmpty()) {
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    return error.error != QJsonParseError::NoError || !document.isObject();
}

// A file we cannot read may hold settings a later version (or a person) can recover, so it is
// moved aside before anything is written over it: to "<file>.unreadable", or ".unreadable.<n>"
// when that name holds something else; a copy already kept is not kept twice. False when the
// file is unreadable and could not be moved aside: then nothing may be written.
bool keepAsideIfUnreadable(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return !file.exists();
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (!isUnreadable(bytes)) {
        return true;
    }
    QString aside = path + QStringLiteral(".unreadable");
    for (int n = 1; QFileInfo::exists(aside); ++n) {
        QFile kept(aside);
        if (kept.open(QIODevice::ReadOnly) && kept.readAll() == bytes) {
            // Already kept: the damaged file itself may go.
            unreadableFiles().keptAside(path);
            return QFile::remove(path);
        }
        aside = path + QStringLiteral(".unreadable.") + QString::number(n);
    }
    if (!QFile::rename(path, aside)) {
        qCWarning(lcPreferences).noquote()
            << "preferences file" << path << "cannot be read nor kept aside; not writing over it";
        return false;
    }
    QFile::setPermissions(aside, kUserOnly);
    unreadableFiles().keptAside(path);
    qCWarning(lcPreferences).noquote()
        << "preferences file" << path << "could not be read; kept it as" << aside;
    return true;
}

template <typename Fn> void write(const QString& path, Fn&& change) {
    if (!keepAsideIfUnreadable(path)) {
        return;
    }
    if (!ensureFile(path)) {
        qCWarning(lcPreferences) << "cannot open preferences file" << path;
        return;
    }
    QSettings settings(path, jsonFormat());
    change(settings);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qCWarning(lcPreferences) << "cannot write preferences file" << path;
    QFile::setPermissions(path, kUserOnly);
}

std::optional<qint64> integerFromText(const QString& text) {
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    if (ok)
        return n;
    return std::nullopt;
}

qint64 saturatedInteger(double d) {
    if (std::isnan(d))
        return 0;
    if (d >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);
}

} // namespace

QString Preferences::directory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Vesk");
}

Preferences Preferences::standard() {
    return Preferences(directory() + QStringLiteral("/preferences.json"), true);
}

Preferences Preferences::suite(const QString& name) {
    if (!files::isPlainFileName(name))
        return standard();
    QString path = directory() + QStringLiteral("/suites/") + name + QStringLiteral(".json");
    if (!ensureFile(path))
        return standard();
    return Preferences(std::move(path), false);
}

Preferences Preferences::atPath(const QString& filePath) {
    return Preferences(QFileInfo(filePath).absoluteFilePath(), false);
}

std::optional<QVariant> Preferences::object(const QString& key) const {
    const QSettings settings(m_path, jsonFormat());
    QVariant value = settings.value(key);
    if (!value.isValid())
        return std::nullopt;
    return value;
}

QStringList Preferences::allKeys() const {
    const QSettings settings(m_path, jsonFormat());
    QStringList keys = settings.allKeys();
    keys.sort();
    return keys;
}

std::optional<QString> Preferences::string(const QString& key) const {
    const auto value = object(key);
    if (!value)
        return std::nullopt;
    switch (value->metaType().id()) {
    case QMetaType::QString:
        return value->toString();
    case QMetaType::LongLong:
        return QString::number(value->toLongLong());
    case QMetaType::Double:
        return QString::number(value->toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return std::nullopt;
    }
}

std::optional<QByteArray> Preferences::data(const QString& key) const {
    const auto value = object(key);
    if (!value || value->metaType().id() != QMetaType::QByteArray)
        return std::nullopt;
    return value->toByteArray();
}

bool Preferences::boolValue(const QString& key) const {
    const auto value = object(key);
    if (!value)
        return false;
    switch (value->metaType().id()) {
    case QMetaType::Bool:
        return value->toBool();
    case QMetaType::LongLong:
        return value->toLongLong() != 0;
    case QMetaType::Double:
        return value->toDouble() != 0.0;
    case QMetaType::QString: {
        const QString text = value->toString().trimmed();
        if (text.compare(u"yes", Qt::CaseInsensitive) == 0 || text.compare(u"true", Qt::CaseInsensitive) == 0)
            return true;
        const auto n = integerFromText(text);
        return n && *n != 0;
    }
    default:
        return false;
    }
}

qint64 Preferences::integerValue(const QString& key) const {
    const auto value = object(key);
    if (!value)
        return 0;
    switch (value->metaType().id()) {
    case QMetaType::Bool:
        return value->toBool() ? 1 : 0;
    case QMetaType::LongLong:
        return value->toLongLong();
    case QMetaType::Double:
        return saturatedInteger(value->toDouble());
    case QMetaType::QString: {
        const QString text = value->toString();
        if (const auto n = integerFromText(text))
            return *n;
        bool ok = false;
        const double d = text.trimmed().toDouble(&ok);
        return ok ? saturatedInteger(d) : 0;
    }
    default:
        return 0;
    }
}

double Preferences::doubleValue(const QString& key) const {
    const auto value = object(key);
    if (!value)
        return 0.0;
    switch (value->metaType().id()) {
    case QMetaType::Bool:
        return value->toBool() ? 1.0 : 0.0;
    case QMetaType::LongLong:
        return static_cast<double>(value->toLongLong());
    case QMetaType::Double:
        return value->toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double d = value->toString().trimmed().toDouble(&ok);
        return ok ? d : 0.0;
    }
    default:
        return 0.0;
    }
}

void Preferences::setBool(const QString& key, bool value) const {
    setValue(key, QVariant(value));
}
void Preferences::setInteger(const QString& key, qint64 value) const {
    setValue(key, QVariant(value));
}
void Preferences::setDouble(const QString& key, double value) const {
    setValue(key, QVariant(value));
}
void Preferences::setString(const QString& key, const QString& value) const {
    setValue(key, QVariant(value));
}
void Preferences::setData(const QString& key, const QByteArray& value) const {
    setValue(key, QVariant(value));
}

void Preferences::setValue(const QString& key, const QVariant& value) const {
    if (key.isEmpty())
        return;
    if (!value.isValid() || value.metaType().id() == QMetaType::Nullptr) {
        remove(key);
        return;
    }
    // Stored as it will read back after a re-open, so this process and others agree.
    const QVariant stored = decode(encode(value));
    write(m_path, [&](QSettings& settings) { settings.setValue(key, stored); });
}

void Preferences::remove(const QString& key) const {
    // QSettings::remove("") would clear the whole file.
    if (key.isEmpty() || !QFileInfo::exists(m_path))
        return;
    write(m_path, [&](QSettings& settings) { settings.remove(key); });
}

void Preferences::removePersistentDomain() const {
    if (!QFileInfo::exists(m_path))
        return;
    write(m_path, [](QSettings& settings) { settings.clear(); });
}

} // namespace vesk
