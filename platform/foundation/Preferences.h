#pragma once
// The typed preferences store, in place of the platform's user defaults.
//
// Each store is one JSON file read and written through QSettings with a registered
// "json" format, so values keep their types across a re-open: Booleans, text, whole
// numbers (qint64), fractional numbers (double), bytes, lists and maps stay apart.
//
// Files (user-only: folders 0700, files 0600):
//   standard preferences   $XDG_CONFIG_HOME/Vesk/preferences.json
//   app-group suite <name> $XDG_CONFIG_HOME/Vesk/suites/<name>.json
// Suites live in their own folder so no suite name can alias the standard file.
//
// A Preferences value is only a handle on a file; every operation opens a fresh QSettings
// and syncs it, so a write by another object or another process is seen at the next read,
// and handles may be used from any thread at once. Keys are flat: '/' and '\\' are
// QSettings' group separators and must not appear in them; an empty key is ignored.
//
// A file that is not a JSON object (cut short, a stray byte, another program's writing) reads
// as empty, with one warning per file. The next write first moves it aside, as the upload
// store does with a list it cannot read: to "<file>.unreadable" (".unreadable.<n>" when that
// name holds something else), made 0600, with a warning. Whatever else stands in the file's
// place and can never be read (a folder, a link to nothing, a file this user cannot open, as
// one left by a run under sudo) is moved aside the same way.
//
// When the file cannot be written and what stands there cannot be moved aside, the store's
// settings are kept in memory for the rest of the run (what the file still gave, then every
// change), the reason is logged once, and the store is listed by unsavedFilePaths(); each
// later write tries the file again, and once it can be written, everything kept goes into it.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace vesk {

class Preferences {
public:
    // The program's own domain.
    static Preferences standard();
    // The app-group suite of that name; the standard store when the name is empty, is not a
    // plain file name, or the suite's file cannot be created or opened.
    static Preferences suite(const QString& name);
    // A store over an explicit file (tests, tools).
    static Preferences atPath(const QString& filePath);

    const QString& filePath() const { return m_path; }
    bool isStandard() const { return m_standard; }

    // The stored value with its type (bool, qint64, double, QString, QByteArray,
    // QVariantList, QVariantMap), or nothing when the key is absent.
    std::optional<QVariant> object(const QString& key) const;
    bool contains(const QString& key) const { return object(key).has_value(); }

    // Text, or a number's decimal text; nothing otherwise.
    std::optional<QString> string(const QString& key) const;
    // Bytes only.
    std::optional<QByteArray> data(const QString& key) const;
    // Boolean reading with the usual coercions: a Boolean as stored; a number is true when
    // not zero; text is true when it is "YES"/"true" (any case) or a non-zero integer;
    // everything else (and a missing key) is false.
    bool boolValue(const QString& key) const;
    // A number (fractions truncated, out-of-range saturated), a Boolean as 0/1, text holding
    // a number; 0 otherwise.
    qint64 integerValue(const QString& key) const;
    // A number, a Boolean as 0/1, text holding a number; 0 otherwise.
    double doubleValue(const QString& key) const;

    void setBool(const QString& key, bool value) const;
    void setInteger(const QString& key, qint64 value) const;
    void setDouble(const QString& key, double value) const;
    void setString(const QString& key, const QString& value) const;
    void setData(const QString& key, const QByteArray& value) const;
    // Any of the types object() gives (other ints and floats are widened); an invalid
    // QVariant removes the key.
    void setValue(const QString& key, const QVariant& value) const;
    void remove(const QString& key) const;
    // Removes every key of this store's domain; other stores' files are untouched.
    void removePersistentDomain() const;

    // Every key of the domain, sorted.
    QStringList allKeys() const;

    // False while this store's changes are kept in memory only.
    bool isSavedToDisk() const;
    // The files of every store kept in memory only, sorted.
    static QStringList unsavedFilePaths();
    // Posted on the default notification centre, on the main thread, when that list changes.
    static inline const QString unsavedFilesChangedNotification =
        QStringLiteral("VeskPreferencesUnsavedFilesChanged");

    // The folder that holds every store: $XDG_CONFIG_HOME/Vesk.
    static QString directory();

private:
    bool hasAnythingToChange() const;

    Preferences(QString path, bool standard) : m_path(std::move(path)), m_standard(standard) {}

    QString m_path;
    bool m_standard = false;
};

} // namespace vesk
