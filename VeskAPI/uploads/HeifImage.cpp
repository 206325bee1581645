#include "VeskAPI/uploads/HeifImage.h"

#include "VeskConstants/RemmetLog.h"

#include <QFile>
#include <QImageReader>

#include <libheif/heif.h>

#include <dlfcn.h>

#include <memory>

namespace vesk::heif {
namespace {

// libheif and its codecs (an HEVC encoder among them) are loaded when the first HEIF question
// is asked, not with the program: at start they would cost their pages for what most sessions
// never open.
struct Library {
#define VESK_HEIF_FUNCTION(name) decltype(&::name) name = nullptr;
#define VESK_HEIF_FUNCTIONS(F)                                                                               \
    F(heif_init)                                                                                             \
    F(heif_check_filetype)                                                                                   \
    F(heif_context_alloc)                                                                                    \
    F(heif_context_free)                                                                                     \
    F(heif_context_read_from_file)                                                                           \
    F(heif_context_read_from_memory_without_copy)                                                            \
    F(heif_context_get_primary_image_handle)                                                                 \
    F(heif_image_handle_release)                                                                             \
    F(heif_image_handle_get_list_of_metadata_block_IDs)                                                      \
    F(heif_image_handle_get_metadata_size)                                                                   \
    F(heif_image_handle_get_metadata)                                                                        \
    F(heif_image_handle_get_ispe_width)                                                                      \
    F(heif_image_handle_get_ispe_height)                                                                     \
    F(heif_image_handle_get_width)                                                                           \
    F(heif_image_handle_get_height)                                                                          \
    F(heif_image_handle_has_alpha_channel)                                                                   \
    F(heif_image_handle_get_luma_bits_per_pixel)                                                             \
    F(heif_decode_image)                                                                                     \
    F(heif_image_release)                                                                                    \
    F(heif_image_get_plane_readonly)                                                                         \
    F(heif_image_get_width)                                                                                  \
    F(heif_image_get_height)
    VESK_HEIF_FUNCTIONS(VESK_HEIF_FUNCTION)
#undef VESK_HEIF_FUNCTION
};

// The library with every function found, or none when it or one of them is missing; then no
// file is taken for HEIF. Loaded once and never unloaded, since other threads may decode at
// any time.
const Library* library() {
    static const std::unique_ptr<Library> loaded = []() -> std::unique_ptr<Library> {
        void* handle = ::dlopen("libheif.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            RemmetLog::error(QStringLiteral("HEIF images cannot be read: libheif did not load."),
                             RemmetLogCategory::BackgroundUpload);
            return nullptr;
        }
        auto functions = std::make_unique<Library>();
        bool complete = true;
#define VESK_HEIF_RESOLVE(name)                                                                              \
    functions->name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));                           \
    complete = complete && functions->name;
        VESK_HEIF_FUNCTIONS(VESK_HEIF_RESOLVE)
#undef VESK_HEIF_RESOLVE
        if (!complete) {
            RemmetLog::error(QStringLiteral("HEIF images cannot be read: libheif lacks a function."),
                             RemmetLogCategory::BackgroundUpload);
            return nullptr;
        }
        // Loads libheif's codec plugins.
        functions->heif_init(nullptr);
        return functions;
    }();
    return loaded.get();
}
#undef VESK_HEIF_FUNCTIONS

struct ContextFree {
    void operator()(heif_context* c) const { library()->heif_context_free(c); }
};
struct HandleRelease {
    void operator()(const heif_image_handle* h) const { library()->heif_image_handle_release(h); }
};
struct ImageRelease {
    void operator()(const heif_image* i) const { library()->heif_image_release(i); }
};

struct Primary {
    std::unique_ptr<heif_context, ContextFree> context;
    std::unique_ptr<const heif_image_handle, HandleRelease> handle;
};

// The bytes must outlive the result: the context reads them in place.
std::optional<Primary> openPrimary(bool isFile, const QByteArray& bytes, const QString& path) {
    const Library* heif = library();
    if (!heif)
        return std::nullopt;
    Primary primary;
    primary.context.reset(heif->heif_context_alloc());
    if (!primary.context)
        return std::nullopt;
    const heif_error read =
        isFile ? heif->heif_context_read_from_file(primary.context.get(), QFile::encodeName(path).constData(),
                                                   nullptr)
               : heif->heif_context_read_from_memory_without_copy(primary.context.get(), bytes.constData(),
                                                                  static_cast<size_t>(bytes.size()), nullptr);
    if (read.code != heif_error_Ok)
        return std::nullopt;
    heif_image_handle* handle = nullptr;
    if (heif->heif_context_get_primary_image_handle(primary.context.get(), &handle).code != heif_error_Ok ||
        !handle)
        return std::nullopt;
    primary.handle.reset(handle);
    return primary;
}

// An EXIF item starts with the big-endian offset from its fifth byte to the TIFF header
// (phones put "Exif\0\0" in between).
std::optional<QByteArray> exifBlock(const heif_image_handle* handle) {
    const Library* heif = library();
    heif_item_id id = 0;
    if (heif->heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1)
        return std::nullopt;
    const size_t size = heif->heif_image_handle_get_metadata_size(handle, id);
    if (size < 4 || size > (64u << 20))
        return std::nullopt;
    QByteArray block(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (heif->heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok)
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
    const Library* heif = library();
    if (!heif)
        return false;
    return heif->heif_check_filetype(reinterpret_cast<const uint8_t*>(head.constData()),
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
    const Library* heif = library();
    const heif_image_handle* handle = primary->handle.get();
    HeifInfo info;
    int width = heif->heif_image_handle_get_ispe_width(handle);
    int height = heif->heif_image_handle_get_ispe_height(handle);
    if (width <= 0 || height <= 0) {
        width = heif->heif_image_handle_get_width(handle);
        height = heif->heif_image_handle_get_height(handle);
    }
    if (width <= 0 || height <= 0)
        return std::nullopt;
    info.storedSize = QSize(width, height);
    info.hasAlpha = heif->heif_image_handle_has_alpha_channel(handle) != 0;
    if (const int bits = heif->heif_image_handle_get_luma_bits_per_pixel(handle); bits > 0)
        info.bitsPerComponent = bits;
    info.exif = exifBlock(handle);
    return info;
}

std::optional<QImage> decode(bool isFile, const QByteArray& bytes, const QString& path) {
    auto primary = openPrimary(isFile, bytes, path);
    if (!primary)
        return std::nullopt;
    const Library* heif = library();
    const heif_image_handle* handle = primary->handle.get();
    const qint64 width = heif->heif_image_handle_get_width(handle);
    const qint64 height = heif->heif_image_handle_get_height(handle);
    if (width <= 0 || height <= 0)
        return std::nullopt;
    // The same ceiling QImageReader keeps for the other formats.
    if (const int limitMb = QImageReader::allocationLimit();
        limitMb > 0 && width * height * 4 > qint64(limitMb) << 20)
        return std::nullopt;
    const bool alpha = heif->heif_image_handle_has_alpha_channel(handle) != 0;
    heif_image* decoded = nullptr;
    if (heif->heif_decode_image(handle, &decoded, heif_colorspace_RGB,
                                alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr)
                .code != heif_error_Ok ||
        !decoded)
        return std::nullopt;
    const std::unique_ptr<const heif_image, ImageRelease> image(decoded);
    int stride = 0;
    const uint8_t* plane =
        heif->heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int w = heif->heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif->heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || w <= 0 || h <= 0 || stride <= 0)
        return std::nullopt;
    // A deep copy: the plane goes with the decoded image.
    QImage out = QImage(plane, w, h, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888).copy();
    if (out.isNull())
        return std::nullopt;
    return out;
}

} // namespace vesk::heif
