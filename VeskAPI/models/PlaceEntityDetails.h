/*
 * Address and place data are shared building blocks, nested by value in both the place and the
 * restaurant record. Comparing two outer records therefore descends through the nested records'
 * own == down to texts, numbers and URLs. Because nesting is by value, no part can be a null
 * pointer; absence shows as an empty std::optional or an empty list.
 */
#pragma once
// Details of places and restaurants, with their address and place data.
// Decode-only values: texts and numbers are carried exactly as sent.

#include "VeskAPI/models/ModelSupport.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Url.h"

#include <QList>
#include <QString>

#include <optional>
#include <tuple>

namespace vesk {

struct EntityLocation {
    std::optional<QString> formattedAddress;
    std::optional<QString> neighborhood;
    std::optional<QString> city;
    std::optional<QString> region;
    std::optional<QString> regionCode;
    std::optional<QString> country;
    std::optional<QString> countryCode;
    std::optional<QString> zip;
    // Each coordinate is optional by itself, so test both before using them as a pair. Neither
    // pairing nor range is enforced here.
    std::optional<double> latitude;
    std::optional<double> longitude;

    static EntityLocation decode(const JsonObjectReader& r);
    // Lists all ten members. One left out would let two locations that differ only there compare
    // equal.
    auto fields() const {
        return std::tie(formattedAddress, neighborhood, city, region, regionCode, country, countryCode, zip,
                        latitude, longitude);
    }
    VESK_MEMBERWISE_EQUALITY(EntityLocation)
};

// Prices are texts and compare as such: "10" and "10.00" make two ranges unequal although the
// amounts agree.
struct GooglePlacePriceRange {
    std::optional<QString> startPrice;
    std::optional<QString> endPrice;
    std::optional<QString> currencyCode;

    static GooglePlacePriceRange decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(startPrice, endPrice, currencyCode); }
    VESK_MEMBERWISE_EQUALITY(GooglePlacePriceRange)
};

struct GooglePlaceReviewSummary {
    std::optional<QString> text;
    std::optional<Url> flagContentUrl;
    std::optional<QString> disclosureText;
    std::optional<Url> reviewsUrl;

    static GooglePlaceReviewSummary decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(text, flagContentUrl, disclosureText, reviewsUrl); }
    VESK_MEMBERWISE_EQUALITY(GooglePlaceReviewSummary)
};

struct GooglePlaceDetails {
    std::optional<Url> mapsUrl;
    std::optional<QString> primaryType;
    std::optional<Url> websiteUrl;
    std::optional<QString> editorialSummary;
    // Regular and current hours are separate lists, and neither is filled from the other when it
    // is empty.
    QList<QString> regularOpeningHours;
    QList<QString> currentOpeningHours;
    std::optional<QString> nationalPhoneNumber;
    std::optional<QString> internationalPhoneNumber;
    std::optional<QString> priceLevel;
    // A missing range is not the same as a range without prices: the first is none, the second
    // holds three none members, and the two compare unequal.
    std::optional<GooglePlacePriceRange> priceRange;
    std::optional<double> rating;
    // From here to servesVegetarianFood each flag has three states: true, false and none. Testing
    // the optional itself asks only whether a value is present, so a stated false would pass;
    // dereference it or use value_or to get the answer.
    std::optional<bool> reservable;
    std::optional<bool> delivery;
    std::optional<bool> dineIn;
    std::optional<bool> takeout;
    std::optional<bool> curbsidePickup;
    std::optional<bool> servesBreakfast;
    std::optional<bool> servesBrunch;
    std::optional<bool> servesLunch;
    std::optional<bool> servesDinner;
    std::optional<bool> servesVegetarianFood;
    std::optional<GooglePlaceReviewSummary> reviewSummary;

    static GooglePlaceDetails decode(const JsonObjectReader& r);
    auto fields() const {
        return std::tie(mapsUrl, primaryType, websiteUrl, editorialSummary, regularOpeningHours,
                        currentOpeningHours, nationalPhoneNumber, internationalPhoneNumber, priceLevel,
                        priceRange, rating, reservable, delivery, dineIn, takeout, curbsidePickup,
                        servesBreakfast, servesBrunch, servesLunch, servesDinner, servesVegetarianFood,
                        reviewSummary);
    }
    VESK_MEMBERWISE_EQUALITY(GooglePlaceDetails)
};

struct PlaceEntityDetails {
    QString name;
    std::optional<QString> placeType;
    // Not optional, in line with the required read in decode. A default-constructed record holds a
    // location whose members are all none.
    EntityLocation location;
    GooglePlaceDetails googlePlace;

    static PlaceEntityDetails decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(name, placeType, location, googlePlace); }
    VESK_MEMBERWISE_EQUALITY(PlaceEntityDetails)
};

struct RestaurantEntityDetails {
    QString name;
    EntityLocation location;
    GooglePlaceDetails googlePlace;
    // Tag order counts in ==, so the same tags in another order make two restaurants unequal.
    QList<QString> cuisineTags;

    static RestaurantEntityDetails decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(name, location, googlePlace, cuisineTags); }
    VESK_MEMBERWISE_EQUALITY(RestaurantEntityDetails)
};

} // namespace vesk
