#pragma once
// Turns a dropped image into the bytes the backend takes: an upright JPEG of bounded size
// with the image's metadata as JSON.

#include "VeskAPI/uploads/ImageAssetSource.h"
#include "VeskAPI/uploads/UTType.h"
#include "VeskMac/capture/DropItem.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

namespace vesk {

struct PreparedImage {
    QByteArray data;
    UTType contentType;
    std::optional<QString> metadataJSON;

    friend bool operator==(const PreparedImage&, const PreparedImage&) = default;
};

class ImagePreparer {
public:
    explicit ImagePreparer(int maximumPixelSize = 2048) : m_maximumPixelSize(maximumPixelSize) {}

    int maximumPixelSize() const { return m_maximumPixelSize; }
    // Throws what the payload builder throws (the image cannot be read or encoded).
    PreparedImage prepare(const DroppedImage& image) const;
    // An image file whose contents were already read: prepared from those bytes, typed by the
    // file's name as prepare() types it, so both give the same result for the same file.
    PreparedImage prepare(const DroppedImage& image, QByteArray contents) const;
    // Bytes keep their type; a file is typed by its extension, a generic image without one.
    static std::pair<ImageAssetSource, UTType> assetSource(const DropImageSource& source);

private:
    PreparedImage prepare(const ImageAssetSource& asset, const UTType& contentType,
                          const DroppedImage& image) const;

    int m_maximumPixelSize;
};

} // namespace vesk
