#pragma once
// File helpers. Our own folders are user-only (0700) and our files 0600; writes go through
// QSaveFile so a reader never sees half a file.
//
//   app-group container  $XDG_DATA_HOME/<appGroupIdentifier>/
//   caches               $XDG_CACHE_HOME/Vesk/

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesk {

// A failed file operation. Texts name the operation, the path and the system's reason,
// never the contents.
class FileError final : public Error {
public:
    enum class Kind { notFound, permissionDenied, other };

    // systemError: the errno behind it, 0 when there is none.
    FileError(Kind kind, QString operation, QString path, QString reason, int systemError = 0);

    Kind kind() const { return m_kind; }
    const QString& operation() const { return m_operation; }
    const QString& path() const { return m_path; }
    const QString& reason() const { return m_reason; }
    int systemError() const { return m_systemError; }

    QString typeName() const override { return QStringLiteral("FileError"); }
    // `fileError(operation: "read", path: "/x", reason: "No such file or directory")`.
    QString description() const override;
    std::optional<QString> errorDescription() const override;
    QString domain() const override { return QStringLiteral("VeskFoundation.FileError"); }
    qint64 code() const override { return static_cast<qint64>(m_kind); }

private:
    Kind m_kind;
    QString m_operation;
    QString m_path;
    QString m_reason;
    int m_systemError = 0;
};

// The platform's file manager, as far as the Parts ask it things. Injectable; the default
// one is a process-wide singleton whose identity callers may compare (&defaultManager()).
class FileManager {
public:
    virtual ~FileManager();

    // The app-group container folder, created 0700 when missing; nothing when the
    // identifier is empty or not a plain file name, or the folder cannot be created.
    virtual std::optional<QString> containerPath(const QString& groupIdentifier) const;
    // $XDG_CACHE_HOME/Vesk, created 0700 when missing. Throws FileError.
    virtual QString cachesDirectory() const;

    // The file operations of the files:: helpers below, through the manager so that a test
    // can watch or fail them. The defaults call those helpers.
    virtual void writeAtomically(const QString& path, const QByteArray& bytes) const;
    virtual QByteArray readAll(const QString& path) const;
    virtual void createDirectories(const QString& path) const;
    virtual bool remove(const QString& path) const;
    virtual bool exists(const QString& path) const;

    static FileManager& defaultManager();
};

namespace files {

// Writes bytes to path through QSaveFile, file mode 0600; missing parent folders are
// created 0700. Throws FileError.
void writeAtomically(const QString& path, const QByteArray& bytes);
// The whole file. Throws FileError (kind notFound when it does not exist).
QByteArray readAll(const QString& path);
// Creates path and its missing parents with mode 0700; folders already there are left as
// they are. Throws FileError.
void createDirectories(const QString& path);
// Removes a file, a symbolic link (not its target) or a folder with its contents. Answers
// false when nothing was there. Throws FileError.
bool remove(const QString& path);
bool exists(const QString& path);

// Whether text can name one entry of a folder: not empty, not "." or "..", no '/' or NUL.
bool isPlainFileName(const QString& name);

} // namespace files

} // namespace vesk
