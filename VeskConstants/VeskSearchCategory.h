#pragma once
// The content kinds a search can be narrowed to; links carry the raw value.

#include "platform/foundation/RawValue.h"

#include <QList>
#include <QString>

namespace vesk {

enum class VeskSearchCategory {
    restaurant,
    recipe,
    place,
    product,
    movie,
    tvShow,
    book,
    podcast,
    article,
    event,
    workout,
};

QString rawValue(VeskSearchCategory category);
template <> std::optional<VeskSearchCategory> fromRawValue<VeskSearchCategory>(const QString& raw);

namespace VeskSearchCategories {
// Every case, in declaration order.
const QList<VeskSearchCategory>& allCases();
} // namespace VeskSearchCategories

} // namespace vesk
