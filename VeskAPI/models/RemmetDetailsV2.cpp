/*
 * Decodes the answer to a single-item query into one detail record. Control starts at the
 * envelope, GetRemmetResponseV2::decode, which separates a malformed answer from an absent item;
 * the record's own decode then passes a decoder for each nested block to the reader. Cards, media
 * references and the next event reuse the decoders of the card model, so a change there reaches
 * this record too. The decoders keep no state and fill their structs by position, so the order of
 * arguments must follow the order of members.
 */
#include "VeskAPI/models/RemmetDetailsV2.h"
#include "VeskAPI/resources/VeskAPILocalization.h"

#include "VeskAPI/models/ModelJson.h"
#include "VeskAPI/models/RemmetClientError.h"

namespace vesk {
using namespace Qt::StringLiterals;

RemmetLocationV2 RemmetLocationV2::decode(const JsonObjectReader& r) {
    // The coordinates are the two values a location must have; the texts may be missing one by
    // one. Latitude comes before longitude, and since both are double a swap would still compile.
    return RemmetLocationV2{r.optional<QString>("remmetId"),        r.required<double>("locationLat"),
                            r.required<double>("locationLng"),      r.optional<QString>("locationLabel"),
                            r.optional<QString>("locationAddress"), r.optional<QString>("locationPlace"),
                            r.optional<QString>("locationRegion"),  r.optional<QString>("locationCountry"),
                            r.optional<QString>("locationZipcode")};
}

RemmetDetailAttributesV2 RemmetDetailAttributesV2::decode(const JsonObjectReader& r) {
    // Reads an optional array of strings. A missing key gives no list, which stays distinct from
    // an empty array that was sent. The lambda holds r by reference and is used only within this
    // call.
    const auto strings = [&](const char* key) { return r.optional(key, json::listOf<QString>()); };
    // Only contentKind is required, so an attributes block may be present and say nothing else.
    // Fields for food, places, events and workouts sit side by side, and nothing here checks that
    // those sent fit contentKind.
    return RemmetDetailAttributesV2{r.required<QString>("contentKind"),
                                    strings("cuisines"),
                                    strings("mealTypes"),
                                    strings("dietary"),
                                    r.optional<double>("totalTimeMinutes"),
                                    r.optional<QString>("difficulty"),
                                    r.optional<double>("priceTier"),
                                    strings("mealServices"),
                                    r.optional<QString>("neighborhood"),
                                    r.optional<QString>("city"),
                                    r.optional<QString>("state"),
                                    r.optional<QString>("country"),
                                    r.optional<bool>("reservationRequired"),
                                    r.optional<QString>("placeType"),
                                    r.optional<QString>("indoorOutdoor"),
                                    r.optional<QString>("costLevel"),
                                    r.optional<QString>("eventType"),
                                    r.optional<bool>("ticketRequired"),
                                    r.optional<QString>("workoutType")};
}

RemmetEventV2 RemmetEventV2::decode(const JsonObjectReader& r) {
    // The ISO start text is required while the numeric eventStartAt may be missing, so a consumer
    // can fall back on the text. dateTitle and title are separate keys, and only title is
    // required.
    return RemmetEventV2{r.required<QString>("eventId"),      r.required<QString>("dateStartIso"),
                         r.optional<QString>("dateEndIso"),   r.optional<bool>("dateAllDay"),
                         r.optional<QString>("dateTimezone"), r.optional<QString>("dateLabel"),
                         r.optional<double>("eventStartAt"),  r.optional<QString>("dateTitle"),
                         r.required<QString>("title")};
}

RemmetSharedUserV2 RemmetSharedUserV2::decode(const JsonObjectReader& r) {
    // Both names may be missing, so userId is the one part a caller can count on.
    return RemmetSharedUserV2{r.required<QString>("userId"), r.optional<QString>("firstName"),
                              r.optional<QString>("lastName")};
}

RemmetSharedOriginV2 RemmetSharedOriginV2::decode(const JsonObjectReader& r) {
    // The source item, its owner and the time of saving are required together; the owner's names
    // and the share link may be missing.
    return RemmetSharedOriginV2{
        r.required<QString>("sourceRemmetId"),       r.required<QString>("sourceOwnerUserId"),
        r.optional<QString>("sourceOwnerFirstName"), r.optional<QString>("sourceOwnerLastName"),
        r.optional<QString>("shareLinkId"),          r.required<double>("savedFromShareAt")};
}

RemmetShareStatsV2 RemmetShareStatsV2::decode(const JsonObjectReader& r) {
    return RemmetShareStatsV2{r.required<qint64>("saveCount")};
}

RemmetSharingV2 RemmetSharingV2::decode(const JsonObjectReader& r) {
    // The parts are independent and optional, so an object with none of them still decodes,
    // although RemmetDetailsV2::decode requires the object itself. The two states stay text, so an
    // unfamiliar state does not fail the decode.
    return RemmetSharingV2{r.optional("sharedBy", &RemmetSharedUserV2::decode),
                           r.optional("sharedOrigin", &RemmetSharedOriginV2::decode),
                           r.optional("shareStats", &RemmetShareStatsV2::decode),
                           r.optional<QString>("shareState"), r.optional<QString>("sourceShareState")};
}

RemmetListMembershipV2 RemmetListMembershipV2::decode(const JsonObjectReader& r) {
    // The three enums are converted on reading, in contrast to the raw texts kept for seedKind and
    // the share states. Their keys are required, so the defaults in the struct do not stand in for
    // a missing one.
    return RemmetListMembershipV2{r.required<QString>("id"),
                                  r.required("listType", models::strictEnum<VeskListType>("VeskListType"_L1)),
                                  r.required<QString>("title"),
                                  r.required("generatedBy", models::strictEnum<VeskListGenerationSource>(
                                                                "VeskListGenerationSource"_L1)),
                                  r.required("role", models::strictEnum<VeskListRole>("VeskListRole"_L1)),
                                  r.required<bool>("isComplete")};
}

RemmetSourceV2 RemmetSourceV2::decode(const JsonObjectReader& r) {
    // Each field is optional, so an empty source object decodes to a source with nothing set. The
    // URLs are kept as text and not parsed, unlike those of HelpDemoVideoV2.
    return RemmetSourceV2{r.optional<QString>("type"),       r.optional<QString>("app"),
                          r.optional<QString>("url"),        r.optional<QString>("subjectUrl"),
                          r.optional<QString>("primaryUrl"), r.optional<QString>("contentProvider"),
                          r.optional<QString>("authorName"), r.optional<QString>("authorHandle")};
}

RemmetStructuredContentV2 RemmetStructuredContentV2::decode(const JsonObjectReader& r) {
    return RemmetStructuredContentV2{r.list("content", &RemmetDetailContent::decode),
                                     r.list("links", &RemmetLink::decode)};
}

RemmetRelationsV2 RemmetRelationsV2::decode(const JsonObjectReader& r) {
    // Children and parent are compact cards, not full details, so the record does not nest itself.
    // childCount is read on its own and not compared with the number of children, so the two may
    // differ.
    return RemmetRelationsV2{r.list("children", &RemmetCardV2::decode), r.required<double>("childCount"),
                             r.optional("parent", &RemmetCardV2::decode)};
}

HelpDemoVideoV2 HelpDemoVideoV2::decode(const JsonObjectReader& r) {
    // readUrl turns the texts into Url values. The video is required, while poster and captions
    // may be left out.
    return HelpDemoVideoV2{r.required<QString>("title"), r.required("videoUrl", &models::readUrl),
                           r.optional("posterUrl", &models::readUrl),
                           r.optional("captionsUrl", &models::readUrl),
                           r.required<double>("durationSeconds")};
}

RemmetDetailsV2 RemmetDetailsV2::decode(const JsonObjectReader& r) {
    // The order below is the member order of RemmetDetailsV2: viewer flags, then the card-like
    // fields, then the facets. A wrong position goes unnoticed by the compiler where neighbours
    // share a type, such as isOwnedByViewer and canUnlinkEntity.
    return RemmetDetailsV2{r.required<bool>("isOwnedByViewer"),
                           r.required<bool>("canUnlinkEntity"),
                           r.required<QString>("id"),
                           r.required<QString>("kind"),
                           r.optional<QString>("title"),
                           r.optional<QString>("summary"),
                           r.optional<double>("sourceImageCount"),
                           r.required<bool>("isScreenshotSource"),
                           r.optional("cardMetadata", &EntityCardMetadata::decode),
                           r.optional("nextEvent", &RemmetNextEventV2::decode),
                           r.optional<QString>("processingStatus"),
                           r.optional<QString>("processingErrorMessage"),
                           r.required<double>("childCount"),
                           r.required<double>("savedAt"),
                           r.required<double>("updatedAt"),
                           r.optional<double>("deletedAt"),
                           r.required("source", &RemmetSourceV2::decode),
                           r.list("media", &RemmetMediaRefV2::decode),
                           r.required("structured", &RemmetStructuredContentV2::decode),
                           r.list("locations", &RemmetLocationV2::decode),
                           r.optional("attributes", &RemmetDetailAttributesV2::decode),
                           r.required("relations", &RemmetRelationsV2::decode),
                           r.list("events", &RemmetEventV2::decode),
                           r.required("sharing", &RemmetSharingV2::decode),
                           r.list("lists", &RemmetListMembershipV2::decode),
                           r.optional("privateNote", &VeskNoteItem::decode),
                           r.optional<QString>("seedKind"),
                           r.optional("helpDemoVideo", &HelpDemoVideoV2::decode)};
}

// An answer without "item" is malformed; a null item means the item is gone or no longer visible.
GetRemmetResponseV2 GetRemmetResponseV2::decode(const JsonObjectReader& r) {
    // Must come before the optional read, which gives an empty result for a missing key as well as
    // for null and so cannot tell the two apart.
    if (!r.contains("item"))
        throw RemmetClientError::invalidServerResponse();
    // A null item leaves this empty. It then becomes an httpError whose 404 is set here, not taken
    // from a transport status, so callers can handle it like a not-found answer; its message is
    // what errorDescription() returns.
    auto item = r.optional("item", &RemmetDetailsV2::decode);
    if (!item)
        throw RemmetClientError::httpError(
            404, VeskAPILocalization::text(QT_TRANSLATE_NOOP("VeskAPI", "That item couldn't be found.")));
    // item holds a value by now; moving it out avoids copying the whole record.
    return GetRemmetResponseV2{*std::move(item)};
}

} // namespace vesk
