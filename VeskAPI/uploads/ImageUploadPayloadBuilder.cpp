/*
 * Turns an image source into the JPEG bytes, file name and metadata text of an upload. The image
 * is opened once: its properties feed the metadata, then the same object yields the reduced
 * picture that is encoded as JPEG. The name is worked out separately from the caller's original
 * name, or generated when that gives nothing usable.
 */
#include "VeskAPI/uploads/ImageUploadPayloadBuilder.h"

#include "VeskAPI/errors/ProcessingError.h"
#include "platform/foundation/Text.h"

#include <QUuid>

namespace vesk::ImageUploadPayloadBuilder {
namespace {

QString upperUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

ImageUploadPayload build(const ImageAssetSource& source, const UTType& contentType,
                         const ImageMetadataExtractor::CallerFields& caller, const QString& fallbackBase,
                         int maxPixelSize) {
    auto image = source.makeImageSource();
    const auto properties = image ? image->properties() : std::nullopt;
    // Describes the source, not the JPEG made below: byte count and content type are those of the
    // original.
    const auto metadata =
        ImageMetadataExtractor::extract(properties, source.byteCount(), contentType, caller);
    auto metadataJson = ImageMetadataExtractor::encodePayload(metadata);

    if (!image)
        throw ProcessingError(ProcessingError::Case::invalidImageData);
    auto thumbnail = image->thumbnail(ImageDownscaler::clampedPixelSize(maxPixelSize));
    if (!thumbnail)
        throw ProcessingError(ProcessingError::Case::invalidImageData);
    auto jpeg = encodeImage(*thumbnail, UTType::jpeg(), 0.8);
    if (!jpeg)
        throw ProcessingError(ProcessingError::Case::imageEncodingFailed);
    // metadataJson may be none here; the image is still uploaded without it.
    return {std::move(*jpeg), UTType::jpeg(),
            makeUploadFilename(caller.filename, UTType::jpeg(), fallbackBase), std::move(metadataJson)};
}

ImageUploadPayload build(const QByteArray& data, const UTType& contentType,
                         const ImageMetadataExtractor::CallerFields& caller, const QString& fallbackBase) {
    return build(ImageAssetSource::data(data), contentType, caller, fallbackBase, 2048);
}

// Swaps a foreign extension for that of contentType. If that is "jpeg", "a/photo.png" becomes
// "photo.jpeg" and "photo.JPEG" stays as it is, since case is ignored.
QString makeUploadFilename(const std::optional<QString>& original, const UTType& contentType,
                           const QString& fallbackBase) {
    const QString name = original ? text::trimmed(*original) : QString();
    const QString extension = contentType.preferredFilenameExtension().value_or(QStringLiteral("jpg"));
    const QString generated = fallbackBase + QLatin1Char('-') + upperUuid() + QLatin1Char('.') + extension;
    if (name.isEmpty())
        return generated;
    const QString last = name.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden name, not an extension.
    const bool hasExtension = dot > 0 && dot < last.size() - 1;
    const QString base = hasExtension ? last.first(dot) : last;
    // Reached when the name ends in a slash, as in "album/", where nothing follows the last
    // separator.
    if (base.isEmpty())
        return generated;
    if (hasExtension && last.sliced(dot + 1).compare(extension, Qt::CaseInsensitive) == 0)
        return name;
    return base + QLatin1Char('.') + extension;
}

} // namespace vesk::ImageUploadPayloadBuilder
