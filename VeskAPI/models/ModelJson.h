#pragma once
// Converters the saved-item records share on top of the strict JSON reader.

#include "platform/foundation/Instant.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RawValue.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"

#include <QLatin1StringView>

#include <optional>

namespace vesk::models {

// A JSON string that must parse as a URL; other text is dataCorrupted.
Url readUrl(const JsonValueReader& v);
// A number in legacy units: above 1e11 milliseconds, otherwise seconds.
Instant readLegacyTimestamp(const JsonValueReader& v);

// Exact wire values; anything else is dataCorrupted.
template <class E> auto strictEnum(QLatin1StringView typeName) {
    return json::enumeration([](const QString& raw) { return fromRawValue<E>(raw); }, typeName);
}

// Legacy item rule: trimmed and lower-cased, then matched exactly; no match is none.
template <class E> std::optional<E> lenientEnum(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    return fromRawValue<E>(text::lowercased(text::trimmed(*text)));
}

// How dates are written back: seconds since 1970 as a number, which the legacy rule reads
// back as the same instant (for every date before the year 5138).
inline double encodedInstant(Instant instant) {
    return instant.secondsSince1970();
}
inline QString encodedUrl(const Url& url) {
    return url.toString();
}

} // namespace vesk::models
