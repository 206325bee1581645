/*
 * Stores JSON objects as text rows of a `records` table and finds them again by id, by owner or by
 * a field that SQLite extracts from the text. Column `seq` carries the insertion order that the
 * list results follow. Triggers on that table keep the counts in `tallies` in step with it, so the
 * writing methods have no counting code. Reads and writes leave the kind they touch in `m_reads`
 * and `m_writes` for the caller to collect. Write results pass through `noteWrite()`, which lets
 * one failed write stop the commit of the transaction around it.
 */
#include "tools/devbackend/lib/DevStore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <algorithm>

namespace vesk::devbackend {

namespace {

// The execute bit is what lets the owner enter the folder and open files in it.
constexpr QFileDevice::Permissions userOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Inverse of `object()`. The compact form is what `json_extract` reads in the statements below.
QString text(const QJsonObject& record) {
    return QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
}

// Text that is not a JSON object gives an empty object, not an error.
QJsonObject object(const QString& text) {
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Takes a query already prepared and bound, with the body as its first column. A failed query
// gives an empty list, just like one that matched nothing.
QList<QJsonObject> bodies(QSqlQuery& q) {
    QList<QJsonObject> out;
    if (q.exec()) {
        while (q.next()) {
            out.append(object(q.value(0).toString()));
        }
    }
    return out;
}

// The statements of the tally triggers, for the row `r` (new or old) of records.
#define TALLY_ADD(r)                                                                                         \
    "INSERT INTO tallies (owner, kind, field, value, n) SELECT " r ".owner, " r ".kind, f.field, "           \
    "json_extract(" r ".body, '$.' || f.field), 1 FROM tally_fields f WHERE f.kind = " r ".kind "            \
    "AND json_extract(" r ".body, '$.deletedAt') IS NULL "                                                   \
    "AND json_extract(" r ".body, '$.' || f.field) IS NOT NULL "                                             \
    "ON CONFLICT (owner, kind, field, value) DO UPDATE SET n = n + 1;"
// Undoes TALLY_ADD for the same row, so both must test `deletedAt` alike: a record that was not
// counted is not subtracted. An update runs this on the old row, then TALLY_ADD on the new one.
// With a at 3 and b at 1, changing a record's field from a to b leaves 2 and 2; giving it a
// `deletedAt` instead leaves 2 and 1. A row that falls to 0 stays in the table.
#define TALLY_REMOVE(r)                                                                                      \
    "UPDATE tallies SET n = n - 1 WHERE owner = " r ".owner AND kind = " r ".kind "                          \
    "AND json_extract(" r ".body, '$.deletedAt') IS NULL AND (field, value) IN "                             \
    "(SELECT f.field, json_extract(" r ".body, '$.' || f.field) FROM tally_fields f "                        \
    "WHERE f.kind = " r ".kind);"

// A field name goes into the statement as written (a JSON path cannot be bound and still match
// an index), so only plain names are taken.
bool isFieldName(QLatin1StringView field) {
    // Quotes, dots and underscores are refused along with the empty name, so a name can neither
    // end the SQL string it is put in nor reach into a nested object.
    return !field.isEmpty() && std::all_of(field.begin(), field.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// The result must be spelled as in the index definitions, since SQLite uses an expression index
// only for the same expression: `listId` gives `json_extract(body, '$.listId')`. Where asserts are
// compiled out, a refused name becomes NULL, which equals nothing, so the lookup finds no rows.
QString fieldOf(QLatin1StringView field) {
    Q_ASSERT(isFieldName(field));
    return isFieldName(field) ? QStringLiteral("json_extract(body, '$.%1')").arg(field)
                              : QStringLiteral("NULL");
}

} // namespace

// Qt keeps connections in one registry by name, so the random suffix lets several stores live in
// one process. Each early return leaves `m_open` false and the reason in `m_error`.
DevStore::DevStore(const QString& folder)
    : m_folder(folder), m_connection(QStringLiteral("devstore-") + QUuid::createUuid().toString()) {
    if (!QDir().mkpath(folder)) {
        m_error = QStringLiteral("cannot create %1").arg(folder);
        return;
    }
    // Applied to a folder that existed before as well, and ahead of the open that creates the
    // database file in it.
    QFile::setPermissions(folder, userOnlyFolder);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(QDir(folder).filePath(QStringLiteral("devbackend.sqlite")));
    if (!db.open()) {
        m_error = db.lastError().text();
        return;
    }
    // Opening has created the file by now, and the log does not exist yet on a first start. SQLite
    // gives its log files the permissions of the database file, so this comes before the switch to
    // WAL.
    QFile::setPermissions(db.databaseName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QSqlQuery q(db);
    // A commit appends to the write-ahead log and syncs nothing; the log is synced when it is
    // folded back into the file. A commit survives the process being killed at any point (the
    // log is in the kernel's hands); only a power loss may take the last few.
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next() ||
        q.value(0).toString().compare(u"wal", Qt::CaseInsensitive) != 0 ||
        !q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"))) {
        m_error = QStringLiteral("cannot use a write-ahead log: %1").arg(q.lastError().text());
        return;
    }
    // Runs on each start, tables ahead of the indexes and triggers that use them. IF NOT EXISTS
    // keeps what a database already has, so editing the text of an index or trigger here does not
    // change existing files. Ending the indexes in `seq` lets rows for one key come out in order
    // without a sort. AUTOINCREMENT keeps the `seq` of a deleted record from being given out
    // again.
    const char* schema[] = {
        ("CREATE TABLE IF NOT EXISTS records (seq INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, "
         "id TEXT NOT NULL, owner TEXT NOT NULL, body TEXT NOT NULL, UNIQUE(kind, id))"),
        "CREATE INDEX IF NOT EXISTS records_owner ON records(kind, owner, seq)",
        // A library's items in their order without its deleted ones, and a list's members or an
        // item's lists without a pass over every membership.
        ("CREATE INDEX IF NOT EXISTS records_live ON records(kind, owner, seq) "
         "WHERE json_extract(body, '$.deletedAt') IS NULL"),
        "CREATE INDEX IF NOT EXISTS records_listId ON records(kind, json_extract(body, '$.listId'), seq)",
        "CREATE INDEX IF NOT EXISTS records_itemId ON records(kind, json_extract(body, '$.itemId'), seq)",
        "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value BLOB NOT NULL)",
        // Counts of live records by one field's value, kept by the triggers below as records are
        // written, so a count reads a few rows however many records there are.
        ("CREATE TABLE IF NOT EXISTS tally_fields (kind TEXT NOT NULL, field TEXT NOT NULL, "
         "PRIMARY KEY (kind, field)) WITHOUT ROWID"),
        ("CREATE TABLE IF NOT EXISTS tallies (owner TEXT NOT NULL, kind TEXT NOT NULL, field TEXT NOT NULL, "
         "value NOT NULL, n INTEGER NOT NULL, PRIMARY KEY (owner, kind, field, value)) WITHOUT ROWID"),
        ("CREATE TRIGGER IF NOT EXISTS tally_insert AFTER INSERT ON records BEGIN " TALLY_ADD("new") " END"),
        ("CREATE TRIGGER IF NOT EXISTS tally_delete AFTER DELETE ON records BEGIN " TALLY_REMOVE(
            "old") " END"),
        ("CREATE TRIGGER IF NOT EXISTS tally_update AFTER UPDATE ON records BEGIN " TALLY_REMOVE(
            "old") " " TALLY_ADD("new") " END"),
    };
    for (const char* statement : schema) {
        if (!q.exec(QString::fromLatin1(statement))) {
            m_error = q.lastError().text();
            return;
        }
    }
    m_open = true;
}

// The inner braces destroy the connection handle before `removeDatabase()`, which warns about a
// connection still in use if a handle is alive.
DevStore::~DevStore() {
    { QSqlDatabase::database(m_connection, false).close(); }
    QSqlDatabase::removeDatabase(m_connection);
}

// The kind is noted even when nothing is found, because a later write may create the record and
// change the answer. A failed query also gives nullopt.
std::optional<QJsonObject> DevStore::get(const QString& kind, const QString& id) const {
    noteRead(kind);
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT body FROM records WHERE kind = ? AND id = ?"));
    q.addBindValue(kind);
    q.addBindValue(id);
    if (!q.exec() || !q.next()) {
        return std::nullopt;
    }
    return object(q.value(0).toString());
}

// Records with a `deletedAt` are included; `slice()` can leave them out.
QList<QJsonObject> DevStore::all(const QString& kind, const QString& owner) const {
    noteRead(kind);
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT body FROM records WHERE kind = ? AND owner = ? ORDER BY seq"));
    q.addBindValue(kind);
    q.addBindValue(owner);
    return bodies(q);
}

// Includes records marked with `deletedAt`, unlike the counts of `tally()`. A failed query counts
// as 0.
qint64 DevStore::count(const QString& kind, const QString& owner) const {
    noteRead(kind);
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT count(*) FROM records WHERE kind = ? AND owner = ?"));
    q.addBindValue(kind);
    q.addBindValue(owner);
    return q.exec() && q.next() ? q.value(0).toLongLong() : 0;
}

// `column` becomes part of the SQL, so it must come from `fieldOf()` or be a fixed column name,
// not caller text.
QString DevStore::whereStatement(const QString& column) {
    return QStringLiteral("SELECT body FROM records WHERE kind = ? AND %1 = ? ORDER BY seq").arg(column);
}

// Three values give `IN (?,?,?)`. It selects `seq` and leaves the rows unordered because
// `whereIn()` sorts the rows of all its statements together.
QString DevStore::whereInStatement(const QString& column, qsizetype values) {
    return QStringLiteral("SELECT seq, body FROM records WHERE kind = ? AND %1 IN (%2)")
        .arg(column, QStringList(values, QStringLiteral("?")).join(u','));
}

// The value is bound as text and SQLite converts neither side here, so a field holding the number
// 5 does not match "5".
QList<QJsonObject> DevStore::where(const QString& kind, QLatin1StringView field, const QString& value) const {
    noteRead(kind);
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(whereStatement(fieldOf(field)));
    q.addBindValue(kind);
    q.addBindValue(value);
    return bodies(q);
}

// Two values stand for several, as the statement has the same shape for any longer list. Nothing
// is noted as read, since explaining a statement does not run it.
QStringList DevStore::wherePlan(QLatin1StringView field, bool severalValues) const {
    const qsizetype values = severalValues ? 2 : 1;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") +
              (severalValues ? whereInStatement(fieldOf(field), values) : whereStatement(fieldOf(field))));
    // One mark is for the kind and the rest for the values, hence `<=`: two values need three
    // binds.
    for (qsizetype i = 0; i <= values; ++i) {
        q.addBindValue(QString());
    }
    QStringList steps;
    if (q.exec()) {
        while (q.next()) {
            // Column 3 of EXPLAIN QUERY PLAN is the readable description of the step.
            steps.append(q.value(3).toString());
        }
    }
    return steps;
}

QList<QJsonObject> DevStore::where(const QString& kind, QLatin1StringView field,
                                   const QStringList& values) const {
    return whereIn(kind, fieldOf(field), values);
}

// The result follows `seq`, not the order of `ids`. Unknown ids are skipped and repeated ones give
// one record, so results cannot be paired with `ids` by position.
QList<QJsonObject> DevStore::getMany(const QString& kind, const QStringList& ids) const {
    return whereIn(kind, QStringLiteral("id"), ids);
}

// With no values, no statement runs and the list is empty, but the kind is still noted as read.
QList<QJsonObject> DevStore::whereIn(const QString& kind, const QString& column,
                                     const QStringList& values) const {
    noteRead(kind);
    // Within SQLite's limit on bound values; merged back into one order after.
    constexpr qsizetype chunk = 500;
    // A value repeated in two chunks would return its records twice. 1,200 distinct values run as
    // chunks of 500, 500 and 200.
    QStringList distinct = values;
    distinct.removeDuplicates();
    QList<std::pair<qint64, QJsonObject>> rows;
    for (qsizetype from = 0; from < distinct.size(); from += chunk) {
        const QStringList part = distinct.mid(from, chunk);
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        q.prepare(whereInStatement(column, part.size()));
        q.addBindValue(kind);
        for (const QString& value : part) {
            q.addBindValue(value);
        }
        if (q.exec()) {
            while (q.next()) {
                rows.append({q.value(0).toLongLong(), object(q.value(1).toString())});
            }
        }
    }
    // Each chunk covers the whole range of `seq`, so joining the chunks alone would not give
    // oldest first.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<QJsonObject> out;
    out.reserve(rows.size());
    for (auto& [seq, body] : rows) {
        out.append(std::move(body));
    }
    return out;
}

// The filters apply before OFFSET and LIMIT, so `offset` counts matching records only. Marks are
// bound by position: kind, owner, allowed values, limit, offset. A new condition needs its bind at
// the same place in that order.
QList<QJsonObject> DevStore::slice(const QString& kind, const QString& owner, const Slice& slice) const {
    noteRead(kind);
    QString sql = QStringLiteral("SELECT body FROM records WHERE kind = ? AND owner = ?");
    if (slice.liveOnly) {
        // Spelled like the condition of the `records_live` index, which SQLite can use only when
        // the query implies that condition.
        sql += QStringLiteral(" AND json_extract(body, '$.deletedAt') IS NULL");
    }
    if (!slice.allowed.isEmpty()) {
        QStringList marks(slice.allowed.size(), QStringLiteral("?"));
        sql += QStringLiteral(" AND %1 IN (%2)").arg(fieldOf(slice.field), marks.join(u','));
    }
    sql += slice.newestFirst ? QStringLiteral(" ORDER BY seq DESC") : QStringLiteral(" ORDER BY seq");
    sql += QStringLiteral(" LIMIT ? OFFSET ?");
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(sql);
    q.addBindValue(kind);
    q.addBindValue(owner);
    for (const QString& value : slice.allowed) {
        q.addBindValue(value);
    }
    // A limit of 20 can return 21 records; the extra one tells the caller that more follow and is
    // the caller's to drop.
    q.addBindValue(qint64(slice.limit) + 1);
    q.addBindValue(qint64(slice.offset));
    return bodies(q);
}

// From the moment the row is in `tally_fields`, the triggers count new writes for this pair; the
// rest of the method adds the records written earlier.
void DevStore::addTally(const QString& kind, QLatin1StringView field) {
    Q_ASSERT(!m_inTransaction);
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO tally_fields (kind, field) VALUES (?, ?)"));
    q.addBindValue(kind);
    q.addBindValue(QString(field));
    if (!q.exec()) {
        qWarning("devbackend: cannot declare a tally: %s", qUtf8Printable(q.lastError().text()));
        return;
    }
    // The pair was declared before, perhaps in an earlier run, and the triggers have kept its
    // counts since.
    if (q.numRowsAffected() == 0) {
        return;
    }
    // New here: count what the store holds already.
    q.prepare(QStringLiteral("DELETE FROM tallies WHERE kind = ? AND field = ?"));
    q.addBindValue(kind);
    q.addBindValue(QString(field));
    q.exec();
    // The conditions must match those of TALLY_ADD, or later updates would subtract records that
    // were not counted here. One owner's live records with values a, a and b give the rows (a, 2)
    // and (b, 1). `arg()` fills all three places of the field expression.
    q.prepare(
        QStringLiteral("INSERT INTO tallies (owner, kind, field, value, n) SELECT owner, kind, ?, %1, "
                       "count(*) FROM records WHERE kind = ? AND json_extract(body, '$.deletedAt') IS NULL "
                       "AND %1 IS NOT NULL GROUP BY owner, %1")
            .arg(fieldOf(field)));
    q.addBindValue(QString(field));
    q.addBindValue(kind);
    if (!q.exec()) {
        qWarning("devbackend: cannot count a tally: %s", qUtf8Printable(q.lastError().text()));
    }
}

// Reads no records, yet notes their kind, since a write to that kind is what changes the counts.
// `n > 0` hides values whose last record has gone. An undeclared field gives an empty list.
QList<std::pair<QString, qint64>> DevStore::tally(const QString& kind, const QString& owner,
                                                  QLatin1StringView field) const {
    noteRead(kind);
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral(
        "SELECT value, n FROM tallies WHERE owner = ? AND kind = ? AND field = ? AND n > 0 ORDER BY value"));
    q.addBindValue(owner);
    q.addBindValue(kind);
    q.addBindValue(QString(field));
    QList<std::pair<QString, qint64>> out;
    if (q.exec()) {
        while (q.next()) {
            out.append({q.value(0).toString(), q.value(1).toLongLong()});
        }
    }
    return out;
}

// The owner is replaced too, so a put can move a record to another owner, and its tallies follow.
// INSERT OR REPLACE would not do here: it gives the row a new `seq`, and by default SQLite does
// not fire delete triggers for the row it replaces, so old values would stay counted.
void DevStore::put(const QString& kind, const QString& id, const QString& owner, const QJsonObject& record) {
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // An update keeps the record's place in the order.
    q.prepare(
        QStringLiteral("INSERT INTO records (kind, id, owner, body) VALUES (?, ?, ?, ?) "
                       "ON CONFLICT(kind, id) DO UPDATE SET owner = excluded.owner, body = excluded.body"));
    q.addBindValue(kind);
    q.addBindValue(id);
    q.addBindValue(owner);
    q.addBindValue(text(record));
    // Noted before the outcome is known and kept after a rollback. That can cost a needless re-run
    // of a query but does not miss a change.
    m_writes.insert(kind);
    const bool written = q.exec();
    if (!written) {
        qWarning("devbackend: write failed: %s", qUtf8Printable(q.lastError().text()));
    }
    noteWrite(written);
}

// Deletes the row itself instead of marking it with `deletedAt`. A missing record gives false but
// is no failure, so it does not stop a surrounding commit.
bool DevStore::remove(const QString& kind, const QString& id) {
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("DELETE FROM records WHERE kind = ? AND id = ?"));
    q.addBindValue(kind);
    q.addBindValue(id);
    m_writes.insert(kind);
    const bool ran = q.exec();
    noteWrite(ran);
    return ran && q.numRowsAffected() > 0;
}

// The kinds are collected first because the rows that name them are gone after the delete. The
// delete trigger runs for each row and brings the owner's tallies down. Meta values have no owner
// and stay.
void DevStore::removeOwnedBy(const QString& owner) {
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT DISTINCT kind FROM records WHERE owner = ?"));
    q.addBindValue(owner);
    if (q.exec()) {
        while (q.next()) {
            m_writes.insert(q.value(0).toString());
        }
    }
    q.prepare(QStringLiteral("DELETE FROM records WHERE owner = ?"));
    q.addBindValue(owner);
    noteWrite(q.exec());
}

// nullopt means no such key or a failed query; a stored empty value comes back as an empty array.
std::optional<QByteArray> DevStore::meta(const QString& key) const {
    noteRead(QStringLiteral("meta"));
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT value FROM meta WHERE key = ?"));
    q.addBindValue(key);
    if (!q.exec() || !q.next()) {
        return std::nullopt;
    }
    return q.value(0).toByteArray();
}

// Replacing the whole row is fine here, as `meta` has no order to keep and no triggers.
void DevStore::setMeta(const QString& key, const QByteArray& value) {
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)"));
    m_writes.insert(QStringLiteral("meta"));
    q.addBindValue(key);
    q.addBindValue(value);
    noteWrite(q.exec());
}

// The flag stays set until the transaction ends, so a later successful write does not clear it.
// Outside a transaction each write stands alone and there is nothing to hold back.
void DevStore::noteWrite(bool succeeded) {
    if (!succeeded && m_inTransaction) {
        m_writeFailed = true;
    }
}

// The store must outlive this object, which keeps a reference to it. The store counts as in a
// transaction even if the begin failed, until the destructor resets it.
DevStore::Transaction::Transaction(DevStore& store) : m_store(store) {
    Q_ASSERT(!store.m_inTransaction);
    m_open = QSqlDatabase::database(store.m_connection, false).transaction();
    if (!m_open) {
        qWarning("devbackend: cannot begin a transaction");
    }
    store.m_inTransaction = true;
    store.m_writeFailed = !m_open;
}

// `m_open` is still true only if `commit()` was not called, for example on an early return. The
// flags are reset here and not in `commit()`, so the next transaction can start only after this
// object is gone.
DevStore::Transaction::~Transaction() {
    if (m_open) {
        QSqlDatabase::database(m_store.m_connection, false).rollback();
    }
    m_store.m_inTransaction = false;
    m_store.m_writeFailed = false;
}

// Works once: later calls return false. If the second of three puts failed, the flag is checked
// before SQLite is asked to commit, and the other two are rolled back as well.
bool DevStore::Transaction::commit() {
    if (!m_open) {
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(m_store.m_connection, false);
    if (m_store.m_writeFailed || !db.commit()) {
        if (!m_store.m_writeFailed) {
            // Taken before `rollback()`, which could replace the error with its own.
            qWarning("devbackend: commit failed: %s", qUtf8Printable(db.lastError().text()));
        }
        db.rollback();
        m_open = false;
        return false;
    }
    m_open = false;
    return true;
}

} // namespace vesk::devbackend
