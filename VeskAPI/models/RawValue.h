#pragma once
// One rawValue()/fromRawValue() pair per enumeration: rawValue(e) is overloaded per enum,
// fromRawValue<E>(text) is specialised per enum and matches the wire value exactly.

#include <QString>

#include <optional>

namespace vesk {

template <class E> std::optional<E> fromRawValue(const QString& raw);

} // namespace vesk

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
