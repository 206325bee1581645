/*
 * Holds a decoded item as plain values: RemmetDetailsV2 owns its facets directly, and
 * GetRemmetResponseV2 wraps one such record. An empty optional means that the value was missing or
 * null, while the defaults of plain members serve objects that did not come from decode. Each
 * struct is an aggregate whose member order is also the argument order in its decode, so moving,
 * adding or removing a member needs the same change there.
 */
#pragma once
// The complete V2 detail record of a saved item, its facets, and the envelope of the item
// query. Decode-only; times are raw epoch milliseconds.

#include "VeskAPI/models/HelpDemoVideo.h"
#include "VeskAPI/models/ItemDetails.h"
#include "VeskAPI/models/ItemRecords.h"
#include "VeskAPI/models/ListEnums.h"
#include "VeskAPI/models/RemmetCardV2.h"
#include "platform/foundation/Url.h"

#include "platform/foundation/Json.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

struct RemmetLocationV2 {
    // May be missing, so a location cannot be relied on to name the item it belongs to.
    std::optional<QString> remmetId;
    // The zeros are starting values, since decode requires both coordinates; a 0, 0 in a decoded
    // record is what was sent.
    double locationLat = 0;
    double locationLng = 0;
    std::optional<QString> locationLabel;
    std::optional<QString> locationAddress;
    std::optional<QString> locationPlace;
    std::optional<QString> locationRegion;
    std::optional<QString> locationCountry;
    std::optional<QString> locationZipcode;
    static RemmetLocationV2 decode(const JsonObjectReader& r);
};

struct RemmetDetailAttributesV2 {
    QString contentKind;
    // No value and an empty list are different states, here and in the other optional lists: the
    // first means that no list was sent.
    std::optional<QList<QString>> cuisines;
    std::optional<QList<QString>> mealTypes;
    std::optional<QList<QString>> dietary;
    std::optional<double> totalTimeMinutes;
    std::optional<QString> difficulty;
    std::optional<double> priceTier;
    std::optional<QList<QString>> mealServices;
    std::optional<QString> neighborhood;
    std::optional<QString> city;
    std::optional<QString> state;
    std::optional<QString> country;
    std::optional<bool> reservationRequired;
    std::optional<QString> placeType;
    std::optional<QString> indoorOutdoor;
    std::optional<QString> costLevel;
    std::optional<QString> eventType;
    std::optional<bool> ticketRequired;
    std::optional<QString> workoutType;
    static RemmetDetailAttributesV2 decode(const JsonObjectReader& r);
};

struct RemmetEventV2 {
    QString eventId;
    // Kept as text; decode does not check that it is a readable date.
    QString dateStartIso;
    std::optional<QString> dateEndIso;
    std::optional<bool> dateAllDay;
    std::optional<QString> dateTimezone;
    std::optional<QString> dateLabel;
    // A second, numeric form of the start, which may be missing even though dateStartIso is there.
    std::optional<double> eventStartAt;
    std::optional<QString> dateTitle;
    QString title;
    static RemmetEventV2 decode(const JsonObjectReader& r);
};

struct RemmetSharedUserV2 {
    QString userId;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    static RemmetSharedUserV2 decode(const JsonObjectReader& r);
};

struct RemmetSharedOriginV2 {
    QString sourceRemmetId;
    QString sourceOwnerUserId;
    std::optional<QString> sourceOwnerFirstName;
    std::optional<QString> sourceOwnerLastName;
    std::optional<QString> shareLinkId;
    double savedFromShareAt = 0;
    static RemmetSharedOriginV2 decode(const JsonObjectReader& r);
};

struct RemmetShareStatsV2 {
    qint64 saveCount = 0;
    static RemmetShareStatsV2 decode(const JsonObjectReader& r);
};

struct RemmetSharingV2 {
    // The parts may be missing one by one, so sharedOrigin can be set without sharedBy.
    std::optional<RemmetSharedUserV2> sharedBy;
    std::optional<RemmetSharedOriginV2> sharedOrigin;
    std::optional<RemmetShareStatsV2> shareStats;
    std::optional<QString> shareState;       // raw text
    std::optional<QString> sourceShareState; // raw text
    static RemmetSharingV2 decode(const JsonObjectReader& r);
};

struct RemmetListMembershipV2 {
    QString id;
    // The enum defaults serve a default-constructed value. decode requires all three keys, so
    // standard, user and owner in a decoded record were really sent.
    VeskListType listType = VeskListType::standard;
    QString title;
    VeskListGenerationSource generatedBy = VeskListGenerationSource::user;
    VeskListRole role = VeskListRole::owner;
    bool isComplete = false;
    static RemmetListMembershipV2 decode(const JsonObjectReader& r);
};

struct RemmetSourceV2 {
    std::optional<QString> type;
    std::optional<QString> app;
    // Text, not a parsed Url, as are subjectUrl and primaryUrl, so a user of these must be ready
    // for text that does not parse.
    std::optional<QString> url;
    std::optional<QString> subjectUrl;
    std::optional<QString> primaryUrl;
    std::optional<QString> contentProvider;
    std::optional<QString> authorName;
    std::optional<QString> authorHandle;
    static RemmetSourceV2 decode(const JsonObjectReader& r);
};

struct RemmetStructuredContentV2 {
    QList<RemmetDetailContent> content;
    QList<RemmetLink> links;
    static RemmetStructuredContentV2 decode(const JsonObjectReader& r);
};

struct RemmetRelationsV2 {
    // Held by value; RemmetCardV2 has no children of its own, so the nesting ends one level down.
    QList<RemmetCardV2> children;
    // The count as sent, which need not equal children.size().
    double childCount = 0;
    std::optional<RemmetCardV2> parent;
    static RemmetRelationsV2 decode(const JsonObjectReader& r);
};

struct HelpDemoVideoV2 {
    QString title;
    // A starting value that gives the member a definite Url before decode fills it. The key is
    // required, so about:blank is not a fallback for a missing video.
    Url videoUrl = models::aboutBlankUrl();
    std::optional<Url> posterUrl;
    std::optional<Url> captionsUrl;
    double durationSeconds = 0;

    // Hands the members to HelpDemoVideo by position, so the member order of that type matters
    // here too.
    HelpDemoVideo asHelpDemoVideo() const {
        return HelpDemoVideo{title, videoUrl, posterUrl, captionsUrl, durationSeconds};
    }
    static HelpDemoVideoV2 decode(const JsonObjectReader& r);
};

struct RemmetDetailsV2 {
    // The two viewer flags start as false, so a record that was not decoded claims no ownership
    // and no right to unlink.
    bool isOwnedByViewer = false;
    bool canUnlinkEntity = false;
    QString id;
    QString kind;
    std::optional<QString> title;
    std::optional<QString> summary;
    std::optional<double> sourceImageCount;
    bool isScreenshotSource = false;
    std::optional<EntityCardMetadata> cardMetadata;
    std::optional<RemmetNextEventV2> nextEvent;
    std::optional<QString> processingStatus; // raw text, exactly as sent
    std::optional<QString> processingErrorMessage;
    // Read from the top level of the record, apart from relations.childCount; the two are not
    // reconciled.
    double childCount = 0;
    double savedAt = 0;
    double updatedAt = 0;
    std::optional<double> deletedAt;
    // Required as an object even though its fields may all be empty, unlike attributes, which may
    // be missing altogether.
    RemmetSourceV2 source;
    QList<RemmetMediaRefV2> media;
    RemmetStructuredContentV2 structured;
    QList<RemmetLocationV2> locations;
    std::optional<RemmetDetailAttributesV2> attributes;
    RemmetRelationsV2 relations;
    QList<RemmetEventV2> events;
    RemmetSharingV2 sharing;
    QList<RemmetListMembershipV2> lists;
    std::optional<VeskNoteItem> privateNote;
    std::optional<QString> seedKind; // raw text
    std::optional<HelpDemoVideoV2> helpDemoVideo;
    static RemmetDetailsV2 decode(const JsonObjectReader& r);
};

struct GetRemmetResponseV2 {
    // Holds a real record after decode, because a missing or null item throws instead of leaving a
    // default here.
    RemmetDetailsV2 item;
    static GetRemmetResponseV2 decode(const JsonObjectReader& r);
};

} // namespace vesk
