#pragma once
// The backend's records in one SQLite file: each record is a JSON object filed under a kind,
// an id and its owner's user id. Writes go to the file as they are committed, so a restart
// finds them; a Transaction makes several writes one commit. The store notes which kinds were
// read and written, so the sync server re-runs only the queries a write can change.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <utility>

namespace vesk::devbackend {

class DevStore {
public:
    // Opens (and on first start creates) <folder>/devbackend.sqlite; the folder is made
    // user-only.
    explicit DevStore(const QString& folder);
    ~DevStore();
    DevStore(const DevStore&) = delete;
    DevStore& operator=(const DevStore&) = delete;

    bool isOpen() const { return m_open; }
    QString lastError() const { return m_error; }
    QString folder() const { return m_folder; }

    std::optional<QJsonObject> get(const QString& kind, const QString& id) const;
    // Oldest first.
    QList<QJsonObject> all(const QString& kind, const QString& owner) const;
    qint64 count(const QString& kind, const QString& owner) const;
    // The records of a kind whose top-level field holds value, oldest first. "listId" and
    // "itemId" are indexed; any other field is found by reading every record of the kind.
    QList<QJsonObject> where(const QString& kind, QLatin1StringView field, const QString& value) const;
    // The same for any of several values, and records by id, each in a few statements.
    QList<QJsonObject> where(const QString& kind, QLatin1StringView field, const QStringList& values) const;
    QList<QJsonObject> getMany(const QString& kind, const QStringList& ids) const;
    // How SQLite runs where() on a field, for one value or several: the steps of its query plan,
    // so a check can see that a lookup by an indexed field reads its index.
    QStringList wherePlan(QLatin1StringView field, bool severalValues) const;

    // Part of the owner's records in their order, oldest or newest first: the live ones only
    // (no "deletedAt"), with an optional allow-list of one field's values. Reads at most
    // limit + 1 records, so the caller knows whether more follow.
    struct Slice {
        qsizetype offset = 0;
        qsizetype limit = 0;
        bool newestFirst = false;
        bool liveOnly = false;
        QLatin1StringView field;
        QStringList allowed; // empty: any value of field
    };
    QList<QJsonObject> slice(const QString& kind, const QString& owner, const Slice& slice) const;

    // Live records of a kind counted by the value of one field, kept up to date on every write.
    // Declared once per (kind, field), before it is read; counts what is stored already.
    void addTally(const QString& kind, QLatin1StringView field);
    // value -> count, for the owner's live records of the kind with that field (zeros left out).
    QList<std::pair<QString, qint64>> tally(const QString& kind, const QString& owner,
                                            QLatin1StringView field) const;

    // The kinds read since startReading(), and those written since the last takeWrites().
    // Meta values count as the kind "meta".
    void startReading() { m_reads.clear(); }
    std::set<QString> takeReads() { return std::exchange(m_reads, {}); }
    std::set<QString> takeWrites() { return std::exchange(m_writes, {}); }
    void put(const QString& kind, const QString& id, const QString& owner, const QJsonObject& record);
    bool remove(const QString& kind, const QString& id);
    void removeOwnedBy(const QString& owner);

    std::optional<QByteArray> meta(const QString& key) const;
    void setMeta(const QString& key, const QByteArray& value);

    // The writes made while it lives are one commit: all of them or none. Rolled back unless
    // commit() is called and succeeds; a write that failed meanwhile makes commit() fail.
    // One at a time.
    class Transaction {
    public:
        explicit Transaction(DevStore& store);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

        // False when the transaction could not begin: nothing should be written then.
        bool isOpen() const { return m_open; }
        // False (with everything rolled back) when the writes could not all be kept.
        bool commit();

    private:
        DevStore& m_store;
        bool m_open = false;
    };

private:
    void noteWrite(bool succeeded);
    void noteRead(const QString& kind) const { m_reads.insert(kind); }
    // The records of a kind where `column` is one of values, oldest first.
    QList<QJsonObject> whereIn(const QString& kind, const QString& column, const QStringList& values) const;
    // The statements of where() and whereIn(), with `values` marks for the values.
    static QString whereStatement(const QString& column);
    static QString whereInStatement(const QString& column, qsizetype values);

    mutable std::set<QString> m_reads;
    std::set<QString> m_writes;

    QString m_folder;
    QString m_connection;
    bool m_open = false;
    QString m_error;
    bool m_inTransaction = false;
    bool m_writeFailed = false;
};

} // namespace vesk::devbackend
