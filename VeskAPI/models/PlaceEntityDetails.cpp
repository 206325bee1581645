/*
 * Builds place and restaurant records from JSON, using the same location and place-data decoders
 * for both. Control runs from the outer decoder into the nested ones, which are passed as
 * functions along with the key they apply to. Each record is filled by position, so the reads
 * follow the declaration order of its struct.
 */
#include "VeskAPI/models/PlaceEntityDetails.h"

#include "VeskAPI/models/ModelJson.h"
#include "platform/foundation/Text.h"

namespace vesk {

// Every read is optional, so an object holding only city gives a valid location whose nine other
// members are none. The first eight members are all optional texts, and a swap among them would go
// unnoticed by the compiler.
EntityLocation EntityLocation::decode(const JsonObjectReader& r) {
    return EntityLocation{r.optional<QString>("formattedAddress"),
                          r.optional<QString>("neighborhood"),
                          r.optional<QString>("city"),
                          r.optional<QString>("region"),
                          r.optional<QString>("regionCode"),
                          r.optional<QString>("country"),
                          r.optional<QString>("countryCode"),
                          r.optional<QString>("zip"),
                          r.optional<double>("latitude"),
                          r.optional<double>("longitude")};
}

// Either end may stand alone: a startPrice without an endPrice is accepted, and the order of the
// two is not checked.
GooglePlacePriceRange GooglePlacePriceRange::decode(const JsonObjectReader& r) {
    return GooglePlacePriceRange{r.optional<QString>("startPrice"), r.optional<QString>("endPrice"),
                                 r.optional<QString>("currencyCode")};
}

// Only the two links are parsed. text is optional as well, so a summary can be present and still
// have no text to show.
GooglePlaceReviewSummary GooglePlaceReviewSummary::decode(const JsonObjectReader& r) {
    return GooglePlaceReviewSummary{
        r.optional<QString>("text"), r.optional("flagContentUrl", &models::readUrl),
        r.optional<QString>("disclosureText"), r.optional("reviewsUrl", &models::readUrl)};
}

// Ten flags of one type run from reservable to servesVegetarianFood. Exchanging two of these
// reads, such as delivery and takeout, would compile and give wrong answers, so keep them in step
// with the struct.
GooglePlaceDetails GooglePlaceDetails::decode(const JsonObjectReader& r) {
    return GooglePlaceDetails{r.optional("mapsUrl", &models::readUrl),
                              r.optional<QString>("primaryType"),
                              r.optional("websiteUrl", &models::readUrl),
                              r.optional<QString>("editorialSummary"),
                              r.list<QString>("regularOpeningHours"),
                              r.list<QString>("currentOpeningHours"),
                              r.optional<QString>("nationalPhoneNumber"),
                              r.optional<QString>("internationalPhoneNumber"),
                              r.optional<QString>("priceLevel"),
                              r.optional("priceRange", &GooglePlacePriceRange::decode),
                              r.optional<double>("rating"),
                              r.optional<bool>("reservable"),
                              r.optional<bool>("delivery"),
                              r.optional<bool>("dineIn"),
                              r.optional<bool>("takeout"),
                              r.optional<bool>("curbsidePickup"),
                              r.optional<bool>("servesBreakfast"),
                              r.optional<bool>("servesBrunch"),
                              r.optional<bool>("servesLunch"),
                              r.optional<bool>("servesDinner"),
                              r.optional<bool>("servesVegetarianFood"),
                              r.optional("reviewSummary", &GooglePlaceReviewSummary::decode)};
}

// Both nested objects are required, but the texts inside them are optional, which leaves name as
// the only text a caller can count on.
PlaceEntityDetails PlaceEntityDetails::decode(const JsonObjectReader& r) {
    return PlaceEntityDetails{r.required<QString>("name"), r.optional<QString>("placeType"),
                              r.required("location", &EntityLocation::decode),
                              r.required("googlePlace", &GooglePlaceDetails::decode)};
}

// The order differs from the place record: there is no placeType between name and location, and
// cuisineTags comes last.
RestaurantEntityDetails RestaurantEntityDetails::decode(const JsonObjectReader& r) {
    return RestaurantEntityDetails{
        r.required<QString>("name"), r.required("location", &EntityLocation::decode),
        r.required("googlePlace", &GooglePlaceDetails::decode), r.list<QString>("cuisineTags")};
}

} // namespace vesk
