/*
 * Holds the kind-specific part of an entity as plain structs that own their data. Each struct
 * pairs a static decode, which fills the members by position, with fields(), which lists the same
 * members for comparison. Adding a member therefore means touching three places: the declaration,
 * fields() and the matching position in decode. VeskEntity stores one of the six top-level structs
 * beside the common base, while specs, buy links and social links occur only inside their owners.
 */
#pragma once
// Details of articles, products, brands, art, people and events.
// Decode-only values: texts and numbers are carried exactly as sent.

#include "VeskAPI/models/ModelSupport.h"
#include "VeskAPI/models/PlaceEntityDetails.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Url.h"

#include <QList>
#include <QString>

#include <optional>
#include <tuple>

namespace vesk {

struct ArticleEntityDetails {
    QString title;
    std::optional<QString> authorName;
    std::optional<QString> publicationName;
    // Kept as text, so sorting by it compares characters and not dates.
    std::optional<QString> publishedDate;
    std::optional<QString> summaryText;
    // List comparison is by position, so two articles with the same topics in a different order
    // are unequal.
    QList<QString> topics;
    std::optional<QString> category;

    static ArticleEntityDetails decode(const JsonObjectReader& r);
    auto fields() const {
        return std::tie(title, authorName, publicationName, publishedDate, summaryText, topics, category);
    }
    VESK_MEMBERWISE_EQUALITY(ArticleEntityDetails)
};

struct ProductSpec {
    QString label;
    QString value;

    // Built from both parts because neither needs to be unique alone: label "Weight" with value "2
    // kg" gives "Weight|2 kg". Two identical specs in one product share an id.
    QString id() const { return label + u'|' + value; }

    static ProductSpec decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(label, value); }
    VESK_MEMBERWISE_EQUALITY(ProductSpec)
};

struct ProductBuyLink {
    QString label;
    // The default gives a link made without decode a usable URL value; decode replaces it.
    Url url = models::aboutBlankUrl();

    // Two links to the same URL share an id even when their labels differ, although equality,
    // which includes the label, tells them apart. The result is a reference, so copy it if it must
    // outlast the link.
    const QString& id() const { return url.toString(); }

    static ProductBuyLink decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(label, url); }
    VESK_MEMBERWISE_EQUALITY(ProductBuyLink)
};

struct ProductEntityDetails {
    QString name;
    std::optional<QString> brandName;
    std::optional<QString> modelName;
    std::optional<QString> category;
    std::optional<QString> subcategory;
    std::optional<QString> variantText;
    QList<ProductSpec> specs;
    QList<QString> materials;
    std::optional<QString> dimensionsText;
    std::optional<QString> priceText;
    // A plain number next to a free-form price text; either may be set without the other, so check
    // each before use.
    std::optional<double> priceCapturedAt;
    std::optional<QString> retailerName;
    QList<ProductBuyLink> buyLinks;
    std::optional<QString> description;

    static ProductEntityDetails decode(const JsonObjectReader& r);
    auto fields() const {
        // A member left out of this list would not take part in comparison, and two products
        // differing only there would count as equal.
        return std::tie(name, brandName, modelName, category, subcategory, variantText, specs, materials,
                        dimensionsText, priceText, priceCapturedAt, retailerName, buyLinks, description);
    }
    VESK_MEMBERWISE_EQUALITY(ProductEntityDetails)
};

struct BrandEntityDetails {
    QString name;
    // Unset means no website is known, so test it before opening the link.
    std::optional<Url> websiteUrl;
    std::optional<QString> description;
    QList<QString> categoryLabels;

    static BrandEntityDetails decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(name, websiteUrl, description, categoryLabels); }
    VESK_MEMBERWISE_EQUALITY(BrandEntityDetails)
};

struct ArtEntityDetails {
    QString title;
    // Empty when there are no names; unlike the optional texts, a list cannot show whether the key
    // was sent at all.
    QList<QString> artistNames;
    std::optional<QString> yearText;
    std::optional<QString> medium;
    QList<QString> styleLabels;
    std::optional<QString> locationName;
    std::optional<QString> descriptionText;
    std::optional<QString> aboutText;
    std::optional<QString> aboutSourceName;
    std::optional<Url> aboutSourceUrl;

    static ArtEntityDetails decode(const JsonObjectReader& r);
    auto fields() const {
        return std::tie(title, artistNames, yearText, medium, styleLabels, locationName, descriptionText,
                        aboutText, aboutSourceName, aboutSourceUrl);
    }
    VESK_MEMBERWISE_EQUALITY(ArtEntityDetails)
};

struct PersonSocialLink {
    QString label;
    Url url = models::aboutBlankUrl();

    // The URL serves as the identity, so a person listing one address under two labels yields two
    // links with one id.
    const QString& id() const { return url.toString(); }

    static PersonSocialLink decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(label, url); }
    VESK_MEMBERWISE_EQUALITY(PersonSocialLink)
};

struct PersonEntityDetails {
    QString name;
    std::optional<QString> bioText;
    QList<QString> roles;
    std::optional<QString> knownForText;
    QList<PersonSocialLink> socialLinks;
    // Separate from bioText, and paired with its own source name and URL, either of which may be
    // unset.
    std::optional<QString> aboutText;
    std::optional<QString> aboutSourceName;
    std::optional<Url> aboutSourceUrl;

    static PersonEntityDetails decode(const JsonObjectReader& r);
    auto fields() const {
        return std::tie(name, bioText, roles, knownForText, socialLinks, aboutText, aboutSourceName,
                        aboutSourceUrl);
    }
    VESK_MEMBERWISE_EQUALITY(PersonEntityDetails)
};

struct EventEntityDetails {
    QString name;
    QList<QString> eventTypeLabels;
    // The start can be held in three forms: display text here, an ISO text in dateStartIso and a
    // number in eventStartAt. Each may be unset by itself.
    std::optional<QString> startDateText;
    std::optional<QString> endDateText;
    std::optional<QString> dateStartIso;
    std::optional<QString> dateEndIso;
    std::optional<double> eventStartAt;
    std::optional<QString> timeText;
    std::optional<QString> venueName;
    // Not optional, so it can be read without a check, whatever venueName holds.
    EntityLocation location;
    QList<QString> organizerNames;
    QList<QString> lineupNames;
    std::optional<QString> priceText;
    std::optional<Url> ticketUrl;
    std::optional<QString> descriptionText;

    static EventEntityDetails decode(const JsonObjectReader& r);
    auto fields() const {
        return std::tie(name, eventTypeLabels, startDateText, endDateText, dateStartIso, dateEndIso,
                        eventStartAt, timeText, venueName, location, organizerNames, lineupNames, priceText,
                        ticketUrl, descriptionText);
    }
    VESK_MEMBERWISE_EQUALITY(EventEntityDetails)
};

} // namespace vesk
