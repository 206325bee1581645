/*
 * Translates the list enumerations to and from their JSON texts with one table for each. rawValue
 * and fromRawValue of a type use the same table, so the two directions cannot drift apart.
 */
#include "VeskAPI/models/ListEnums.h"

namespace vesk {
namespace {
constexpr std::array<QStringView, 2> listTypes{u"STANDARD", u"TODO"};
constexpr std::array<QStringView, 2> generationSources{u"user", u"auto"};
constexpr std::array<QStringView, 2> roles{u"owner", u"contributor"};
constexpr std::array<QStringView, 3> accessLevels{u"view", u"read_only", u"edit"};
// Begins with the same texts as roles but needs its own table, since a status can also be "none".
constexpr std::array<QStringView, 3> membershipStatuses{u"owner", u"contributor", u"none"};
} // namespace

QString rawValue(VeskListType value) {
    return rawFromTable(listTypes, value);
}
QString rawValue(VeskListGenerationSource value) {
    return rawFromTable(generationSources, value);
}
QString rawValue(VeskListRole value) {
    return rawFromTable(roles, value);
}
QString rawValue(VeskListShareAccessLevel value) {
    return rawFromTable(accessLevels, value);
}
QString rawValue(VeskListJoinMembershipStatus value) {
    return rawFromTable(membershipStatuses, value);
}

template <> std::optional<VeskListType> fromRawValue<VeskListType>(const QString& raw) {
    // The template argument names the enum to return, as the table holds nothing but texts.
    return enumFromTable<VeskListType>(listTypes, raw);
}
template <>
std::optional<VeskListGenerationSource> fromRawValue<VeskListGenerationSource>(const QString& raw) {
    return enumFromTable<VeskListGenerationSource>(generationSources, raw);
}
template <> std::optional<VeskListRole> fromRawValue<VeskListRole>(const QString& raw) {
    return enumFromTable<VeskListRole>(roles, raw);
}
template <>
std::optional<VeskListShareAccessLevel> fromRawValue<VeskListShareAccessLevel>(const QString& raw) {
    return enumFromTable<VeskListShareAccessLevel>(accessLevels, raw);
}
template <>
std::optional<VeskListJoinMembershipStatus> fromRawValue<VeskListJoinMembershipStatus>(const QString& raw) {
    return enumFromTable<VeskListJoinMembershipStatus>(membershipStatuses, raw);
}

} // namespace vesk
