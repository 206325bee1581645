/*
 * Plain value structs, paired with a static decode that builds a value and a const encode that
 * writes it. RemmetDetails nests the date, place, block and link records; RemmetEventItem stands
 * beside it and can be turned into a RemmetDetailDateTime. Each struct also offers fields(), a
 * tuple of references to its members for the macros that follow it. A new member has to go into
 * the declaration, decode, encode and fields() together, or one of them will silently pass over
 * it.
 */
#pragma once
// What the backend extracted from a legacy saved item: its date, events, place and details
// blocks. Decoded from (and encoded back to) the item's nested JSON objects.

#include "VeskAPI/models/ModelSupport.h"
#include "platform/foundation/Instant.h"
#include "platform/foundation/Json.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <tuple>

namespace vesk {

struct RemmetDetailDateTime {
    QString dateStartIso;
    std::optional<QString> dateEndIso;
    // Three states: none means the flag was not given, which is kept apart from an explicit false.
    std::optional<bool> dateAllDay;
    std::optional<QString> dateTimezone;
    std::optional<QString> dateLabel;

    static RemmetDetailDateTime decode(const JsonObjectReader& r);
    void encode(JsonObjectWriter& w) const;
    auto fields() const { return std::tie(dateStartIso, dateEndIso, dateAllDay, dateTimezone, dateLabel); }
    VESK_MEMBERWISE_EQUALITY(RemmetDetailDateTime)
    VESK_MEMBERWISE_HASH(RemmetDetailDateTime)
};

struct RemmetEventItem {
    QString eventId;
    QString dateStartIso;
    std::optional<QString> dateEndIso;
    std::optional<bool> dateAllDay;
    std::optional<QString> dateTimezone;
    std::optional<QString> dateLabel;
    std::optional<QString> dateTitle;
    std::optional<double> eventStartAt; // epoch milliseconds, as sent
    QString title;

    // Hands out a reference to the member, so a caller that keeps the id longer than the event
    // needs a copy.
    const QString& id() const { return eventId; }
    // eventStartAt / 1000 as an instant; never derived from dateStartIso.
    std::optional<Instant> startDate() const;
    RemmetDetailDateTime asDateTime() const;

    static RemmetEventItem decode(const JsonObjectReader& r);
    void encode(JsonObjectWriter& w) const;
    // The tuple refers to the members instead of copying them, so it must not outlive the event.
    auto fields() const {
        return std::tie(eventId, dateStartIso, dateEndIso, dateAllDay, dateTimezone, dateLabel, dateTitle,
                        eventStartAt, title);
    }
    VESK_MEMBERWISE_EQUALITY(RemmetEventItem)
    VESK_MEMBERWISE_HASH(RemmetEventItem)
};

struct RemmetDetailLocation {
    // The zeros apply to a value built without coordinates. 0/0 is also a real point, so it cannot
    // serve as a sign for "no place"; RemmetDetails uses an empty optional for that.
    double locationLat = 0;
    double locationLng = 0;
    std::optional<QString> locationLabel;
    std::optional<QString> locationAddress;
    std::optional<QString> locationPlace;
    std::optional<QString> locationRegion;
    std::optional<QString> locationCountry;
    std::optional<QString> locationZipcode;
    std::optional<QString> remmetId;

    static RemmetDetailLocation decode(const JsonObjectReader& r);
    void encode(JsonObjectWriter& w) const;
    auto fields() const {
        return std::tie(locationLat, locationLng, locationLabel, locationAddress, locationPlace,
                        locationRegion, locationCountry, locationZipcode, remmetId);
    }
    VESK_MEMBERWISE_EQUALITY(RemmetDetailLocation)
    VESK_MEMBERWISE_HASH(RemmetDetailLocation)
};

struct RemmetDetailGridItem {
    QString label;
    QString value;

    // "Size" and "M" give "Size|M". RemmetDetailContent::id joins these cell ids with further
    // bars.
    QString id() const { return label + u'|' + value; }

    static RemmetDetailGridItem decode(const JsonObjectReader& r);
    void encode(JsonObjectWriter& w) const;
    auto fields() const { return std::tie(label, value); }
    VESK_MEMBERWISE_EQUALITY(RemmetDetailGridItem)
    VESK_MEMBERWISE_HASH(RemmetDetailGridItem)
};

// One struct serves all kinds of block, told apart by the type text. Decoding does not check that
// text against a list of known kinds, so a block of an unknown kind is carried along and can be
// encoded again.
struct RemmetDetailContent {
    QString type;
    QString title;
    std::optional<QString> body;
    // Also filled for text blocks and unknown kinds when they send the key, since everything but
    // an exact "grid" is read this way.
    std::optional<QList<QString>> items;                  // list and tags blocks
    std::optional<QList<RemmetDetailGridItem>> gridItems; // grid blocks (same JSON key "items")

    bool isText() const;
    bool isList() const;
    bool isGrid() const;
    bool isTags() const;
    // Single line feeds become Markdown hard breaks; paragraph breaks stay.
    std::optional<QString> bodyMarkdownKeepingLineBreaks() const;
    QString id() const;

    static RemmetDetailContent decode(const JsonObjectReader& r);
    void encode(JsonObjectWriter& w) const;
    auto fields() const { return std::tie(type, title, body, items, gridItems); }
    VESK_MEMBERWISE_EQUALITY(RemmetDetailContent)
    VESK_MEMBERWISE_HASH(RemmetDetailContent)
};

struct RemmetLink {
    QString title;
    QString url; // kept as text, never parsed

    // The title takes part, so one address listed under two titles gives two ids.
    QString id() const { return title + u'-' + url; }

    static RemmetLink decode(const JsonObjectReader& r);
    void encode(JsonObjectWriter& w) const;
    auto fields() const { return std::tie(title, url); }
    VESK_MEMBERWISE_EQUALITY(RemmetLink)
    VESK_MEMBERWISE_HASH(RemmetLink)
};

struct RemmetDetails {
    std::optional<RemmetDetailDateTime> dateTime;
    std::optional<RemmetDetailLocation> location;
    QList<RemmetDetailContent> content;
    QList<RemmetLink> links;

    static RemmetDetails decode(const JsonObjectReader& r);
    void encode(JsonObjectWriter& w) const;
    auto fields() const { return std::tie(dateTime, location, content, links); }
    // No hash macro follows, unlike in the records held here: this header lets whole details be
    // compared but gives them no hash.
    VESK_MEMBERWISE_EQUALITY(RemmetDetails)
};

} // namespace vesk
