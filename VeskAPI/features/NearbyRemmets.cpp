/*
 * Decodes a nearby search answer by running the row decoder over its items array, with each row's
 * location read by RemmetDetailLocation.
 */
#include "VeskAPI/features/NearbyRemmets.h"

#include "platform/foundation/Json.h"

namespace vesk {

NearbyRemmetListItem NearbyRemmetListItem::decode(const JsonObjectReader& r) {
    NearbyRemmetListItem v;
    v.id = r.required<QString>("id");
    v.contentKind = r.required<QString>("content_kind");
    v.title = r.optional<QString>("title");
    v.previewImageURL = r.optional<QString>("preview_image_url");
    v.location = r.required("location", &RemmetDetailLocation::decode);
    v.distanceMeters = r.required<double>("distance_m");
    return v;
}

NearbyRemmetsResponse NearbyRemmetsResponse::decode(const JsonObjectReader& r) {
    NearbyRemmetsResponse v;
    // Metres, like each row's distance_m; the value is stored without conversion.
    v.usedRadiusMeters = r.required<double>("used_radius_m");
    v.items = r.required("items", json::listOf(&NearbyRemmetListItem::decode));
    return v;
}

} // namespace vesk
