#pragma once
// The vocabulary of one drop: where it arrived, and what each of its items turned out to be.

#include "VeskAPI/uploads/UTType.h"
#include "platform/foundation/RawValue.h"
#include "platform/foundation/Url.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace vesk {

class DropPasteboard;

// Raw values are wire values (analytics "surface", the saved item's capture surface).
enum class DropSurface { shelf, window, dock, menuBar };
QString rawValue(DropSurface surface);
template <> std::optional<DropSurface> fromRawValue<DropSurface>(const QString& raw);
QList<DropSurface> allDropSurfaces();

// The receiver of drops. handleDrop returns at once; the work runs in a task of its own.
class DropHandling {
public:
    virtual ~DropHandling();
    virtual void handleDrop(const DropPasteboard& pasteboard, DropSurface surface,
                            const std::optional<QString>& listID) = 0;
};

struct DroppedLink {
    Url url;
    std::optional<QString> title;
    // The text that carried the link, when it is more than the link itself.
    std::optional<QString> sharedText;

    friend bool operator==(const DroppedLink&, const DroppedLink&) = default;
};

// Where the bytes of a dropped image are: a file on disk (a local path), or bytes held by the
// process with their content type. (Named apart from the uploads' own ImageSource.)
class DropImageSource {
public:
    static DropImageSource file(QString path) { return DropImageSource(std::move(path), {}, std::nullopt); }
    static DropImageSource data(QByteArray bytes, UTType type) {
        return DropImageSource({}, std::move(bytes), std::move(type));
    }
    bool isFile() const { return !m_type.has_value(); }
    const QString& filePath() const { return m_path; }
    const QByteArray& bytes() const { return m_bytes; }
    // data only.
    const std::optional<UTType>& type() const { return m_type; }

    friend bool operator==(const DropImageSource&, const DropImageSource&) = default;

private:
    DropImageSource(QString path, QByteArray bytes, std::optional<UTType> type)
        : m_path(std::move(path)), m_bytes(std::move(bytes)), m_type(std::move(type)) {}
    QString m_path;
    QByteArray m_bytes;
    std::optional<UTType> m_type;
};

struct DroppedImage {
    DropImageSource source;
    std::optional<QString> filename;
    // The web link that came with the image on the pasteboard (its own address, say).
    std::optional<Url> webAddress;

    friend bool operator==(const DroppedImage&, const DroppedImage&) = default;
};

enum class DropItemKind { link, image, pdf, text, unsupported };
QString rawValue(DropItemKind kind);
template <> std::optional<DropItemKind> fromRawValue<DropItemKind>(const QString& raw);

// One resolved item of a drop.
class DropItem {
public:
    // uncopied: a dropped file that was read, but whose copy in the cache could not be written
    // (the disk full, the cache folder not writable): the fault is ours, not the file's.
    enum class Case { link, image, pdf, text, unsupported, unreadable, uncopied };

    static DropItem link(DroppedLink link) { return DropItem(Case::link, std::move(link)); }
    static DropItem image(DroppedImage image) { return DropItem(Case::image, std::move(image)); }
    static DropItem pdf(QString path) { return DropItem(Case::pdf, Pdf{std::move(path)}); }
    static DropItem text(QString text) { return DropItem(Case::text, Text{std::move(text)}); }
    static DropItem unsupported(std::optional<QString> typeIdentifier, std::optional<QString> name) {
        return DropItem(Case::unsupported, Unsupported{std::move(typeIdentifier), std::move(name)});
    }
    static DropItem unreadable(std::optional<QString> name) {
        return DropItem(Case::unreadable, Unreadable{std::move(name)});
    }
    // systemError: the errno the cache's write failed with.
    static DropItem uncopied(std::optional<QString> name, int systemError) {
        return DropItem(Case::uncopied, Uncopied{std::move(name), systemError});
    }

    Case kind() const { return m_case; }
    // An unreadable item reports as unsupported: it has no kind of its own.
    DropItemKind itemKind() const;

    const DroppedLink& linkValue() const { return std::get<DroppedLink>(m_payload); }
    const DroppedImage& imageValue() const { return std::get<DroppedImage>(m_payload); }
    const QString& pdfPath() const { return std::get<Pdf>(m_payload).path; }
    const QString& textValue() const { return std::get<Text>(m_payload).text; }
    // unsupported only.
    const std::optional<QString>& typeIdentifier() const;
    // unsupported, unreadable and uncopied.
    const std::optional<QString>& name() const;
    // uncopied only.
    int systemError() const { return std::get<Uncopied>(m_payload).systemError; }

    // For test failure messages: `link(https://x, title: nil)`.
    QString debugDescription() const;

    friend bool operator==(const DropItem&, const DropItem&) = default;

private:
    struct Pdf {
        QString path;
        friend bool operator==(const Pdf&, const Pdf&) = default;
    };
    struct Text {
        QString text;
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct Unsupported {
        std::optional<QString> typeIdentifier;
        std::optional<QString> name;
        friend bool operator==(const Unsupported&, const Unsupported&) = default;
    };
    struct Unreadable {
        std::optional<QString> name;
        friend bool operator==(const Unreadable&, const Unreadable&) = default;
    };
    struct Uncopied {
        std::optional<QString> name;
        int systemError = 0;
        friend bool operator==(const Uncopied&, const Uncopied&) = default;
    };
    using Payload = std::variant<DroppedLink, DroppedImage, Pdf, Text, Unsupported, Unreadable, Uncopied>;

    DropItem(Case c, Payload payload) : m_case(c), m_payload(std::move(payload)) {}

    Case m_case;
    Payload m_payload;
};

// Trimmed of white space and line breaks; none when nothing is left.
std::optional<QString> nonEmptyTrimmed(const QString& text);

// Scheme http or https in any letter case, and a non-empty host.
bool isWebURL(const Url& url);
// Parses text as a URL and keeps it only when it is a web URL.
std::optional<Url> webURL(const QString& text);

} // namespace vesk
