/*
 * Declares the enumerations with a rawValue overload and a fromRawValue specialization for each,
 * all defined in ListEnums.cpp.
 */
#pragma once
// The list enumerations. Saved-item membership records and share links reuse them.

#include "platform/foundation/RawValue.h"

#include <QString>

#include <optional>

namespace vesk {

// Enumerators here and below are in the order of the text tables; insert a new one at the same
// place in both.
enum class VeskListType { standard, todo };
enum class VeskListGenerationSource { user, auto_ };
enum class VeskListRole { owner, contributor };
enum class VeskListShareAccessLevel { view, readOnly, edit };
// none is a real status with its own text, not the empty optional that stands for an unknown text.
enum class VeskListJoinMembershipStatus { owner, contributor, none };

QString rawValue(VeskListType value);
QString rawValue(VeskListGenerationSource value);
QString rawValue(VeskListRole value);
QString rawValue(VeskListShareAccessLevel value);
QString rawValue(VeskListJoinMembershipStatus value);

// Specializations must be declared before their first use, or the general template could be
// instantiated instead.
template <> std::optional<VeskListType> fromRawValue<VeskListType>(const QString& raw);
template <>
std::optional<VeskListGenerationSource> fromRawValue<VeskListGenerationSource>(const QString& raw);
template <> std::optional<VeskListRole> fromRawValue<VeskListRole>(const QString& raw);
template <>
std::optional<VeskListShareAccessLevel> fromRawValue<VeskListShareAccessLevel>(const QString& raw);
template <>
std::optional<VeskListJoinMembershipStatus> fromRawValue<VeskListJoinMembershipStatus>(const QString& raw);

} // namespace vesk
