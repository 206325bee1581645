#pragma once
// The few uniform type identifiers uploads deal with: identifier, preferred MIME type,
// preferred file-name extension and conformance. A type built from an identifier the table
// does not know has no MIME type, no extension and conforms only to itself.

#include <QString>

#include <optional>

namespace vesk {

class UTType {
public:
    explicit UTType(QString identifier) : m_identifier(std::move(identifier)) {}

    static UTType jpeg() { return UTType(QStringLiteral("public.jpeg")); }
    static UTType png() { return UTType(QStringLiteral("public.png")); }
    static UTType heic() { return UTType(QStringLiteral("public.heic")); }
    static UTType tiff() { return UTType(QStringLiteral("public.tiff")); }
    static UTType gif() { return UTType(QStringLiteral("com.compuserve.gif")); }
    static UTType webp() { return UTType(QStringLiteral("org.webmproject.webp")); }
    static UTType image() { return UTType(QStringLiteral("public.image")); }
    static UTType pdf() { return UTType(QStringLiteral("com.adobe.pdf")); }
    static UTType data() { return UTType(QStringLiteral("public.data")); }

    // A type the table knows; none otherwise ("public.screenshot" is not known here).
    static std::optional<UTType> known(const QString& identifier);

    const QString& identifier() const { return m_identifier; }
    std::optional<QString> preferredMIMEType() const;
    std::optional<QString> preferredFilenameExtension() const;
    // Itself, and the types it is declared to conform to (every image to public.image,
    // everything to public.data).
    bool conforms(const UTType& other) const;

    friend bool operator==(const UTType& a, const UTType& b) { return a.m_identifier == b.m_identifier; }

private:
    QString m_identifier;
};

} // namespace vesk
