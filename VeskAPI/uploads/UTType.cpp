/*
 * Answers questions about a type identifier by looking it up in a small constant table. The MIME
 * type, the extension and conformance all go through the same linear search, which compares
 * identifiers exactly, including case. An identifier that is not found yields empty answers rather
 * than an error.
 */
#include "VeskAPI/uploads/UTType.h"

#include <array>

namespace vesk {
namespace {

struct Entry {
    QStringView identifier;
    QStringView mime;
    QStringView extension;
    bool isImage;
};

// An empty MIME type or extension means there is none, and nonEmpty turns it into nullopt;
// public.image is such an abstract entry.
constexpr std::array<Entry, 9> table{{
    {u"public.jpeg", u"image/jpeg", u"jpeg", true},
    {u"public.png", u"image/png", u"png", true},
    {u"public.heic", u"image/heic", u"heic", true},
    {u"public.tiff", u"image/tiff", u"tiff", true},
    {u"com.compuserve.gif", u"image/gif", u"gif", true},
    {u"org.webmproject.webp", u"image/webp", u"webp", true},
    {u"public.image", u"", u"", true},
    {u"com.adobe.pdf", u"application/pdf", u"pdf", false},
    {u"public.data", u"", u"", false},
}};

const Entry* find(const QString& identifier) {
    for (const Entry& entry : table) {
        if (entry.identifier == identifier)
            return &entry;
    }
    return nullptr;
}

std::optional<QString> nonEmpty(QStringView text) {
    if (text.isEmpty())
        return std::nullopt;
    return text.toString();
}

} // namespace

std::optional<UTType> UTType::known(const QString& identifier) {
    if (!find(identifier))
        return std::nullopt;
    return UTType(identifier);
}

std::optional<QString> UTType::preferredMIMEType() const {
    const Entry* entry = find(m_identifier);
    return entry ? nonEmpty(entry->mime) : std::nullopt;
}

std::optional<QString> UTType::preferredFilenameExtension() const {
    const Entry* entry = find(m_identifier);
    return entry ? nonEmpty(entry->extension) : std::nullopt;
}

// Equality is tested before the lookup so that an identifier outside the table still conforms to
// itself. Such a type does not conform even to public.data.
bool UTType::conforms(const UTType& other) const {
    if (*this == other)
        return true;
    const Entry* entry = find(m_identifier);
    if (!entry)
        return false;
    if (other.m_identifier == u"public.data")
        return true;
    return entry->isImage && other.m_identifier == u"public.image";
}

} // namespace vesk
