/*
 * Turns the date, event, place and block records of a saved item into plain values and writes them
 * back under the same keys. RemmetDetails is the root of a small tree: its decode hands the reader
 * the decode functions of the records it holds, and its encode passes the finished members to the
 * writer. RemmetEventItem is not part of that tree and is read on its own. Values are built by
 * position, so the reads in a decode must follow the member order of the struct. The remaining
 * methods derive times, display text and ids from the members without changing them.
 */
#include "VeskAPI/models/ItemDetails.h"

#include <QRegularExpression>

namespace vesk {

std::optional<Instant> RemmetEventItem::startDate() const {
    // Tests presence, not value: a sent 0 still gives an instant, the epoch itself.
    if (!eventStartAt)
        return std::nullopt;
    return Instant::fromMilliseconds(*eventStartAt);
}

RemmetDetailDateTime RemmetEventItem::asDateTime() const {
    // Copies the five date members in the order RemmetDetailDateTime declares them, so code
    // written for a details date can take an event too. The id, both titles and eventStartAt are
    // left behind.
    return RemmetDetailDateTime{dateStartIso, dateEndIso, dateAllDay, dateTimezone, dateLabel};
}

// toLower works on a copy, so "Text" and "TEXT" match while type keeps the case that encode writes
// back. The three tests below work alike, and a type outside these four answers false to all of
// them.
bool RemmetDetailContent::isText() const {
    return type.toLower() == u"text";
}
bool RemmetDetailContent::isList() const {
    return type.toLower() == u"list";
}
bool RemmetDetailContent::isGrid() const {
    return type.toLower() == u"grid";
}
bool RemmetDetailContent::isTags() const {
    return type.toLower() == u"tags";
}

std::optional<QString> RemmetDetailContent::bodyMarkdownKeepingLineBreaks() const {
    if (!body)
        return std::nullopt;
    // The lookarounds inspect the neighbours without consuming them, so "a\nb\n\nc" becomes "a
    // \nb\n\nc": the single feed gains two blanks and the pair stays. Being static, the pattern is
    // built on the first call and then reused.
    static const QRegularExpression lone(QStringLiteral("(?<!\\n)\\n(?!\\n)"));
    // replace edits in place, so it works on a copy and the stored body stays as sent.
    QString text = *body;
    text.replace(lone, QStringLiteral("  \n"));
    return text;
}

// Empty parts keep their place between the dashes: a "list" block titled "Pack" with items a and b
// and no body gives "list-Pack--a|b-". A grid block fills the last part instead. The id comes from
// content alone, so blocks with equal content share it and an edited title changes it.
QString RemmetDetailContent::id() const {
    QStringList cells;
    if (gridItems) {
        for (const RemmetDetailGridItem& cell : *gridItems)
            cells.append(cell.id());
    }
    return type + u'-' + title + u'-' + body.value_or(QString()) + u'-' +
           (items ? QStringList(*items).join(u'|') : QString()) + u'-' + cells.join(u'|');
}

} // namespace vesk

namespace vesk {

RemmetDetailDateTime RemmetDetailDateTime::decode(const JsonObjectReader& r) {
    // date_timezone and date_label have the same type, so swapping these two reads would still
    // compile and quietly exchange the values.
    return RemmetDetailDateTime{r.required<QString>("date_start_iso"), r.optional<QString>("date_end_iso"),
                                r.optional<bool>("date_all_day"), r.optional<QString>("date_timezone"),
                                r.optional<QString>("date_label")};
}

void RemmetDetailDateTime::encode(JsonObjectWriter& w) const {
    w.field("date_start_iso", dateStartIso)
        .field("date_end_iso", dateEndIso)
        .field("date_all_day", dateAllDay)
        .field("date_timezone", dateTimezone)
        .field("date_label", dateLabel);
}

RemmetEventItem RemmetEventItem::decode(const JsonObjectReader& r) {
    return RemmetEventItem{r.required<QString>("event_id"),      r.required<QString>("date_start_iso"),
                           r.optional<QString>("date_end_iso"),  r.optional<bool>("date_all_day"),
                           r.optional<QString>("date_timezone"), r.optional<QString>("date_label"),
                           r.optional<QString>("date_title"),    r.optional<double>("event_start_at"),
                           r.required<QString>("title")};
}

void RemmetEventItem::encode(JsonObjectWriter& w) const {
    w.field("event_id", eventId)
        .field("date_start_iso", dateStartIso)
        .field("date_end_iso", dateEndIso)
        .field("date_all_day", dateAllDay)
        .field("date_timezone", dateTimezone)
        .field("date_label", dateLabel)
        .field("date_title", dateTitle)
        .field("event_start_at", eventStartAt)
        .field("title", title);
}

RemmetDetailLocation RemmetDetailLocation::decode(const JsonObjectReader& r) {
    // Two numbers and then seven optional texts: the compiler cannot notice a read that is out of
    // step with the declaration, such as longitude before latitude.
    return RemmetDetailLocation{
        r.required<double>("location_lat"),      r.required<double>("location_lng"),
        r.optional<QString>("location_label"),   r.optional<QString>("location_address"),
        r.optional<QString>("location_place"),   r.optional<QString>("location_region"),
        r.optional<QString>("location_country"), r.optional<QString>("location_zipcode"),
        r.optional<QString>("remmet_id")};
}

void RemmetDetailLocation::encode(JsonObjectWriter& w) const {
    w.field("location_lat", locationLat)
        .field("location_lng", locationLng)
        .field("location_label", locationLabel)
        .field("location_address", locationAddress)
        .field("location_place", locationPlace)
        .field("location_region", locationRegion)
        .field("location_country", locationCountry)
        .field("location_zipcode", locationZipcode)
        .field("remmet_id", remmetId);
}

RemmetDetailGridItem RemmetDetailGridItem::decode(const JsonObjectReader& r) {
    return RemmetDetailGridItem{r.required<QString>("label"), r.required<QString>("value")};
}

void RemmetDetailGridItem::encode(JsonObjectWriter& w) const {
    w.field("label", label).field("value", value);
}

// The one "items" key holds label/value cells for a block of type exactly "grid", strings otherwise.
RemmetDetailContent RemmetDetailContent::decode(const JsonObjectReader& r) {
    // Both list members start as none and the branch below assigns one of them, so a decoded block
    // never holds both.
    RemmetDetailContent block{r.required<QString>("type"), r.required<QString>("title"),
                              r.optional<QString>("body"), std::nullopt, std::nullopt};
    // list gives a plain list, so gridItems holds a value even without cells, and encode then
    // takes its grid branch again. Case counts in this comparison, unlike in isGrid.
    if (block.type == u"grid")
        block.gridItems = r.list("items", &RemmetDetailGridItem::decode);
    else
        block.items = r.optional("items", json::listOf<QString>());
    return block;
}

void RemmetDetailContent::encode(JsonObjectWriter& w) const {
    w.field("type", type).field("title", title).field("body", body);
    // Chooses by the member that is set, not by type. In a block built by hand with both members,
    // the cells win and items is not written, which keeps the key from being written twice.
    if (gridItems)
        w.field("items", *gridItems);
    else
        w.field("items", items);
}

RemmetLink RemmetLink::decode(const JsonObjectReader& r) {
    return RemmetLink{r.required<QString>("title"), r.required<QString>("url")};
}

void RemmetLink::encode(JsonObjectWriter& w) const {
    w.field("title", title).field("url", url);
}

RemmetDetails RemmetDetails::decode(const JsonObjectReader& r) {
    // Date and place stay optional, while content and links fall back to empty lists, so callers
    // can loop over them without a presence test.
    return RemmetDetails{
        r.optional("date_time", &RemmetDetailDateTime::decode),
        r.optional("location", &RemmetDetailLocation::decode),
        r.defaulted("content", json::listOf(&RemmetDetailContent::decode), QList<RemmetDetailContent>()),
        r.defaulted("links", json::listOf(&RemmetLink::decode), QList<RemmetLink>())};
}

void RemmetDetails::encode(JsonObjectWriter& w) const {
    w.field("date_time", dateTime)
        .field("location", location)
        .field("content", content)
        .field("links", links);
}

} // namespace vesk
