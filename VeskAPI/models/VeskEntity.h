#pragma once
// The entity attached to a saved item: one of 21 kinds, each with the common base and,
// optionally, that kind's details. Decode-only; equality is memberwise, by kind first.

#include "VeskAPI/models/EntityKind.h"
#include "VeskAPI/models/MediaEntityDetails.h"
#include "VeskAPI/models/ModelSupport.h"
#include "VeskAPI/models/MusicEntityDetails.h"
#include "VeskAPI/models/PlaceEntityDetails.h"
#include "VeskAPI/models/ProjectEntityDetails.h"
#include "VeskAPI/models/ThingEntityDetails.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Url.h"

#include <QList>
#include <QString>

#include <optional>
#include <tuple>
#include <type_traits>
#include <variant>

namespace vesk {

struct EntityVeskMedia {
    QString mediaId;
    Url url = models::aboutBlankUrl();

    const QString& id() const { return mediaId; }

    static EntityVeskMedia decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(mediaId, url); }
    VESK_MEMBERWISE_EQUALITY(EntityVeskMedia)
};

struct VeskEntityBase {
    QString id;
    std::optional<QString> name;
    std::optional<EntityVeskMedia> coverMedia;
    QList<EntityVeskMedia> galleryMedia;

    static VeskEntityBase decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(id, name, coverMedia, galleryMedia); }
    VESK_MEMBERWISE_EQUALITY(VeskEntityBase)
};

class VeskEntity {
public:
    template <class Details> struct Case {
        VeskEntityBase base;
        std::optional<Details> details;

        auto fields() const { return std::tie(base, details); }
        VESK_MEMBERWISE_EQUALITY(Case)
    };

    // Alternatives in EntityKind order.
    using Value =
        std::variant<Case<RecipeEntityDetails>, Case<BookEntityDetails>, Case<PodcastEntityDetails>,
                     Case<MovieEntityDetails>, Case<TVShowEntityDetails>, Case<PlaceEntityDetails>,
                     Case<RestaurantEntityDetails>, Case<WorkoutEntityDetails>, Case<DIYProjectEntityDetails>,
                     Case<GardeningEntityDetails>, Case<ArticleEntityDetails>, Case<ProductEntityDetails>,
                     Case<BrandEntityDetails>, Case<BandEntityDetails>, Case<AlbumEntityDetails>,
                     Case<SongEntityDetails>, Case<PlaylistEntityDetails>, Case<VideoGameEntityDetails>,
                     Case<PersonEntityDetails>, Case<ArtEntityDetails>, Case<EventEntityDetails>>;

    template <class Details>
    requires std::is_constructible_v<Value, Case<Details>> VeskEntity(Case<Details> value)
        : m_value(std::move(value)) {}

    // The base first, then "kind" (exact), then "details" of that kind only.
    static VeskEntity decode(const JsonObjectReader& r);

    EntityKind kind() const { return EntityKind(m_value.index()); }
    const Value& value() const { return m_value; }
    const VeskEntityBase& base() const;
    const QString& id() const { return base().id; }
    // The kind's English label ("Artist" for a band), localized.
    QString kindLabel() const;
    // The details when the entity is of that kind and carries them.
    template <class Details> const Details* details() const {
        const auto* c = std::get_if<Case<Details>>(&m_value);
        return c && c->details ? &*c->details : nullptr;
    }

    friend bool operator==(const VeskEntity& a, const VeskEntity& b) { return a.m_value == b.m_value; }

private:
    explicit VeskEntity(Value value) : m_value(std::move(value)) {}

    Value m_value;
};

} // namespace vesk
