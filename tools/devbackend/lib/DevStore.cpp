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
    if (!q.exec()) {
        qWarning("devbackend: write failed: %s", qUtf8Printable(q.lastError().text()));
    }
}

bool DevStore::remove(const QString& kind, const QString& id) {
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("DELETE FROM records WHERE kind = ? AND id = ?"));
    q.addBindValue(kind);
    q.addBindValue(id);
    return q.exec() && q.numRowsAffected() > 0;
}

void DevStore::removeOwnedBy(const QString& owner) {
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("DELETE FROM records WHERE owner = ?"));
    q.addBindValue(owner);
    q.exec();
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
    q.exec();
}

} // namespace vesk::devbackend
