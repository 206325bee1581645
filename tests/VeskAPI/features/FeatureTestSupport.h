/*
 * Runs a type's static decode on a JSON literal and returns the record, or reports whether
 * DecodingError was thrown; exceptions of other types pass through both helpers.
 */
#pragma once
// Decoding helpers for the feature record tests.

#include "platform/foundation/DecodingError.h"
#include "platform/foundation/Json.h"

#include <QByteArray>

namespace vesk::featuretest {

template <class T> T decode(const char* json) {
    return vesk::json::decode<T>(QByteArray(json), &T::decode);
}

template <class T> bool fails(const char* json) {
    try {
        (void)decode<T>(json);
        return false;
    } catch (const DecodingError&) {
        return true;
    }
}

} // namespace vesk::featuretest
