#include "platform/foundation/Preferences.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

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
            if (tag == kDataTag) {
                if (auto bytes = QByteArray::fromBase64Encoding(inner.toString().toLatin1(),
                                                                QByteArray::AbortOnBase64DecodingErrors))
                    return *bytes;
                // Not what we wrote (a damaged byte): kept as it stands, so that a later rewrite
                // of the file keeps it too and the reader sees it is not bytes.
                return decodeMap(object);
            }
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

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Something stands at path, even a link that leads nowhere.
bool occupied(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Makes the folder (0700) and an empty file (0600) before QSettings writes, since a file
// QSaveFile creates gets the umask's mode, while an existing file keeps its own. Nothing
// when the file can be written; the reason otherwise.
std::optional<QString> ensureFile(const QString& path) {
    const QFileInfo info(path);
    try {
        files::createDirectories(info.absolutePath());
    } catch (const FileError& error) {
        return error.reason();
    }
    QFile::setPermissions(info.absolutePath(), kUserOnlyFolder);
    if (info.exists()) {
        if (info.permissions() != kUserOnly)
            QFile::setPermissions(path, kUserOnly);
        if (!info.isFile())
            return QStringLiteral("it is not a file");
        if (!info.isReadable() || !info.isWritable())
            return QStringLiteral("it is not readable and writable by this user");
        return std::nullopt;
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kUserOnly)) {
        file.write("{}\n");
        if (file.flush())
            return std::nullopt;
        return file.errorString();
    }
    if (QFileInfo::exists(path)) // another writer may have made it first
        return std::nullopt;
    return file.errorString();
}

bool isUnreadable(const QByteArray& bytes) {
    if (bytes.trimmed().isEmpty()) {
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    return error.error != QJsonParseError::NoError || !document.isObject();
}

// Renames without ever replacing what stands at to. A link is moved itself, never its target.
bool moveAside(const QString& from, const QString& to, QString& reason) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    int error = errno;
    // File systems without the no-replace flag: the name was free a moment ago.
    if (error == EINVAL || error == ENOSYS) {
        if (occupied(to))
            error = EEXIST;
        else if (::rename(source.constData(), target.constData()) == 0)
            return true;
        else
            error = errno;
    }
    reason = systemReason(error);
    return false;
}

// User-only, without following a link: a link's target is not ours to change.
void tighten(const QString& path) {
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &st) != 0 || S_ISLNK(st.st_mode))
        return;
    const mode_t wanted = S_ISDIR(st.st_mode) ? 0700 : 0600;
    if ((st.st_mode & 07777) != wanted)
        ::chmod(name.constData(), wanted);
}

// What stands at the file's place and can never be read as preferences: a link that leads
// nowhere, a folder (or any other thing that is not a file), a file this user cannot open,
// or one that does not hold a JSON object. None for a missing file or one that reads.
std::optional<QString> unreadableReason(const QString& path, std::optional<QByteArray>& bytes) {
    const QFileInfo info(path);
    if (info.isSymLink() && !info.exists())
        return QStringLiteral("it is a link to nothing");
    if (!info.exists())
        return std::nullopt;
    // Checked before opening: opening a pipe would wait for a writer.
    if (!info.isFile())
        return info.isDir() ? QStringLiteral("it is a folder") : QStringLiteral("it is not a file");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("it cannot be opened (") + file.errorString() + u')';
    bytes = file.readAll();
    if (!isUnreadable(*bytes))
        return std::nullopt;
    return QStringLiteral("it is not a JSON object");
}

// A file we cannot read may hold settings a later version (or a person) can recover, so it is
// moved aside before anything is written over it: to "<file>.unreadable", or ".unreadable.<n>"
// when that name holds something else; a copy already kept is not kept twice. Whatever stands
// there instead of a file (a folder, a link to nothing, a file this user cannot open) is moved
// aside the same way. Nothing when the file may be written now; the reason it may not otherwise.
std::optional<QString> keepAsideIfUnreadable(const QString& path) {
    std::optional<QByteArray> bytes;
    const auto unreadable = unreadableReason(path, bytes);
    if (!unreadable) {
        return std::nullopt;
    }
    QString aside = path + QStringLiteral(".unreadable");
    for (int n = 1; occupied(aside); ++n) {
        QFile kept(aside);
        if (bytes && kept.open(QIODevice::ReadOnly) && kept.readAll() == *bytes) {
            // Already kept: the damaged file itself may go.
            tighten(aside);
            unreadableFiles().keptAside(path);
            QFile damaged(path);
            if (damaged.remove())
                return std::nullopt;
            return QStringLiteral("its copy is kept but it cannot be removed (") + damaged.errorString() +
                   u')';
        }
        aside = path + QStringLiteral(".unreadable.") + QString::number(n);
    }
    // Tightened before it takes its new name, so the copy is never readable by others there.
    tighten(path);
    QString reason;
    if (!moveAside(path, aside, reason)) {
        return *unreadable + QStringLiteral(" and cannot be moved aside (") + reason + u')';
    }
    tighten(aside);
    unreadableFiles().keptAside(path);
    qCWarning(lcPreferences).noquote()
        << "preferences file" << path
        << QStringLiteral("could not be read (") + *unreadable + QStringLiteral("); kept it as") << aside;
    return std::nullopt;
}

// One change to a store, applied to its file or, when that cannot be written, to the copy
// kept in memory.
struct Edit {
    enum class Kind { set, remove, clear };
    Kind kind;
    QString key;
    QVariant value;

    void applyTo(QSettings& settings) const {
        switch (kind) {
        case Kind::set:
            settings.setValue(key, value);
            break;
        case Kind::remove:
            settings.remove(key);
            break;
        case Kind::clear:
            settings.clear();
            break;
        }
    }
    void applyTo(QVariantMap& map) const {
        switch (kind) {
        case Kind::set:
            map.insert(key, value);
            break;
        case Kind::remove:
            map.remove(key);
            break;
        case Kind::clear:
            map.clear();
            break;
        }
    }
};

// The stores whose file cannot be written this run. Their settings are kept here, whole, so
// the program goes on with what it was told; every later write tries the file again and, once
// it can be written, puts everything kept here into it.
class MemoryStores {
public:
    std::optional<QVariantMap> find(const QString& path) const {
        const std::lock_guard lock(m_mutex);
        const auto it = m_stores.constFind(path);
        if (it == m_stores.constEnd())
            return std::nullopt;
        return *it;
    }
    void put(const QString& path, QVariantMap map) {
        const std::lock_guard lock(m_mutex);
        m_stores.insert(path, std::move(map));
    }
    void drop(const QString& path) {
        const std::lock_guard lock(m_mutex);
        m_stores.remove(path);
    }
    QStringList paths() const {
        const std::lock_guard lock(m_mutex);
        QStringList list = m_stores.keys();
        list.sort();
        return list;
    }
    // One write at a time in this process, so a store moves in and out of memory whole.
    std::mutex& writes() { return m_writes; }

private:
    mutable std::mutex m_mutex;
    QHash<QString, QVariantMap> m_stores;
    std::mutex m_writes;
};

MemoryStores& memoryStores() {
    static auto* const stores = new MemoryStores;
    return *stores;
}

QVariantMap readableContents(const QString& path) {
    QVariantMap map;
    const QSettings settings(path, jsonFormat());
    for (const QString& key : settings.allKeys())
        map.insert(key, settings.value(key));
    return map;
}

void tellUnsavedFilesChanged() {
    NotificationCenter::defaultCenter().postOnMain(Preferences::unsavedFilesChangedNotification);
}

// Writes to the file; nothing when that worked, the reason otherwise. A store kept in memory
// is written whole, then the change.
std::optional<QString> writeFile(const QString& path, const std::optional<QVariantMap>& kept,
                                 const Edit& edit) {
    if (auto reason = keepAsideIfUnreadable(path))
        return reason;
    if (auto reason = ensureFile(path))
        return reason;
    QSettings settings(path, jsonFormat());
    if (kept) {
        settings.clear();
        for (auto it = kept->constBegin(); it != kept->constEnd(); ++it)
            settings.setValue(it.key(), it.value());
    }
    edit.applyTo(settings);
    settings.sync();
    tighten(path);
    if (settings.status() != QSettings::NoError)
        return QStringLiteral("it cannot be written");
    return std::nullopt;
}

void write(const QString& path, const Edit& edit) {
    MemoryStores& memory = memoryStores();
    bool changed = false;
    {
        const std::lock_guard lock(memory.writes());
        std::optional<QVariantMap> kept = memory.find(path);
        const auto reason = writeFile(path, kept, edit);
        if (!reason && kept) {
            memory.drop(path);
            changed = true;
            qCWarning(lcPreferences).noquote()
                << "preferences file" << path << "can be written again; saved the settings kept in memory";
        } else if (reason) {
            if (!kept) {
                // What could still be read comes along, so nothing set before is forgotten.
                kept = readableContents(path);
                changed = true;
                // Said once: every later write tries again, quietly.
                qCWarning(lcPreferences).noquote()
                    << "preferences file" << path << "cannot be saved:" << *reason
                    << "- not writing over it; settings are kept in memory until the program quits";
            }
            edit.applyTo(*kept);
            memory.put(path, std::move(*kept));
        }
    }
    if (changed)
        tellUnsavedFilesChanged();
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
    if (ensureFile(path).has_value())
        return standard();
    return Preferences(std::move(path), false);
}

Preferences Preferences::atPath(const QString& filePath) {
    return Preferences(QFileInfo(filePath).absoluteFilePath(), false);
}

std::optional<QVariant> Preferences::object(const QString& key) const {
    if (const auto kept = memoryStores().find(m_path)) {
        const auto it = kept->constFind(key);
        if (it == kept->constEnd())
            return std::nullopt;
        return *it;
    }
    const QSettings settings(m_path, jsonFormat());
    QVariant value = settings.value(key);
    if (!value.isValid())
        return std::nullopt;
    return value;
}

QStringList Preferences::allKeys() const {
    if (const auto kept = memoryStores().find(m_path))
        return kept->keys(); // QVariantMap keeps them sorted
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
    write(m_path, Edit{Edit::Kind::set, key, stored});
}

void Preferences::remove(const QString& key) const {
    // QSettings::remove("") would clear the whole file.
    if (key.isEmpty() || !hasAnythingToChange())
        return;
    write(m_path, Edit{Edit::Kind::remove, key, {}});
}

void Preferences::removePersistentDomain() const {
    if (!hasAnythingToChange())
        return;
    write(m_path, Edit{Edit::Kind::clear, {}, {}});
}

bool Preferences::hasAnythingToChange() const {
    // A link to nothing reads as empty: nothing there to remove.
    return QFileInfo::exists(m_path) || memoryStores().find(m_path).has_value();
}

bool Preferences::isSavedToDisk() const {
    return !memoryStores().find(m_path).has_value();
}

QStringList Preferences::unsavedFilePaths() {
    return memoryStores().paths();
}

} // namespace vesk
