#pragma once
// What the program and its library page host say to each other: one vocabulary of message types
// and of fields, each field with one kind of value, included by both ends. A misspelled type or
// field does not build, a field is set and read only as its own kind, and the codec
// (LibraryPageChannel.h) reads nothing outside this vocabulary.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <map>
#include <optional>
#include <span>
#include <type_traits>
#include <variant>

namespace vesk {

enum class LibraryPageMessageType : quint8 {
    // The program to the host.
    open = 1,    // url, width, height, origin, appVersion, deadline, shortcuts; environmentKey
    reload,      //
    setDeadline, // deadline
    reply,       // request; result or error
    requestText, // request
    edit,        // command (an EditCommand)
    close,       //
    quit,        // (page 0)
    // The host to the program.
    window,       // windowId
    url,          // url
    route,        // path
    signIn,       //
    loadStarted,  //
    loadFinished, // ok
    timedOut,     //
    external,     // url
    bridge,       // request, name, mainFrame, scheme, host, port, body
    text,         // request; text (none: the page has no text)
    shortcut,     // key, modifiers
    paste,        // the page was asked to paste where it does not edit
    keyboard,     // focused: the page's window took the X focus, or lost it
};
inline constexpr quint8 lastLibraryPageMessageType = quint8(LibraryPageMessageType::keyboard);

// A field of a message and the one kind of value it holds.
template <typename T> struct LibraryPageField { quint8 id; };

// Every field: its name, the kind of its value (bool, qint64, QString or QByteArray) and its number
// on the wire. Numbers are never reused.
#define VESK_LIBRARY_PAGE_FIELDS(X)                                                                          \
    X(url, QString, 1)                                                                                       \
    X(width, qint64, 2)                                                                                      \
    X(height, qint64, 3)                                                                                     \
    X(origin, QString, 4)                                                                                    \
    X(appVersion, QString, 5)                                                                                \
    X(deadline, qint64, 6)                                                                                   \
    X(environmentKey, QString, 7)                                                                            \
    X(request, qint64, 8)                                                                                    \
    X(result, QByteArray, 9)                                                                                 \
    X(error, QString, 10)                                                                                    \
    X(windowId, qint64, 11)                                                                                  \
    X(path, QString, 12)                                                                                     \
    X(ok, bool, 13)                                                                                          \
    X(text, QString, 14)                                                                                     \
    X(key, qint64, 15)                                                                                       \
    X(modifiers, qint64, 16)                                                                                 \
    X(name, QString, 17)                                                                                     \
    X(mainFrame, bool, 18)                                                                                   \
    X(scheme, QString, 19)                                                                                   \
    X(host, QString, 20)                                                                                     \
    X(port, qint64, 21)                                                                                      \
    X(body, QByteArray, 22)                                                                                  \
    X(command, qint64, 23)                                                                                   \
    X(shortcuts, QString, 24)                                                                                \
    X(focused, bool, 25)

namespace LibraryPageFields {
#define VESK_LIBRARY_PAGE_FIELD_CONSTANT(name, type, number)                                                 \
    inline constexpr LibraryPageField<type> name{number};
VESK_LIBRARY_PAGE_FIELDS(VESK_LIBRARY_PAGE_FIELD_CONSTANT)
#undef VESK_LIBRARY_PAGE_FIELD_CONSTANT
} // namespace LibraryPageFields

// The fields each type cannot do without: a message that lacks one is broken, as one of an unknown
// type is, so it never reads as 0 or "" (a window 0 to embed). The fields after a `;` in the list
// of types above may be left out.
inline std::span<const quint8> requiredLibraryPageFields(LibraryPageMessageType type) {
    using Type = LibraryPageMessageType;
    namespace f = LibraryPageFields;
    static constexpr quint8 open_[] = {f::url.id,        f::width.id,    f::height.id,   f::origin.id,
                                       f::appVersion.id, f::deadline.id, f::shortcuts.id};
    static constexpr quint8 deadline_[] = {f::deadline.id};
    static constexpr quint8 request_[] = {f::request.id};
    static constexpr quint8 command_[] = {f::command.id};
    static constexpr quint8 windowId_[] = {f::windowId.id};
    static constexpr quint8 url_[] = {f::url.id};
    static constexpr quint8 path_[] = {f::path.id};
    static constexpr quint8 ok_[] = {f::ok.id};
    static constexpr quint8 bridge_[] = {f::request.id, f::name.id, f::mainFrame.id, f::scheme.id,
                                         f::host.id,    f::port.id, f::body.id};
    static constexpr quint8 shortcut_[] = {f::key.id, f::modifiers.id};
    static constexpr quint8 focused_[] = {f::focused.id};
    // No default: a new type does not build without its row.
    switch (type) {
    case Type::open:
        return open_;
    case Type::setDeadline:
        return deadline_;
    case Type::reply:
    case Type::requestText:
    case Type::text:
        return request_;
    case Type::edit:
        return command_;
    case Type::window:
        return windowId_;
    case Type::url:
    case Type::external:
        return url_;
    case Type::route:
        return path_;
    case Type::loadFinished:
        return ok_;
    case Type::bridge:
        return bridge_;
    case Type::shortcut:
        return shortcut_;
    case Type::keyboard:
        return focused_;
    case Type::reload:
    case Type::close:
    case Type::quit:
    case Type::signIn:
    case Type::loadStarted:
    case Type::timedOut:
    case Type::paste:
        break;
    }
    return {};
}

class LibraryPageMessage {
public:
    using Value = std::variant<bool, qint64, QString, QByteArray>;

    LibraryPageMessage() = default;
    // page: which page of the program it is about (0: the host as a whole).
    explicit LibraryPageMessage(LibraryPageMessageType type, int page = 0) : m_type(type), m_page(page) {}

    LibraryPageMessageType type() const { return m_type; }
    int page() const { return m_page; }

    template <typename T> LibraryPageMessage& set(LibraryPageField<T> field, std::type_identity_t<T> value) {
        m_fields.insert_or_assign(field.id, Value(std::move(value)));
        return *this;
    }
    template <typename T> std::optional<T> find(LibraryPageField<T> field) const {
        const auto found = m_fields.find(field.id);
        if (found == m_fields.end())
            return std::nullopt;
        if (const T* value = std::get_if<T>(&found->second))
            return *value;
        return std::nullopt;
    }
    // The field's value, or the kind's empty value when it is absent.
    template <typename T> T value(LibraryPageField<T> field) const { return find(field).value_or(T{}); }
    template <typename T> bool has(LibraryPageField<T> field) const { return find(field).has_value(); }

    // By number, for the codec.
    const std::map<quint8, Value>& fields() const { return m_fields; }
    void setRaw(quint8 id, Value value) { m_fields.insert_or_assign(id, std::move(value)); }

    friend bool operator==(const LibraryPageMessage&, const LibraryPageMessage&) = default;

private:
    LibraryPageMessageType m_type = LibraryPageMessageType::quit;
    int m_page = 0;
    std::map<quint8, Value> m_fields;
};

} // namespace vesk
