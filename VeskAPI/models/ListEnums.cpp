#include "VeskAPI/models/ListEnums.h"

namespace vesk {
namespace {
constexpr std::array<QStringView, 2> listTypes{u"STANDARD", u"TODO"};
constexpr std::array<QStringView, 2> generationSources{u"user", u"auto"};
constexpr std::array<QStringView, 2> roles{u"owner", u"contributor"};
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

} // namespace vesk
