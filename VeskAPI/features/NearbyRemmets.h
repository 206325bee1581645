#pragma once
// The user's saved items near a point: the radius the backend used and one compact row per
// item. Keys are snake case; decoded only.

#include "VeskAPI/models/ItemDetails.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

struct NearbyRemmetListItem {
    QString id;
    QString contentKind; // any kind the backend names
    std::optional<QString> title;
    std::optional<QString> previewImageURL; // as sent, not parsed
    RemmetDetailLocation location;
    double distanceMeters = 0;

    static NearbyRemmetListItem decode(const JsonObjectReader& reader);
    friend bool operator==(const NearbyRemmetListItem&, const NearbyRemmetListItem&) = default;
};

struct NearbyRemmetsResponse {
    double usedRadiusMeters = 0;
    QList<NearbyRemmetListItem> items;

    static NearbyRemmetsResponse decode(const JsonObjectReader& reader);
    friend bool operator==(const NearbyRemmetsResponse&, const NearbyRemmetsResponse&) = default;
};

} // namespace vesk
