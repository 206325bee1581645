/*
 * Maps entity kinds to and from their wire text through one shared table.
 */
#include "VeskAPI/models/EntityKind.h"

namespace vesk {
namespace {
// In enumerator order, with the array size fixed by entityKindCount. Too many entries fail to
// compile, but too few would leave empty texts at the end.
constexpr std::array<QStringView, entityKindCount> kinds{
    u"recipe",  u"book",        u"podcast",   u"movie",      u"tv_show", u"place", u"restaurant",
    u"workout", u"diy_project", u"gardening", u"article",    u"product", u"brand", u"band",
    u"album",   u"song",        u"playlist",  u"video_game", u"person",  u"art",   u"event",
};
} // namespace

QString rawValue(EntityKind kind) {
    return rawFromTable(kinds, kind);
}

template <> std::optional<EntityKind> fromRawValue<EntityKind>(const QString& raw) {
    return enumFromTable<EntityKind>(kinds, raw);
}

} // namespace vesk
