#pragma once
// The background upload queue's persistence: the pending uploads as one JSON array under
// "backgroundUploads" in the standard preferences, and the bytes of each upload in
// "<id>.multipart" (and an unprocessed image in "<id>.raw") in the "BackgroundUploads"
// folder of the caches. The folder is 0700 and its files 0600: they hold the user's images.

#include "VeskAPI/uploads/BackgroundUploadRecord.h"
#include "platform/foundation/Preferences.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <mutex>
#include <optional>

namespace vesk {

class BackgroundUploadStore {
public:
    // The standard preferences and the caches folder.
    BackgroundUploadStore();
    // Tests: another preferences file and caches folder.
    BackgroundUploadStore(Preferences preferences, QString cachesDirectory);

    static inline const QString key = QStringLiteral("backgroundUploads");
    // Where an unreadable list is copied before anything replaces it (".1", ".2" ... after).
    static inline const QString unreadableKey = QStringLiteral("backgroundUploads.unreadable");

    // Never fails: a missing or unreadable list reads as empty.
    QList<PendingUploadRecord> loadRecords() const;
    // Never fails. An unreadable list already stored is first copied aside, and logged.
    void saveRecords(const QList<PendingUploadRecord>& records) const;
    void upsert(const PendingUploadRecord& record) const;
    void remove(const QUuid& id) const;

    // Created 0700 when missing. Throws FileError.
    QString directoryURL() const;
    // The bytes as "<id>.multipart", written atomically with mode 0600. Throws FileError.
    QString writeBody(const QByteArray& bytes, const QUuid& uploadID) const;
    // Failures are logged, never thrown.
    void removeBodyFile(const QUuid& id) const;
    void removeRawFile(const QUuid& id) const;

    // The canonical path when path names an existing file inside the uploads folder; none
    // otherwise, so a stored record can never point the queue at another file.
    std::optional<QString> resolveInside(const std::optional<QString>& path) const;

private:
    QList<PendingUploadRecord> loadLocked() const;
    void saveLocked(const QList<PendingUploadRecord>& records) const;
    void removeFile(const QUuid& id, const char* extension, const char* failureText) const;

    Preferences m_preferences;
    std::optional<QString> m_caches;
    // The store's serial queue: each load-change-save of the list is one unit.
    std::shared_ptr<std::mutex> m_queue = std::make_shared<std::mutex>();
};

} // namespace vesk
