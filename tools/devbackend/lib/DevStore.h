#pragma once
// The backend's records in one SQLite file: each record is a JSON object filed under a kind,
// an id and its owner's user id. Writes go to the file as they are committed, so a restart
// finds them; a Transaction makes several writes one commit.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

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

    QString m_folder;
    QString m_connection;
    bool m_open = false;
    QString m_error;
    bool m_inTransaction = false;
    bool m_writeFailed = false;
};

} // namespace vesk::devbackend
