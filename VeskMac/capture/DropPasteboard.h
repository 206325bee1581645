#pragma once
// A pasteboard as the capture code reads it: ordered items, each with ordered type
// identifiers, strings and bytes. Drops and pastes are copied into one synchronously (the
// system's data is only there inside the drop handler); a drag carries one MIME bundle on
// Linux, and a text/uri-list of N URIs becomes N items.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QClipboard;
class QMimeData;

namespace vesk {

struct PasteboardItem {
    QStringList types;
    QHash<QString, QString> strings;
    QHash<QString, QByteArray> data;

    std::optional<QString> string(const QString& type) const;
    std::optional<QByteArray> dataFor(const QString& type) const;
};

// Another application's promise to write files into a folder we choose. Nothing on Linux
// offers one in general use, so no system receiver exists; the road is kept for one.
class FilePromiseReceiver {
public:
    virtual ~FilePromiseReceiver();
    virtual QStringList fileNames() const = 0;
    // Type identifiers.
    virtual QStringList fileTypes() const = 0;
    // Writes the promised files into destination (which exists) and reports each one on the
    // main thread: its path, or an error. Reports after the first are ignored by the caller.
    using Reader = std::function<void(const QString& path, std::exception_ptr error)>;
    virtual void receivePromisedFiles(const QString& destination, Reader reader) = 0;
};

class DropPasteboard {
public:
    DropPasteboard() = default;
    explicit DropPasteboard(QList<PasteboardItem> items,
                            QList<std::shared_ptr<FilePromiseReceiver>> promiseReceivers = {})
        : m_items(std::move(items)), m_receivers(std::move(promiseReceivers)) {}

    // A copy of everything the MIME bundle holds that the capture code reads.
    static DropPasteboard fromMimeData(const QMimeData& mimeData);
    // The clipboard's current content; empty when it holds nothing.
    static DropPasteboard fromClipboard(const QClipboard& clipboard);

    const QList<PasteboardItem>& items() const { return m_items; }
    const QList<std::shared_ptr<FilePromiseReceiver>>& promiseReceivers() const { return m_receivers; }

    // Every type of every item, first seen first.
    QStringList typeIdentifiers() const;

private:
    QList<PasteboardItem> m_items;
    QList<std::shared_ptr<FilePromiseReceiver>> m_receivers;
};

// Text of a MIME payload that browsers write in UTF-16 (text/x-moz-url) or UTF-8: a byte-order
// mark or a NUL byte says UTF-16, anything else is read as UTF-8.
QString decodeMimeText(const QByteArray& bytes);

} // namespace vesk
