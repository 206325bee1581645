#pragma once
// The one object of the library page's web channel, seen only by the relay in the main
// frame's isolated world: announcements of a new document, messages in, answers out.

#include <QObject>
#include <QString>

namespace vesk {

class LibraryPageContent;

class LibraryBridgeChannel final : public QObject {
    Q_OBJECT
public:
    explicit LibraryBridgeChannel(LibraryPageContent* content);

    const QString& currentNonce() const { return m_nonce; }

    // The relay of a new document announces itself; answers for the one before are dropped.
    Q_INVOKABLE void hello(const QString& nonce) { m_nonce = nonce; }
    Q_INVOKABLE void post(const QString& nonce, const QString& origin, int id, const QString& name,
                          const QString& body);

Q_SIGNALS:
    void reply(const QString& nonce, int id, const QString& reply);

private:
    LibraryPageContent* m_content;
    QString m_nonce;
};

} // namespace vesk
