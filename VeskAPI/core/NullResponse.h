#pragma once
// The answer of backend functions that answer null: only a JSON null decodes.

#include <QJsonValue>

namespace vesk {

class JsonValueReader;

struct NullResponse {
    // typeMismatch "Expected null response." for anything but null.
    static NullResponse decode(const JsonValueReader& value);
    bool operator==(const NullResponse&) const = default;
};

} // namespace vesk
