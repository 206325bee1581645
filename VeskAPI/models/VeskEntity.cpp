/*
 * Decodes an entity in two stages: the base shared by all kinds, then the details type chosen by
 * the kind. The kind is turned into a variant index, and from then on that index alone records it.
 * Label lookup and kind() both depend on this, so the variant alternatives, the label table and
 * EntityKind must keep the same order.
 */
#include "VeskAPI/models/VeskEntity.h"
#include "VeskAPI/resources/VeskAPILocalization.h"

#include "VeskAPI/models/ModelJson.h"

#include <QtGlobal>

#include <array>

namespace vesk {
using namespace Qt::StringLiterals;

EntityVeskMedia EntityVeskMedia::decode(const JsonObjectReader& r) {
    return EntityVeskMedia{r.required<QString>("mediaId"), r.required("url", &models::readUrl)};
}

VeskEntityBase VeskEntityBase::decode(const JsonObjectReader& r) {
    return VeskEntityBase{r.required<QString>("id"), r.optional<QString>("name"),
                          r.optional("coverMedia", &EntityVeskMedia::decode),
                          r.list("galleryMedia", &EntityVeskMedia::decode)};
}

namespace {
// Turns a runtime kind into a compile-time type by trying the alternatives in turn. Kind 2 fails
// against 0 and 1, then stops at I = 2, the podcast case.
template <size_t I = 0>
VeskEntity::Value decodeCase(size_t kind, VeskEntityBase base, const JsonObjectReader& r) {
    using Alternative = std::variant_alternative_t<I, VeskEntity::Value>;
    // The last alternative is taken without a comparison, which ends the recursion. The caller
    // must therefore pass a valid kind, as a larger number would also land there.
    if constexpr (I + 1 < std::variant_size_v<VeskEntity::Value>) {
        if (kind != I)
            return decodeCase<I + 1>(kind, std::move(base), r);
    }
    using Details = typename decltype(Alternative::details)::value_type;
    // Missing details leave a valid entity that still knows its kind.
    auto details = r.optional("details", &Details::decode);
    return VeskEntity::Value(std::in_place_index<I>, Alternative{std::move(base), std::move(details)});
}

// English keys of the string table.
constexpr std::array<const char*, entityKindCount> kindLabels{
    QT_TRANSLATE_NOOP("VeskAPI", "Recipe"),      QT_TRANSLATE_NOOP("VeskAPI", "Book"),
    QT_TRANSLATE_NOOP("VeskAPI", "Podcast"),     QT_TRANSLATE_NOOP("VeskAPI", "Movie"),
    QT_TRANSLATE_NOOP("VeskAPI", "TV Show"),     QT_TRANSLATE_NOOP("VeskAPI", "Place"),
    QT_TRANSLATE_NOOP("VeskAPI", "Restaurant"),  QT_TRANSLATE_NOOP("VeskAPI", "Workout"),
    QT_TRANSLATE_NOOP("VeskAPI", "DIY Project"), QT_TRANSLATE_NOOP("VeskAPI", "Gardening"),
    QT_TRANSLATE_NOOP("VeskAPI", "Article"),     QT_TRANSLATE_NOOP("VeskAPI", "Product"),
    QT_TRANSLATE_NOOP("VeskAPI", "Brand"),       QT_TRANSLATE_NOOP("VeskAPI", "Artist"),
    QT_TRANSLATE_NOOP("VeskAPI", "Album"),       QT_TRANSLATE_NOOP("VeskAPI", "Song"),
    QT_TRANSLATE_NOOP("VeskAPI", "Playlist"),    QT_TRANSLATE_NOOP("VeskAPI", "Video Game"),
    QT_TRANSLATE_NOOP("VeskAPI", "Person"),      QT_TRANSLATE_NOOP("VeskAPI", "Art"),
    QT_TRANSLATE_NOOP("VeskAPI", "Event"),
};
} // namespace

VeskEntity VeskEntity::decode(const JsonObjectReader& r) {
    VeskEntityBase base = VeskEntityBase::decode(r);
    // Read after the base, so a missing id is met before an unknown kind.
    const EntityKind kind = r.required("kind", models::strictEnum<EntityKind>("VeskEntity.Kind"_L1));
    return VeskEntity(decodeCase(size_t(kind), std::move(base), r));
}

const VeskEntityBase& VeskEntity::base() const {
    // The explicit return type matters: without it the lambda would return a copy, and base()
    // would refer to a destroyed temporary.
    return std::visit([](const auto& c) -> const VeskEntityBase& { return c.base; }, m_value);
}

QString VeskEntity::kindLabel() const {
    // Index 13 holds band details and yields "Artist". The table stores only English keys, so the
    // translation is looked up on each call.
    return VeskAPILocalization::text(kindLabels[m_value.index()]);
}

} // namespace vesk
