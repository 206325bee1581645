#pragma once
// Every text-valued enumeration has one pair: the overload rawValue(E) and the specialisation
// fromRawValue<E>(text), which matches the wire value exactly, with case, and gives nothing
// for any other text. Most pairs read one table of wire values listed in case order:
//
//   constexpr std::array<QStringView, 2> kKinds{u"link", u"image"};
//   QString rawValue(Kind k) { return rawFromTable(kKinds, k); }
//   template <> std::optional<Kind> fromRawValue<Kind>(const QString& raw) {
//       return enumFromTable<Kind>(kKinds, raw);
//   }

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>

namespace vesk {

template <typename E> std::optional<E> fromRawValue(const QString& raw);

// The case's ordinal indexes the table.
template <class E, std::size_t N> QString rawFromTable(const std::array<QStringView, N>& table, E value) {
    return table[std::size_t(value)].toString();
}
template <class E, std::size_t N>
std::optional<E> enumFromTable(const std::array<QStringView, N>& table, QStringView raw) {
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i] == raw) {
            return E(i);
        }
    }
    return std::nullopt;
}

} // namespace vesk
