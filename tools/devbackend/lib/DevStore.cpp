#include "tools/devbackend/lib/DevStore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace vesk::devbackend {

namespace {

constexpr QFileDevice::Permissions userOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

QString text(const QJsonObject& record) {
    return QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
}

QJsonObject object(const QString& text) {
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

DevStore::DevStore(const QString& folder)
    : m_folder(folder), m_connection(QStringLiteral("devstore-") + QUuid::createUuid().toString()) {
    if (!QDir().mkpath(folder)) {
        m_error = QStringLiteral("cannot create %1").arg(folder);
        return;
    }
    QFile::setPermissions(folder, userOnlyFolder);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(QDir(folder).filePath(QStringLiteral("devbackend.sqlite")));
    if (!db.open()) {
        m_error = db.lastError().text();
        return;
    }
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
    const char* schema[] = {
        ("CREATE TABLE IF NOT EXISTS records (seq INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, "
         "id TEXT NOT NULL, owner TEXT NOT NULL, body TEXT NOT NULL, UNIQUE(kind, id))"),
        "CREATE INDEX IF NOT EXISTS records_owner ON records(kind, owner, seq)",
        "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value BLOB NOT NULL)",
    };
    for (const char* statement : schema) {
        if (!q.exec(QString::fromLatin1(statement))) {
            m_error = q.lastError().text();
            return;
        }
    }
    m_open = true;
}

DevStore::~DevStore() {
    { QSqlDatabase::database(m_connection, false).close(); }
    QSqlDatabase::removeDatabase(m_connection);
}

std::optional<QJsonObject> DevStore::get(const QString& kind, const QString& id) const {
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT body FROM records WHERE kind = ? AND id = ?"));
    q.addBindValue(kind);
    q.addBindValue(id);
    if (!q.exec() || !q.next()) {
        return std::nullopt;
    }
    return object(q.value(0).toString());
}

QList<QJsonObject> DevStore::all(const QString& kind, const QString& owner) const {
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT body FROM records WHERE kind = ? AND owner = ? ORDER BY seq"));
    q.addBindValue(kind);
    q.addBindValue(owner);
    QList<QJsonObject> out;
    if (q.exec()) {
        while (q.next()) {
            out.append(object(q.value(0).toString()));
        }
    }
    return out;
}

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
    const bool written = q.exec();
    if (!written) {
        qWarning("devbackend: write failed: %s", qUtf8Printable(q.lastError().text()));
    }
    noteWrite(written);
}

bool DevStore::remove(const QString& kind, const QString& id) {
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("DELETE FROM records WHERE kind = ? AND id = ?"));
    q.addBindValue(kind);
    q.addBindValue(id);
    const bool ran = q.exec();
    noteWrite(ran);
    return ran && q.numRowsAffected() > 0;
}

void DevStore::removeOwnedBy(const QString& owner) {
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("DELETE FROM records WHERE owner = ?"));
    q.addBindValue(owner);
    noteWrite(q.exec());
}

std::optional<QByteArray> DevStore::meta(const QString& key) const {
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT value FROM meta WHERE key = ?"));
    q.addBindValue(key);
    if (!q.exec() || !q.next()) {
        return std::nullopt;
    }
    return q.value(0).toByteArray();
}

void DevStore::setMeta(const QString& key, const QByteArray& value) {
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)"));
    q.addBindValue(key);
    q.addBindValue(value);
    noteWrite(q.exec());
}

void DevStore::noteWrite(bool succeeded) {
    if (!succeeded && m_inTransaction) {
        m_writeFailed = true;
    }
}

DevStore::Transaction::Transaction(DevStore& store) : m_store(store) {
    Q_ASSERT(!store.m_inTransaction);
    m_open = QSqlDatabase::database(store.m_connection, false).transaction();
    if (!m_open) {
        qWarning("devbackend: cannot begin a transaction");
    }
    store.m_inTransaction = true;
    store.m_writeFailed = !m_open;
}

DevStore::Transaction::~Transaction() {
    if (m_open) {
        QSqlDatabase::database(m_store.m_connection, false).rollback();
    }
    m_store.m_inTransaction = false;
    m_store.m_writeFailed = false;
}

bool DevStore::Transaction::commit() {
    if (!m_open) {
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(m_store.m_connection, false);
    if (m_store.m_writeFailed || !db.commit()) {
        if (!m_store.m_writeFailed) {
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
