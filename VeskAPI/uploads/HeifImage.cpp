#include "VeskAPI/uploads/HeifImage.h"

#include <QFile>
#include <QImageReader>

#include <libheif/heif.h>

#include <memory>
#include <mutex>

namespace vesk::heif {
namespace {

void initialise() {
    // Loads libheif's codec plugins once; never undone, since other threads may decode at any time.
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleRelease {
    void operator()(const heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageRelease {
    void operator()(const heif_image* i) const { heif_image_release(i); }
};

struct Primary {
    std::unique_ptr<heif_context, ContextFree> context;
    std::unique_ptr<const heif_image_handle, HandleRelease> handle;
};

// The bytes must outlive the result: the context reads them in place.
std::optional<Primary> openPrimary(bool isFile, const QByteArray& bytes, const QString& path) {
    initialise();
    Primary primary;
    primary.context.reset(heif_context_alloc());
    if (!primary.context)
        return std::nullopt;
    const heif_error read =
        isFile
            ? heif_context_read_from_file(primary.context.get(), QFile::encodeName(path).constData(), nullptr)
            : heif_context_read_from_memory_without_copy(primary.context.get(), bytes.constData(),
                                                         static_cast<size_t>(bytes.size()), nullptr);
    if (read.code != heif_error_Ok)
        return std::nullopt;
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(primary.context.get(), &handle).code != heif_error_Ok ||
        !handle)
        return std::nullopt;
    primary.handle.reset(handle);
    return primary;
}

// An EXIF item starts with the big-endian offset from its fifth byte to the TIFF header
// (phones put "Exif\0\0" in between).
std::optional<QByteArray> exifBlock(const heif_image_handle* handle) {
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1)
        return std::nullopt;
    const size_t size = heif_image_handle_get_metadata_size(handle, id);
    if (size < 4 || size > (64u << 20))
        return std::nullopt;
    QByteArray block(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok)
        return std::nullopt;
    const auto* b = reinterpret_cast<const uchar*>(block.constData());
    const quint64 offset =
        (quint64(b[0]) << 24) | (quint64(b[1]) << 16) | (quint64(b[2]) << 8) | quint64(b[3]);
    if (offset >= size - 4)
        return std::nullopt;
    return block.sliced(static_cast<qsizetype>(4 + offset));
}

} // namespace

bool recognises(const QByteArray& head) {
    if (head.size() < 12)
        return false;
    return heif_check_filetype(reinterpret_cast<const uint8_t*>(head.constData()),
                               static_cast<int>(head.size())) == heif_filetype_yes_supported;
}

QByteArray fileHead(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64);
}

std::optional<HeifInfo> readInfo(bool isFile, const QByteArray& bytes, const QString& path) {
    auto primary = openPrimary(isFile, bytes, path);
    if (!primary)
        return std::nullopt;
    const heif_image_handle* handle = primary->handle.get();
    HeifInfo info;
    int width = heif_image_handle_get_ispe_width(handle);
    int height = heif_image_handle_get_ispe_height(handle);
    if (width <= 0 || height <= 0) {
        width = heif_image_handle_get_width(handle);
        height = heif_image_handle_get_height(handle);
    }
    if (width <= 0 || height <= 0)
        return std::nullopt;
    info.storedSize = QSize(width, height);
    info.hasAlpha = heif_image_handle_has_alpha_channel(handle) != 0;
    if (const int bits = heif_image_handle_get_luma_bits_per_pixel(handle); bits > 0)
        info.bitsPerComponent = bits;
    info.exif = exifBlock(handle);
    return info;
}

std::optional<QImage> decode(bool isFile, const QByteArray& bytes, const QString& path) {
    auto primary = openPrimary(isFile, bytes, path);
    if (!primary)
        return std::nullopt;
    const heif_image_handle* handle = primary->handle.get();
    const qint64 width = heif_image_handle_get_width(handle);
    const qint64 height = heif_image_handle_get_height(handle);
    if (width <= 0 || height <= 0)
        return std::nullopt;
    // The same ceiling QImageReader keeps for the other formats.
    if (const int limitMb = QImageReader::allocationLimit();
        limitMb > 0 && width * height * 4 > qint64(limitMb) << 20)
        return std::nullopt;
    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    heif_image* decoded = nullptr;
    if (heif_decode_image(handle, &decoded, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr)
                .code != heif_error_Ok ||
        !decoded)
        return std::nullopt;
    const std::unique_ptr<const heif_image, ImageRelease> image(decoded);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || w <= 0 || h <= 0 || stride <= 0)
        return std::nullopt;
    // A deep copy: the plane goes with the decoded image.
    QImage out = QImage(plane, w, h, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888).copy();
    if (out.isNull())
        return std::nullopt;
    return out;
}

} // namespace vesk::heif
