#include "VeskAPI/core/NullResponse.h"

#include "platform/foundation/Json.h"

namespace vesk {

NullResponse NullResponse::decode(const JsonValueReader& value) {
    if (!value.raw().isNull()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, value.codingPath(),
                            QStringLiteral("Expected null response."));
    }
    return {};
}

} // namespace vesk
