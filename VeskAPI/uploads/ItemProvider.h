#pragma once
// Shared content as it reaches an application: a provider that loads an object, an item, the
// bytes or a file for a type identifier and reports through a callback (on any thread), and
// the awaitable forms of those four loads. A provided file is valid only inside its callback,
// so its awaitable form first copies it into the temporary folder.

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QMetaType>
#include <QMimeData>
#include <QString>
#include <QVariant>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class ItemProvider {
public:
    virtual ~ItemProvider();

    using ObjectCallback = std::function<void(std::optional<QVariant> object, std::exception_ptr error)>;
    using ItemCallback = std::function<void(std::optional<QVariant> item, std::exception_ptr error)>;
    using DataCallback = std::function<void(std::optional<QByteArray> data, std::exception_ptr error)>;
    // path names a file that may be gone once the callback returns.
    using FileCallback = std::function<void(std::optional<QString> path, std::exception_ptr error)>;

    virtual void loadObject(QMetaType type, ObjectCallback completion) const = 0;
    virtual void loadItem(const QString& typeIdentifier, ItemCallback completion) const = 0;
    virtual void loadDataRepresentation(const QString& typeIdentifier, DataCallback completion) const = 0;
    virtual void loadFileRepresentation(const QString& typeIdentifier, FileCallback completion) const = 0;
};

// The provider delivered no object of the class asked for.
class NSItemProviderAsyncError final : public Error {
public:
    enum class Case { invalidObjectType };
    Case kind() const { return Case::invalidObjectType; }
    QString typeName() const override { return QStringLiteral("NSItemProviderAsyncError"); }
    QString description() const override { return QStringLiteral("invalidObjectType"); }
    friend bool operator==(const NSItemProviderAsyncError&, const NSItemProviderAsyncError&) { return true; }
};

struct PersistedFile {
    QString url;
    std::optional<QString> filename;
};

namespace ItemProviderLoading {
// The object when it is of that type; NSItemProviderAsyncError otherwise; the provider's error unchanged.
QCoro::Task<QVariant> loadObjectAsync(std::shared_ptr<const ItemProvider> provider, QMetaType type);
QCoro::Task<std::optional<QVariant>> loadItemAsync(std::shared_ptr<const ItemProvider> provider,
                                                   QString typeIdentifier);
// ProcessingError missingImageData when neither bytes nor an error arrive.
QCoro::Task<QByteArray> loadDataRepresentationAsync(std::shared_ptr<const ItemProvider> provider,
                                                    QString typeIdentifier);
// A private copy "vesk-share-<UUID>-<name>" in the temporary folder, which the caller owns.
QCoro::Task<PersistedFile> loadPersistedFileRepresentation(std::shared_ptr<const ItemProvider> provider,
                                                           QString typeIdentifier);
} // namespace ItemProviderLoading

// A provider over clipboard or drop contents. Type identifiers map to MIME types through the
// uniform type table ("public.url" and "public.file-url" to the URL list, "public.plain-text"
// to text/plain); objects are QUrl (the first URL), QString (the text) or QImage.
class MimeDataItemProvider final : public ItemProvider {
public:
    // Copies what the data holds now.
    explicit MimeDataItemProvider(const QMimeData& data);

    void loadObject(QMetaType type, ObjectCallback completion) const override;
    void loadItem(const QString& typeIdentifier, ItemCallback completion) const override;
    void loadDataRepresentation(const QString& typeIdentifier, DataCallback completion) const override;
    void loadFileRepresentation(const QString& typeIdentifier, FileCallback completion) const override;

private:
    std::optional<QString> mimeType(const QString& typeIdentifier) const;

    QHash<QString, QByteArray> m_formats;
    QList<QUrl> m_urls;
    std::optional<QString> m_text;
    QVariant m_image;
};

} // namespace vesk
