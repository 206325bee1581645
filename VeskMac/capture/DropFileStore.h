#pragma once
// The folder dropped files live in while they are saved: promised files arrive in a fresh
// folder per drop, dropped files are copied in before saving, and launch work removes what
// is older than a day. Nothing else deletes from it.
//
//   <root>/<drop id>/<name>               promised files
//   <root>/<stage id>/<copy id>/<name>    staged copies

#include "VeskMac/capture/DropItem.h"
#include "platform/foundation/Instant.h"
#include "platform/foundation/async/Cancellation.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

class DropFileStore {
public:
    static constexpr double defaultMaximumAge = 86400;
    // Image files up to this size are read whole when the stager's caller wants their bytes.
    static constexpr qint64 wholeReadLimit = qint64(64) << 20;
    // Called on the staging thread with an image item's position in the drop and the file's
    // bytes, read once, before its copy is written from those same bytes.
    using ImageRead = std::function<void(qsizetype position, const QByteArray& contents)>;

    explicit DropFileStore(QString root, double maximumAge = defaultMaximumAge);
    // "Drops" in the user's cache folder: the program's own store, made by its composition root.
    static DropFileStore inUserCaches();

    const QString& root() const { return m_root; }
    double maximumAge() const { return m_maximumAge; }

    // Removes every top-level entry last modified more than maximumAge before now. Errors
    // are ignored: what cannot be listed, dated or removed stays for the next launch.
    void prune(Instant now) const;
    // Copies dropped image and PDF files into a fresh stage folder; a file that cannot be read
    // becomes unreadable under its name, one whose copy cannot be written (the disk full, the
    // folder not writable) uncopied with the reason, logged. The dropped file is only read. Files already in
    // the cache stay where they are. Blocking: callers on the GUI thread run it on a worker. The token is
    // checked between files and between chunks of a file; once it is cancelled the copy under way is removed
    // and CancellationError is thrown. With onImageRead, each image file copied that is at most
    // wholeReadLimit bytes is handed over as it is read (the copy's bytes are the ones handed).
    QList<DropItem> stage(const QList<DropItem>& items, const CancellationToken& token = {},
                          const ImageRead& onImageRead = {}) const;
    // A fresh per-drop folder for promised files (not created here).
    QString newDropFolder() const;

    // Whether path lies inside root, compared component by component, both as written and
    // with symbolic links resolved.
    bool contains(const QString& path) const;

private:
    // path: the copy (or the file itself, already in the cache). Without one, writeError is the
    // errno of the cache's failure, 0 when the file could not be read.
    struct Copy {
        std::optional<QString> path;
        int writeError = 0;
    };
    Copy copy(const QString& file, const QString& stageFolder, const CancellationToken& token,
              const std::function<void(const QByteArray&)>& onRead = {}) const;

    QString m_root;
    double m_maximumAge;
};

} // namespace vesk
