#pragma once
// The 21 kinds of entity, shared by the entity envelope and the compact card metadata.
// The ordinal is also the alternative index of both variants.

#include "platform/foundation/RawValue.h"

#include <QString>

#include <optional>

namespace vesk {

enum class EntityKind {
    recipe,
    book,
    podcast,
    movie,
    tvShow,
    place,
    restaurant,
    workout,
    diyProject,
    gardening,
    article,
    product,
    brand,
    band,
    album,
    song,
    playlist,
    videoGame,
    person,
    art,
    event,
};
inline constexpr int entityKindCount = 21;

// The wire "kind" value ("tv_show", "diy_project", "video_game", else the case name).
QString rawValue(EntityKind kind);
// Exact, case-sensitive.
template <> std::optional<EntityKind> fromRawValue<EntityKind>(const QString& raw);

} // namespace vesk
