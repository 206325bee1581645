#pragma once
// The backend's records in one SQLite file: each record is a JSON object filed under a kind,
// an id and its owner's user id. Writes go straight to the file, so a restart finds them.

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

private:
    QString m_folder;
    QString m_connection;
    bool m_open = false;
    QString m_error;
};

} // namespace vesk::devbackend
