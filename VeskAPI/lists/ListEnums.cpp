/*
 * Translates the list enums to and from the text used in JSON and request arguments. Both
 * directions of an enum share one table, so a spelling is changed in a single place. The tables
 * hold no enumerator names: position is the link, and their order must follow the enum
 * declarations.
 */
#include "VeskAPI/lists/ListEnums.h"

namespace vesk {
namespace {
// These are in capitals, unlike the tables below, and must be kept exactly as the backend spells
// them.
constexpr std::array<QStringView, 2> listTypes{u"STANDARD", u"TODO"};
constexpr std::array<QStringView, 2> generationSources{u"user", u"auto"};
constexpr std::array<QStringView, 2> roles{u"owner", u"contributor"};
constexpr std::array<QStringView, 3> accessLevels{u"view", u"read_only", u"edit"};
// Repeats the texts of roles and adds "none", for someone who is not a member.
constexpr std::array<QStringView, 3> membershipStatuses{u"owner", u"contributor", u"none"};
} // namespace

QString rawValue(VeskListType value) {
    return models::rawFromTable(listTypes, value);
}
QString rawValue(VeskListGenerationSource value) {
    return models::rawFromTable(generationSources, value);
}
QString rawValue(VeskListRole value) {
    return models::rawFromTable(roles, value);
}
QString rawValue(VeskListShareAccessLevel value) {
    return models::rawFromTable(accessLevels, value);
}
QString rawValue(VeskListJoinMembershipStatus value) {
    return models::rawFromTable(membershipStatuses, value);
}

// The target enum must be named by the caller, because the text alone cannot decide it: "owner"
// occurs both as a role and as a membership status.
template <> std::optional<VeskListType> fromRawValue<VeskListType>(const QString& raw) {
    return models::enumFromTable<VeskListType>(listTypes, raw);
}
template <>
std::optional<VeskListGenerationSource> fromRawValue<VeskListGenerationSource>(const QString& raw) {
    return models::enumFromTable<VeskListGenerationSource>(generationSources, raw);
}
template <> std::optional<VeskListRole> fromRawValue<VeskListRole>(const QString& raw) {
    return models::enumFromTable<VeskListRole>(roles, raw);
}
template <>
std::optional<VeskListShareAccessLevel> fromRawValue<VeskListShareAccessLevel>(const QString& raw) {
    return models::enumFromTable<VeskListShareAccessLevel>(accessLevels, raw);
}
template <>
std::optional<VeskListJoinMembershipStatus> fromRawValue<VeskListJoinMembershipStatus>(const QString& raw) {
    return models::enumFromTable<VeskListJoinMembershipStatus>(membershipStatuses, raw);
}

} // namespace vesk
