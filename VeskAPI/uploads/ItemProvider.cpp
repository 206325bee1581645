/*
 * Bridges callback-based loading of shared content to coroutines, and serves clipboard or drop
 * data through the same interface. Each awaitable function starts one load, lets the callback
 * settle a OneShot, and awaits that, so a provider's error surfaces as an exception at the
 * co_await. MimeDataItemProvider answers from copies taken in its constructor and calls back
 * before its load functions return. File loads depend on timing: a path may be valid only during
 * the callback, so the persisted form copies the file there.
 */
#include "VeskAPI/uploads/ItemProvider.h"

#include "VeskAPI/errors/ProcessingError.h"
#include "VeskAPI/uploads/UTType.h"
#include "VeskAPI/uploads/UploadNotifications.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/async/OneShot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

namespace vesk {

ItemProvider::~ItemProvider() = default;

namespace ItemProviderLoading {

// The provider is taken by value so that the coroutine frame keeps it alive until the load has
// finished. The same holds for the functions below.
QCoro::Task<QVariant> loadObjectAsync(std::shared_ptr<const ItemProvider> provider, QMetaType type) {
    OneShot<QVariant> result;
    provider->loadObject(type, [result, type](std::optional<QVariant> object, std::exception_ptr error) {
        if (error)
            result.resumeThrowing(error);
        else if (object && object->metaType() == type)
            result.resume(*object);
        else
            result.resumeThrowing(NSItemProviderAsyncError());
    });
    co_return co_await result;
}

// Unlike the other awaitable forms, an absent item is a normal result here and is returned as
// nullopt.
QCoro::Task<std::optional<QVariant>> loadItemAsync(std::shared_ptr<const ItemProvider> provider,
                                                   QString typeIdentifier) {
    OneShot<std::optional<QVariant>> result;
    provider->loadItem(typeIdentifier, [result](std::optional<QVariant> item, std::exception_ptr error) {
        if (error)
            result.resumeThrowing(error);
        else
            result.resume(std::move(item));
    });
    co_return co_await result;
}

QCoro::Task<QByteArray> loadDataRepresentationAsync(std::shared_ptr<const ItemProvider> provider,
                                                    QString typeIdentifier) {
    OneShot<QByteArray> result;
    provider->loadDataRepresentation(
        typeIdentifier, [result](std::optional<QByteArray> data, std::exception_ptr error) {
            if (error)
                result.resumeThrowing(error);
            else if (data)
                result.resume(std::move(*data));
            else
                result.resumeThrowing(ProcessingError(ProcessingError::Case::missingImageData));
        });
    co_return co_await result;
}

QCoro::Task<PersistedFile> loadPersistedFileRepresentation(std::shared_ptr<const ItemProvider> provider,
                                                           QString typeIdentifier) {
    OneShot<PersistedFile> result;
    provider->loadFileRepresentation(typeIdentifier, [result](std::optional<QString> path,
                                                              std::exception_ptr error) {
        if (error) {
            result.resumeThrowing(error);
            return;
        }
        if (!path) {
            result.resumeThrowing(ProcessingError(ProcessingError::Case::missingImageData));
            return;
        }
        // The copy is made here: the provided file may be gone once this callback returns.
        try {
            // A path that ends in a slash has an empty last component. The copy is then named with
            // a UUID, and the returned filename stays empty so that the made-up name is not taken
            // for the original one.
            const QString component = QFileInfo(*path).fileName();
            const QString name = component.isEmpty() ? uuidText(QUuid::createUuid()) : component;
            const QString destination =
                QDir(QDir::tempPath())
                    .filePath(QStringLiteral("vesk-share-") + uuidText(QUuid::createUuid()) +
                              QLatin1Char('-') + name);
            // QFile::copy does not overwrite, so an existing file at the destination would make it
            // fail.
            files::remove(destination);
            if (!QFile::copy(*path, destination)) {
                // Looks at the source again after the failure to tell a file that has vanished
                // from any other copy error.
                throw FileError(QFileInfo::exists(*path) ? FileError::Kind::other : FileError::Kind::notFound,
                                QStringLiteral("copy"), *path,
                                QStringLiteral("The file could not be copied."));
            }
            // The copy takes over the permissions of the source, which may be read-only; this sets
            // it to reading and writing by the owner.
            QFile::setPermissions(destination, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            result.resume(
                PersistedFile{destination, component.isEmpty() ? std::nullopt : std::optional(component)});
        } catch (...) {
            // Hands the exception to the awaiting coroutine instead of letting it escape into the
            // provider that is running this callback.
            result.resumeThrowing(std::current_exception());
        }
    });
    co_return co_await result;
}

} // namespace ItemProviderLoading

MimeDataItemProvider::MimeDataItemProvider(const QMimeData& data) {
    for (const QString& format : data.formats())
        m_formats.insert(format, data.data(format));
    m_urls = data.urls();
    // Text and image are kept only when present, so an empty text can be told from none.
    if (data.hasText())
        m_text = data.text();
    if (data.hasImage())
        m_image = data.imageData();
}

// Yields the key under which m_formats may hold the bytes, or nullopt for a type without a MIME
// type. The URL and text identifiers are settled before the type table is asked.
std::optional<QString> MimeDataItemProvider::mimeType(const QString& typeIdentifier) const {
    if (typeIdentifier == u"public.url" || typeIdentifier == u"public.file-url")
        return QStringLiteral("text/uri-list");
    if (typeIdentifier == u"public.plain-text" || typeIdentifier == u"public.utf8-plain-text")
        return QStringLiteral("text/plain");
    return UTType(typeIdentifier).preferredMIMEType();
}

void MimeDataItemProvider::loadObject(QMetaType type, ObjectCallback completion) const {
    if (type == QMetaType::fromType<QUrl>() && !m_urls.isEmpty())
        completion(QVariant(m_urls.first()), nullptr);
    else if (type == QMetaType::fromType<QString>() && m_text)
        completion(QVariant(*m_text), nullptr);
    else if (type == QMetaType::fromType<QImage>() && m_image.isValid())
        completion(m_image, nullptr);
    else
        completion(std::nullopt, nullptr);
}

void MimeDataItemProvider::loadItem(const QString& typeIdentifier, ItemCallback completion) const {
    const auto mime = mimeType(typeIdentifier);
    // A URL request gets the first URL as a QUrl, not the raw list. With no parsed URLs it falls
    // through to the stored bytes, if that format is there.
    if (mime == u"text/uri-list" && !m_urls.isEmpty())
        completion(QVariant(m_urls.first()), nullptr);
    else if (mime && m_formats.contains(*mime))
        completion(QVariant(m_formats.value(*mime)), nullptr);
    else
        completion(std::nullopt, nullptr);
}

void MimeDataItemProvider::loadDataRepresentation(const QString& typeIdentifier,
                                                  DataCallback completion) const {
    const auto mime = mimeType(typeIdentifier);
    if (mime && m_formats.contains(*mime))
        completion(m_formats.value(*mime), nullptr);
    else
        completion(std::nullopt, nullptr);
}

// Tries the dropped local files first and falls back to the stored bytes. The first URL with a
// fitting suffix wins; remote URLs are passed over.
void MimeDataItemProvider::loadFileRepresentation(const QString& typeIdentifier,
                                                  FileCallback completion) const {
    // A dropped local file of that type is handed over as it is.
    const UTType type(typeIdentifier);
    for (const QUrl& url : m_urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        const QString suffix = QFileInfo(path).suffix().toLower();
        const auto extension = type.preferredFilenameExtension();
        // Both JPEG spellings are accepted: "IMG.JPG" gives the suffix "jpg" and matches even if
        // the preferred extension is "jpeg". A type without a preferred extension matches no file
        // and goes on to the bytes.
        if (extension && (suffix == *extension || (type == UTType::jpeg() && suffix == u"jpg"))) {
            completion(path, nullptr);
            return;
        }
    }
    // Bytes only: they live in a file for the length of the callback.
    const auto mime = mimeType(typeIdentifier);
    if (!mime || !m_formats.contains(*mime)) {
        completion(std::nullopt, nullptr);
        return;
    }
    // The folder and its file are deleted when this object goes out of scope, so the path must be
    // used before completion returns.
    QTemporaryDir dir;
    try {
        // For a type whose extension is "png" the file is "item.png", which is also the filename a
        // persisted copy then reports; without an extension it is "item.data".
        const QString path = dir.filePath(QStringLiteral("item.") +
                                          type.preferredFilenameExtension().value_or(QStringLiteral("data")));
        files::writeAtomically(path, m_formats.value(*mime));
        completion(path, nullptr);
    } catch (...) {
        completion(std::nullopt, std::current_exception());
    }
}

} // namespace vesk
