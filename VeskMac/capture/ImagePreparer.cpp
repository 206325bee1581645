#include "VeskMac/capture/ImagePreparer.h"

#include "VeskAPI/models/RemmetSourceType.h"
#include "VeskAPI/uploads/ImageUploadPayloadBuilder.h"
#include "VeskMac/capture/ContentTypes.h"

#include <QFileInfo>

namespace vesk {

std::pair<ImageAssetSource, UTType> ImagePreparer::assetSource(const DropImageSource& source) {
    if (!source.isFile())
        return {ImageAssetSource::data(source.bytes()), *source.type()};
    const std::optional<QString> type =
        contentTypes::typeForFilename(QFileInfo(source.filePath()).fileName());
    return {ImageAssetSource::file(source.filePath()), type ? UTType(*type) : UTType::image()};
}

PreparedImage ImagePreparer::prepare(const DroppedImage& image) const {
    const auto [asset, contentType] = assetSource(image.source);
    return prepare(asset, contentType, image);
}

PreparedImage ImagePreparer::prepare(const DroppedImage& image, QByteArray contents) const {
    const UTType contentType = assetSource(image.source).second;
    return prepare(ImageAssetSource::data(std::move(contents)), contentType, image);
}

PreparedImage ImagePreparer::prepare(const ImageAssetSource& asset, const UTType& contentType,
                                     const DroppedImage& image) const {
    ImageMetadataExtractor::CallerFields caller;
    caller.filename = image.filename;
    if (image.webAddress)
        caller.sourceUrl = image.webAddress->toString();
    caller.sourceType = RemmetSourceType::shareSheetImage;
    ImageUploadPayload payload = ImageUploadPayloadBuilder::build(
        asset, contentType, caller, QStringLiteral("vesk-mac-drop"), m_maximumPixelSize);
    return PreparedImage{std::move(payload.data), std::move(payload.contentType),
                         std::move(payload.metadataJson)};
}

} // namespace vesk
