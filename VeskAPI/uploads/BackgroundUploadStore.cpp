#include "VeskAPI/uploads/BackgroundUploadStore.h"

#include "VeskAPI/uploads/UploadNotifications.h"
#include "VeskConstants/RemmetLog.h"
#include "platform/foundation/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vesk {
namespace {

const QString folderName = QStringLiteral("BackgroundUploads");

bool decodes(const QByteArray& bytes) {
    try {
        PendingUploadRecords::decode(bytes);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

BackgroundUploadStore::BackgroundUploadStore() : m_preferences(Preferences::standard()) {}

BackgroundUploadStore::BackgroundUploadStore(Preferences preferences, QString cachesDirectory)
    : m_preferences(std::move(preferences)), m_caches(std::move(cachesDirectory)) {}

QList<PendingUploadRecord> BackgroundUploadStore::loadLocked() const {
    const auto bytes = m_preferences.data(key);
    if (!bytes)
        return {};
    try {
        return PendingUploadRecords::decode(*bytes);
    } catch (const std::exception&) {
        return {};
    }
}

void BackgroundUploadStore::saveLocked(const QList<PendingUploadRecord>& records) const {
    // A list we cannot read may still hold uploads a later version can: keep it before it is
    // replaced.
    const auto current = m_preferences.object(key);
    const auto bytes = m_preferences.data(key);
    if (current && !(bytes && decodes(*bytes))) {
        QString aside = unreadableKey;
        for (int n = 1; m_preferences.contains(aside) && m_preferences.object(aside) != current; ++n)
            aside = unreadableKey + QLatin1Char('.') + QString::number(n);
        if (!m_preferences.contains(aside)) {
            m_preferences.setValue(aside, *current);
            RemmetLog::error(
                QStringLiteral("Stored upload list could not be read; kept it under %1.").arg(aside),
                RemmetLogCategory::BackgroundUpload);
        }
    }
    m_preferences.setData(key, PendingUploadRecords::encode(records));
}

QList<PendingUploadRecord> BackgroundUploadStore::loadRecords() const {
    std::lock_guard lock(*m_queue);
    return loadLocked();
}

void BackgroundUploadStore::saveRecords(const QList<PendingUploadRecord>& records) const {
    std::lock_guard lock(*m_queue);
    saveLocked(records);
}

void BackgroundUploadStore::upsert(const PendingUploadRecord& record) const {
    std::lock_guard lock(*m_queue);
    QList<PendingUploadRecord> records = loadLocked();
    auto it = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.id == record.id; });
    if (it != records.end())
        *it = record;
    else
        records.append(record);
    saveLocked(records);
}

void BackgroundUploadStore::remove(const QUuid& id) const {
    std::lock_guard lock(*m_queue);
    QList<PendingUploadRecord> records = loadLocked();
    records.removeIf([&](const PendingUploadRecord& r) { return r.id == id; });
    saveLocked(records);
}

QString BackgroundUploadStore::directoryURL() const {
    const QString caches = m_caches ? *m_caches : FileManager::defaultManager().cachesDirectory();
    const QString folder = QDir(caches).filePath(folderName);
    files::createDirectories(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

QString BackgroundUploadStore::writeBody(const QByteArray& bytes, const QUuid& uploadID) const {
    const QString target = QDir(directoryURL()).filePath(uuidText(uploadID) + QStringLiteral(".multipart"));
    files::writeAtomically(target, bytes);
    return target;
}

void BackgroundUploadStore::removeFile(const QUuid& id, const char* extension,
                                       const char* failureText) const {
    try {
        const QString target = QDir(directoryURL()).filePath(uuidText(id) + QLatin1String(extension));
        if (!QFileInfo::exists(target) && !QFileInfo(target).isSymLink())
            return;
        files::remove(target);
    } catch (const Error& error) {
        RemmetLog::error(QLatin1String(failureText) + error.localizedDescription(),
                         RemmetLogCategory::BackgroundUpload);
    }
}

void BackgroundUploadStore::removeBodyFile(const QUuid& id) const {
    removeFile(id, ".multipart", "Failed to remove upload file: ");
}

void BackgroundUploadStore::removeRawFile(const QUuid& id) const {
    removeFile(id, ".raw", "Failed to remove raw file: ");
}

std::optional<QString> BackgroundUploadStore::resolveInside(const std::optional<QString>& path) const {
    if (!path || path->isEmpty())
        return std::nullopt;
    QString folder;
    try {
        folder = QFileInfo(directoryURL()).canonicalFilePath();
    } catch (const Error&) {
        return std::nullopt;
    }
    const QFileInfo info(*path);
    const QString canonical = info.canonicalFilePath();
    if (folder.isEmpty() || canonical.isEmpty() || !QFileInfo(canonical).isFile())
        return std::nullopt;
    if (!canonical.startsWith(folder + QLatin1Char('/')))
        return std::nullopt;
    return canonical;
}

} // namespace vesk
