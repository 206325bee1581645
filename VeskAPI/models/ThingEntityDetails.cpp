/*
 * Builds each details struct from one JSON object in a single braced initializer. The reader
 * supplies the values by key: required for what an entity cannot do without, optional for what may
 * be missing, and list for repeated values. Nested objects and URLs are read by handing the reader
 * another decode function or models::readUrl. The values are matched to members by position, not
 * by name, so their order must follow the declarations in the header.
 */
#include "VeskAPI/models/ThingEntityDetails.h"

#include "VeskAPI/models/ModelJson.h"
#include "platform/foundation/Text.h"

namespace vesk {

// Several neighbouring members share the type optional QString, so swapping two of these lines
// still compiles and silently puts the author's name in the publication's place.
ArticleEntityDetails ArticleEntityDetails::decode(const JsonObjectReader& r) {
    return ArticleEntityDetails{r.required<QString>("title"),           r.optional<QString>("authorName"),
                                r.optional<QString>("publicationName"), r.optional<QString>("publishedDate"),
                                r.optional<QString>("summaryText"),     r.list<QString>("topics"),
                                r.optional<QString>("category")};
}

ProductSpec ProductSpec::decode(const JsonObjectReader& r) {
    return ProductSpec{r.required<QString>("label"), r.required<QString>("value")};
}

ProductBuyLink ProductBuyLink::decode(const JsonObjectReader& r) {
    // Since the URL is required, the about:blank default in the header does not stand in for a
    // missing link here.
    return ProductBuyLink{r.required<QString>("label"), r.required("url", &models::readUrl)};
}

// Only the name is required at this level, but each element of specs and buyLinks goes through its
// own decode, which in turn requires both of its keys.
ProductEntityDetails ProductEntityDetails::decode(const JsonObjectReader& r) {
    return ProductEntityDetails{r.required<QString>("name"),
                                r.optional<QString>("brandName"),
                                r.optional<QString>("modelName"),
                                r.optional<QString>("category"),
                                r.optional<QString>("subcategory"),
                                r.optional<QString>("variantText"),
                                r.list("specs", &ProductSpec::decode),
                                r.list<QString>("materials"),
                                r.optional<QString>("dimensionsText"),
                                r.optional<QString>("priceText"),
                                r.optional<double>("priceCapturedAt"),
                                r.optional<QString>("retailerName"),
                                r.list("buyLinks", &ProductBuyLink::decode),
                                r.optional<QString>("description")};
}

BrandEntityDetails BrandEntityDetails::decode(const JsonObjectReader& r) {
    // Unlike the URL of a buy link, the website may be missing, and the member then stays unset
    // instead of holding about:blank.
    return BrandEntityDetails{r.required<QString>("name"), r.optional("websiteUrl", &models::readUrl),
                              r.optional<QString>("description"), r.list<QString>("categoryLabels")};
}

ArtEntityDetails ArtEntityDetails::decode(const JsonObjectReader& r) {
    // Braced initializers are evaluated left to right, so the keys are read in the order written
    // and the required title comes first.
    return ArtEntityDetails{
        r.required<QString>("title"),           r.list<QString>("artistNames"),
        r.optional<QString>("yearText"),        r.optional<QString>("medium"),
        r.list<QString>("styleLabels"),         r.optional<QString>("locationName"),
        r.optional<QString>("descriptionText"), r.optional<QString>("aboutText"),
        r.optional<QString>("aboutSourceName"), r.optional("aboutSourceUrl", &models::readUrl)};
}

PersonSocialLink PersonSocialLink::decode(const JsonObjectReader& r) {
    return PersonSocialLink{r.required<QString>("label"), r.required("url", &models::readUrl)};
}

PersonEntityDetails PersonEntityDetails::decode(const JsonObjectReader& r) {
    // The source name and source URL are read independently of aboutText, so either can be set
    // without it.
    return PersonEntityDetails{r.required<QString>("name"),
                               r.optional<QString>("bioText"),
                               r.list<QString>("roles"),
                               r.optional<QString>("knownForText"),
                               r.list("socialLinks", &PersonSocialLink::decode),
                               r.optional<QString>("aboutText"),
                               r.optional<QString>("aboutSourceName"),
                               r.optional("aboutSourceUrl", &models::readUrl)};
}

// Both the name and the location object are required, while venueName is not. The display texts,
// the ISO dates and the numeric start are each read from their own key and none is derived from
// another, so code that uses them must not assume they are all present or agree.
EventEntityDetails EventEntityDetails::decode(const JsonObjectReader& r) {
    return EventEntityDetails{
        r.required<QString>("name"),           r.list<QString>("eventTypeLabels"),
        r.optional<QString>("startDateText"),  r.optional<QString>("endDateText"),
        r.optional<QString>("dateStartIso"),   r.optional<QString>("dateEndIso"),
        r.optional<double>("eventStartAt"),    r.optional<QString>("timeText"),
        r.optional<QString>("venueName"),      r.required("location", &EntityLocation::decode),
        r.list<QString>("organizerNames"),     r.list<QString>("lineupNames"),
        r.optional<QString>("priceText"),      r.optional("ticketUrl", &models::readUrl),
        r.optional<QString>("descriptionText")};
}

} // namespace vesk
