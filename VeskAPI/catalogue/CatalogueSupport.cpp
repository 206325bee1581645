/*
 * Turns lists, maps and optional values into the JSON arguments of catalogue calls, and turns an
 * error embedded in a reply into an exception. For arguments, a key that is left out and a key
 * with an explicit null are different things, and the helpers ending in "OrNull" produce the null.
 */
#include "VeskAPI/catalogue/CatalogueSupport.h"

#include "VeskAPI/errors/PublicNetworkErrorPayload.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "platform/foundation/Text.h"

namespace vesk {

QJsonArray argumentStrings(const QStringList& values) {
    QJsonArray array;
    for (const QString& value : values) {
        array.append(value);
    }
    return array;
}

QJsonObject argumentNumberMap(const QMap<QString, double>& values) {
    QJsonObject object;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        object.insert(it.key(), QJsonValue(it.value()));
    }
    return object;
}

// Absent text and text of white space only end the same way, so callers need one test.
std::optional<QString> trimmedNonEmpty(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    QString trimmed = text::trimmed(*text);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

QJsonValue trimmedOrNull(const std::optional<QString>& text) {
    const auto trimmed = trimmedNonEmpty(text);
    return trimmed ? QJsonValue(*trimmed) : QJsonValue(QJsonValue::Null);
}

// Tests presence, not value: a given 0 is sent as 0, not as null.
QJsonValue numberOrNull(const std::optional<double>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonObject argumentObject(const ConvexArguments& arguments) {
    QJsonObject object;
    // A key with an absent value is kept and sent as null; only a key missing from the map is left
    // out.
    for (const auto& [key, value] : arguments) {
        object.insert(key, value ? *value : QJsonValue(QJsonValue::Null));
    }
    return object;
}

void addPaginationArguments(ConvexArguments& arguments, qint64 pageSize,
                            const std::optional<QString>& cursor) {
    // Replaces paging options already in the map, so the same arguments can be reused with the
    // next cursor.
    arguments.insert_or_assign(QStringLiteral("paginationOpts"),
                               QJsonValue(argumentObject(paginationArguments(pageSize, cursor))));
}

void throwEmbeddedError(const JsonObjectReader& reader) {
    const auto payload = reader.optional("error", &PublicNetworkErrorPayload::decode);
    if (payload) {
        throw RemmetClientError::httpError(int(payload->statusCode),
                                           payload->presentation.localizedMessage());
    }
}

} // namespace vesk
