#pragma once
// Table helpers for the rawValue()/fromRawValue() pair of each enumeration.

#include "platform/foundation/RawValue.h"

#include <QStringView>

#include <array>
#include <cstddef>

namespace vesk::models {

// Wire values listed in case order; the case's ordinal indexes the table.
template <class E, size_t N> QString rawFromTable(const std::array<QStringView, N>& table, E value) {
    return table[size_t(value)].toString();
}
template <class E, size_t N>
std::optional<E> enumFromTable(const std::array<QStringView, N>& table, QStringView raw) {
    for (size_t i = 0; i < N; ++i) {
        if (table[i] == raw)
            return E(i);
    }
    return std::nullopt;
}

} // namespace vesk::models
