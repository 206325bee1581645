#pragma once
// Every text-valued enumeration has one pair: the overload rawValue(E) and the specialisation
// fromRawValue<E>(text), which matches the wire value exactly, with case, and gives nothing
// for any other text.

#include <QString>

#include <optional>

namespace vesk {

template <typename E> std::optional<E> fromRawValue(const QString& raw);

} // namespace vesk
