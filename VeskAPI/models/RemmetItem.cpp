/*
 * Implements the behaviour of the item model: enum texts, identity, event ordering, placeholders
 * and the JSON form. Equality and hashing share two fingerprints, one for the share states and one
 * for the location, so they must stay in step. displayEvents() is computed on demand through the
 * ordering helpers and leaves the item unchanged. decode() and encode() use the same keys, so an
 * edit to one side needs the same edit to the other.
 */
#include "VeskAPI/models/RemmetItem.h"
#include "VeskAPI/resources/VeskAPILocalization.h"

#include "platform/foundation/Text.h"

#include <QStringList>

#include <algorithm>

namespace vesk {
namespace {
// The tables hold texts without their enumerators, so position is what pairs them: keep each table
// in the declaration order of its enum, or states would be exchanged.
constexpr std::array<QStringView, 4> processingStatuses{u"pending", u"processing", u"completed", u"failed"};
constexpr std::array<QStringView, 2> shareStates{u"shared", u"private"};
constexpr std::array<QStringView, 2> addedAtSorts{u"asc", u"desc"};

// The ordering date of an event: its instant when sent, else its start text read as a
// date-time or a date alone (in the event's zone).
std::optional<Instant> parseEventDate(const QString& text, const std::optional<QString>& timeZoneIdentifier) {
    // The parsers are tried from the most detailed form to the least, and the first that accepts
    // the text decides.
    if (auto instant = Instant::fromIso8601WithFraction(text))
        return instant;
    if (auto instant = Instant::fromIso8601WithoutFraction(text))
        return instant;
    // A bare date names no instant by itself, so the zone is passed along. Text that cannot be
    // read here either leaves the event undated.
    return Instant::fromDateOnly(text, timeZoneIdentifier);
}

std::optional<Instant> orderingDate(const RemmetEventItem& event) {
    // The numeric instant wins even if the text disagrees, and the text is then not parsed.
    if (event.eventStartAt)
        return Instant::fromMilliseconds(*event.eventStartAt);
    return parseEventDate(event.dateStartIso, event.dateTimezone);
}

// Strict ordering for the sort: date, then title, then id. Events with the same date, or both
// without one, tie on the date and go on to the title.
bool eventSortsBefore(const RemmetEventItem& a, const RemmetEventItem& b) {
    const auto dateA = orderingDate(a);
    const auto dateB = orderingDate(b);
    // Unequal dates settle the order at once; equal ones must fall through so that the title can
    // decide.
    if (dateA && dateB && *dateA != *dateB)
        return *dateA < *dateB;
    if (dateA.has_value() != dateB.has_value())
        return dateA.has_value(); // undated events go last
    // Canonical comparison treats composed and decomposed forms of the same Unicode text as equal,
    // so such titles tie and the id decides.
    if (!text::canonicallyEqual(a.title, b.title))
        return text::canonicallyLess(a.title, b.title);
    return text::canonicallyLess(a.eventId, b.eventId);
}

// Absent and empty text give the same part, so a change from one to the other does not affect
// equality.
QString fingerprintPart(const std::optional<QString>& text) {
    return text.value_or(QString());
}
} // namespace

QString rawValue(RemmetProcessingStatus value) {
    return rawFromTable(processingStatuses, value);
}
template <> std::optional<RemmetProcessingStatus> fromRawValue<RemmetProcessingStatus>(const QString& raw) {
    return enumFromTable<RemmetProcessingStatus>(processingStatuses, raw);
}
// completed and failed are the end states, so an item in either does not count as being worked on.
bool isActivelyProcessing(RemmetProcessingStatus value) {
    return value == RemmetProcessingStatus::pending || value == RemmetProcessingStatus::processing;
}

QString rawValue(RemmetShareState value) {
    return rawFromTable(shareStates, value);
}
template <> std::optional<RemmetShareState> fromRawValue<RemmetShareState>(const QString& raw) {
    return enumFromTable<RemmetShareState>(shareStates, raw);
}

QString rawValue(ListRemmetsAddedAtSort value) {
    return rawFromTable(addedAtSorts, value);
}
template <> std::optional<ListRemmetsAddedAtSort> fromRawValue<ListRemmetsAddedAtSort>(const QString& raw) {
    return enumFromTable<ListRemmetsAddedAtSort>(addedAtSorts, raw);
}

// The bar keeps the two states apart: shared without a source state gives "shared|", while the
// reverse gives "|shared".
QString RemmetItem::stateFingerprint() const {
    return (shareState ? rawValue(*shareState) : QString()) + u'|' +
           (sourceShareState ? rawValue(*sourceShareState) : QString());
}

// The item's own location wins; the one in details counts only when the first is missing. Moving
// an identical location from details to the item therefore leaves the fingerprint the same.
QString RemmetItem::locationFingerprint() const {
    const RemmetDetailLocation* source = nullptr;
    if (location)
        source = &*location;
    else if (details && details->location)
        source = &*details->location;
    // Empty text is distinct from a real location, whose eight parts are joined with seven bars
    // even when the texts are empty.
    if (!source)
        return QString();
    return QStringList{
        text::doubleDescription(source->locationLat), text::doubleDescription(source->locationLng),
        fingerprintPart(source->locationLabel),       fingerprintPart(source->locationAddress),
        fingerprintPart(source->locationPlace),       fingerprintPart(source->locationRegion),
        fingerprintPart(source->locationCountry),     fingerprintPart(source->locationZipcode)}
        .join(u'|');
}

// Compares selected parts: items with the same id, update time and fingerprints are equal even if
// their titles or processing status differ. Code that must notice such a change has to compare
// those fields itself.
bool operator==(const RemmetItem& a, const RemmetItem& b) {
    return a.id == b.id && a.updatedAt == b.updatedAt && a.stateFingerprint() == b.stateFingerprint() &&
           a.locationFingerprint() == b.locationFingerprint();
}

// Feeds in the same parts that operator== compares, since Qt's hash containers need equal items to
// have equal hashes. A part added to one must be considered for the other.
size_t qHash(const RemmetItem& item, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, item.id);
    // The flag says whether an update time follows, which separates a missing time from a present
    // one.
    seed = combine(seed, item.updatedAt ? 1 : 0);
    if (item.updatedAt)
        seed = combine(seed, *item.updatedAt);
    seed = combine(seed, item.stateFingerprint());
    return combine(seed, item.locationFingerprint());
}

// The same item can be unequal in two lists, because its completion and added time there count as
// well.
bool operator==(const ListRemmetItem& a, const ListRemmetItem& b) {
    return a.remmet == b.remmet && a.isComplete == b.isComplete && a.addedAt == b.addedAt;
}

// Starts from the hash of the item and adds the two other members that the comparison above uses.
size_t qHash(const ListRemmetItem& item, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = qHash(item.remmet, seed);
    seed = combine(seed, item.isComplete);
    return combine(seed, item.addedAt);
}

QList<RemmetDisplayEvent> RemmetItem::displayEvents() const {
    QList<RemmetDisplayEvent> result;
    if (!events.isEmpty()) {
        // Sorts a copy, because the method is const and events must keep its stored order.
        QList<RemmetEventItem> sorted = events;
        // A stable sort leaves events that tie on date, title and id in their stored order, so the
        // result is predictable.
        std::stable_sort(sorted.begin(), sorted.end(), eventSortsBefore);
        result.reserve(sorted.size());
        for (const RemmetEventItem& event : sorted)
            result.append(RemmetDisplayEvent{event.eventId, event.asDateTime(), event.title});
        return result;
    }
    // Fallback for an item without events: its single date becomes one entry with the fixed id
    // "primary". An absent title is replaced by the localised "Event", but an empty title is kept.
    if (dateTime) {
        result.append(RemmetDisplayEvent{
            QStringLiteral("primary"), *dateTime,
            title ? *title : VeskAPILocalization::text(QT_TRANSLATE_NOOP("VeskAPI", "Event"))});
    }
    return result;
}

bool RemmetItem::isActivelyProcessing() const {
    // The vesk:: prefix is needed because the member hides the free function of the same name. A
    // placeholder counts as processing whatever its status; for other items a missing status means
    // it is not.
    return isPlaceholder() || (processingStatus && vesk::isActivelyProcessing(*processingStatus));
}

QString RemmetItem::pendingUploadPlaceholderPrefix() {
    return QStringLiteral("pending-upload-");
}

bool RemmetItem::isPendingUploadPlaceholderID(const QString& id) {
    // Decided by the start of the id alone, with case taken into account.
    return id.startsWith(pendingUploadPlaceholderPrefix());
}

QString RemmetItem::stripPendingUploadPlaceholderPrefix(const QString& id) {
    // Removes one prefix and returns an id without it unchanged.
    return isPendingUploadPlaceholderID(id) ? id.mid(pendingUploadPlaceholderPrefix().size()) : id;
}

RemmetItem RemmetItem::pendingUploadPlaceholder(const QString& id) {
    // Stripping first keeps the prefix from doubling: "abc" and "pending-upload-abc" both give
    // "pending-upload-abc".
    return placeholder(pendingUploadPlaceholderPrefix() + stripPendingUploadPlaceholderPrefix(id));
}

// The path, URL and content kind match the fallbacks that decode() uses for missing keys.
// createdAt is the current time, so two placeholders for one id can differ there, though
// operator== does not look at it.
RemmetItem RemmetItem::placeholder(const QString& id) {
    RemmetItem item;
    item.id = id;
    item.storagePath = QString();
    item.publicUrl = models::aboutBlankUrl();
    item.contentKind = QStringLiteral("other");
    item.createdAt = Instant::now();
    return item;
}

} // namespace vesk

#include "VeskAPI/models/ModelJson.h"

namespace vesk {

RemmetItem RemmetItem::decode(const JsonObjectReader& r) {
    // Fields are assigned by name, so unlike the positional V2 decoders this one does not depend
    // on member order. Only id and created_at are required.
    RemmetItem item;
    item.id = r.required<QString>("id");
    item.storagePath = r.defaulted<QString>("storage_path", QString());
    item.publicUrl = r.defaulted("public_url", &models::readUrl, models::aboutBlankUrl());
    item.contentType = r.optional<QString>("content_type");
    item.categories = r.optional("categories", json::listOf<QString>());
    // The type is normalised on reading, so encode() may write a different text from the one
    // received.
    item.sourceType = normalizeRemmetSourceType(r.optional<QString>("source_type"));
    item.sourceUrl = r.optional<QString>("source_url");
    item.subjectUrl = r.optional<QString>("subject_url");
    // A missing list becomes an empty one, as with events and lists below, whereas categories
    // stays optional and keeps the difference.
    item.media = r.defaulted("media", json::listOf(&RemmetMediaItem::decode), QList<RemmetMediaItem>());
    item.contentKind = r.defaulted<QString>("content_kind", QStringLiteral("other"));
    item.title = r.optional<QString>("title");
    item.summary = r.optional<QString>("summary");
    item.contentProvider = r.optional<QString>("content_provider");
    item.processingStatus =
        models::lenientEnum<RemmetProcessingStatus>(r.optional<QString>("processing_status"));
    item.processingErrorMessage = r.optional<QString>("processing_error_message");
    item.dateTime = r.optional("date_time", &RemmetDetailDateTime::decode);
    item.eventStartAt = r.optional<double>("event_start_at");
    item.events = r.defaulted("events", json::listOf(&RemmetEventItem::decode), QList<RemmetEventItem>());
    item.location = r.optional("location", &RemmetDetailLocation::decode);
    item.details = r.optional("details", &RemmetDetails::decode);
    item.sharedBy = r.optional("shared_by", &RemmetSharedUser::decode);
    item.sharedOrigin = r.optional("shared_origin", &RemmetSharedOrigin::decode);
    item.shareStats = r.optional("share_stats", &RemmetShareStats::decode);
    item.shareState = models::lenientEnum<RemmetShareState>(r.optional<QString>("share_state"));
    item.sourceShareState = models::lenientEnum<RemmetShareState>(r.optional<QString>("source_share_state"));
    item.lists =
        r.defaulted("lists", json::listOf(&RemmetListMembership::decode), QList<RemmetListMembership>());
    // This key is camelCase among snake_case ones, in encode() as well; renaming it on one side
    // would lose the note on a round trip.
    item.privateNote = r.optional("privateNote", &VeskNoteItem::decode);
    // Text that fromRawValue does not recognise leaves seedKind unset instead of failing the
    // decode, so encode() cannot give that text back.
    if (auto seed = r.optional<QString>("seed_kind"))
        item.seedKind = fromRawValue<VeskSeedKind>(*seed);
    item.helpDemoVideo = r.optional("help_demo_video", &HelpDemoVideo::decode);
    item.createdAt = r.required("created_at", &models::readLegacyTimestamp);
    item.updatedAt = r.optional("updated_at", &models::readLegacyTimestamp);
    item.deletedAt = r.optional("deleted_at", &models::readLegacyTimestamp);
    return item;
}

void RemmetItem::encode(JsonObjectWriter& w) const {
    // The URL and the three times go through explicit converters, the counterparts of readUrl and
    // readLegacyTimestamp in decode(), so each pair must agree on its format.
    w.field("id", id)
        .field("storage_path", storagePath)
        .field("public_url", publicUrl, &models::encodedUrl)
        .field("content_type", contentType)
        .field("categories", categories)
        .field("source_type", sourceType)
        .field("source_url", sourceUrl)
        .field("subject_url", subjectUrl)
        .field("media", media)
        .field("content_kind", contentKind)
        .field("title", title)
        .field("summary", summary)
        .field("content_provider", contentProvider)
        .field("processing_status", processingStatus)
        .field("processing_error_message", processingErrorMessage)
        .field("date_time", dateTime)
        .field("event_start_at", eventStartAt)
        .field("events", events)
        .field("location", location)
        .field("details", details)
        .field("shared_by", sharedBy)
        .field("shared_origin", sharedOrigin)
        .field("share_stats", shareStats)
        .field("share_state", shareState)
        .field("source_share_state", sourceShareState)
        .field("lists", lists)
        .field("privateNote", privateNote)
        .field("seed_kind", seedKind)
        .field("help_demo_video", helpDemoVideo)
        .field("created_at", createdAt, &models::encodedInstant)
        .field("updated_at", updatedAt, &models::encodedInstant)
        .field("deleted_at", deletedAt, &models::encodedInstant);
}

} // namespace vesk
