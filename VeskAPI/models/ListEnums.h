#pragma once
// The list enumerations that saved-item membership records reuse.

#include "VeskAPI/models/RawValue.h"

#include <QString>

#include <optional>

namespace vesk {

enum class VeskListType { standard, todo };
enum class VeskListGenerationSource { user, auto_ };
enum class VeskListRole { owner, contributor };

QString rawValue(VeskListType value);
QString rawValue(VeskListGenerationSource value);
QString rawValue(VeskListRole value);

template <> std::optional<VeskListType> fromRawValue<VeskListType>(const QString& raw);
template <>
std::optional<VeskListGenerationSource> fromRawValue<VeskListGenerationSource>(const QString& raw);
template <> std::optional<VeskListRole> fromRawValue<VeskListRole>(const QString& raw);

} // namespace vesk
