/*
 * Carries one saved item as a plain value, in from JSON through decode and out again through
 * encode, and answers simple questions about it from its own fields. Failure, completion, deletion
 * and placeholder status are not stored as flags. They are worked out on each call from
 * processingStatus, deletedAt and id, so changing those fields is enough to change the answers. A
 * list entry wraps a whole item by value and adds the facts that belong to the entry alone.
 */
#pragma once
// The legacy saved-item record, its enumerations, the list-page entry, and the state derived
// from an item for display.

#include "VeskAPI/models/HelpDemoVideo.h"
#include "VeskAPI/models/ItemDetails.h"
#include "VeskAPI/models/ItemRecords.h"
#include "VeskAPI/models/RemmetSourceType.h"
#include "platform/foundation/Instant.h"
#include "platform/foundation/RawValue.h"
#include "platform/foundation/Url.h"

#include <QList>
#include <QString>

#include <optional>
#include <tuple>

namespace vesk {

enum class RemmetProcessingStatus { pending, processing, completed, failed };
QString rawValue(RemmetProcessingStatus value);
// An explicit specialization must be declared before its first use, so code converting raw text to
// this enumeration needs this declaration in view. The same goes for the two further down.
template <> std::optional<RemmetProcessingStatus> fromRawValue<RemmetProcessingStatus>(const QString& raw);
bool isActivelyProcessing(RemmetProcessingStatus value);

// The trailing underscore is needed because private is a keyword.
enum class RemmetShareState { shared, private_ };
QString rawValue(RemmetShareState value);
template <> std::optional<RemmetShareState> fromRawValue<RemmetShareState>(const QString& raw);

enum class ListRemmetsAddedAtSort { ascending, descending };
QString rawValue(ListRemmetsAddedAtSort value);
template <> std::optional<ListRemmetsAddedAtSort> fromRawValue<ListRemmetsAddedAtSort>(const QString& raw);

struct RemmetDisplayEvent {
    QString id;
    RemmetDetailDateTime dateTime;
    QString title;

    // The tuple holds references to the members, so it must not outlive the object it came from.
    auto fields() const { return std::tie(id, dateTime, title); }
    VESK_MEMBERWISE_EQUALITY(RemmetDisplayEvent)
    VESK_MEMBERWISE_HASH(RemmetDisplayEvent)
};

struct RemmetEventDateInput {
    QString dateStartIso;
    std::optional<QString> dateEndIso;
    // This has three states: unset, false and true. Testing the optional itself tells only whether
    // a value was given, not whether it is true.
    std::optional<bool> dateAllDay;
    std::optional<QString> dateTimezone;
    std::optional<QString> dateLabel;
    std::optional<QString> dateTitle;

    auto fields() const {
        return std::tie(dateStartIso, dateEndIso, dateAllDay, dateTimezone, dateLabel, dateTitle);
    }
    VESK_MEMBERWISE_EQUALITY(RemmetEventDateInput)
    VESK_MEMBERWISE_HASH(RemmetEventDateInput)
};

struct RemmetItem {
    QString id;
    QString storagePath;
    Url publicUrl = models::aboutBlankUrl();
    std::optional<QString> contentType;
    // Unset and an empty list are distinct states here, whereas media, events and lists below can
    // only be empty.
    std::optional<QList<QString>> categories;
    std::optional<RemmetSourceType> sourceType;
    std::optional<QString> sourceUrl;
    std::optional<QString> subjectUrl;
    QList<RemmetMediaItem> media;
    QString contentKind;
    std::optional<QString> title;
    std::optional<QString> summary;
    std::optional<QString> contentProvider;
    std::optional<RemmetProcessingStatus> processingStatus;
    std::optional<QString> processingErrorMessage;
    std::optional<RemmetDetailDateTime> dateTime;
    std::optional<double> eventStartAt;
    QList<RemmetEventItem> events;
    std::optional<RemmetDetailLocation> location;
    std::optional<RemmetDetails> details;
    std::optional<RemmetSharedUser> sharedBy;
    std::optional<RemmetSharedOrigin> sharedOrigin;
    std::optional<RemmetShareStats> shareStats;
    std::optional<RemmetShareState> shareState;
    std::optional<RemmetShareState> sourceShareState;
    QList<RemmetListMembership> lists;
    std::optional<VeskNoteItem> privateNote;
    std::optional<VeskSeedKind> seedKind;
    std::optional<HelpDemoVideo> helpDemoVideo;
    Instant createdAt;
    std::optional<Instant> updatedAt;
    std::optional<Instant> deletedAt;

    // An unset status compares unequal to failed, so an item without a status counts as neither
    // failed nor processed.
    bool isProcessingFailed() const { return processingStatus == RemmetProcessingStatus::failed; }
    bool shouldHideListActions() const { return isProcessingFailed(); }

    // Equality looks only at these four parts (see operator==).
    QString stateFingerprint() const;
    QString locationFingerprint() const;
    static RemmetItem decode(const JsonObjectReader& r);
    void encode(JsonObjectWriter& w) const;
    friend bool operator==(const RemmetItem& a, const RemmetItem& b);

    // Derived state.
    QList<RemmetDisplayEvent> displayEvents() const;
    // There is a result even for an item never updated: created at 10 with no update gives 10, and
    // with an update at 15 gives 15.
    Instant effectiveUpdatedAt() const { return updatedAt.value_or(createdAt); }
    bool isDeleted() const { return deletedAt.has_value(); }
    bool isPlaceholder() const { return isPendingUploadPlaceholderID(id); }
    bool isActivelyProcessing() const;
    bool isProcessed() const { return processingStatus == RemmetProcessingStatus::completed; }

    static QString pendingUploadPlaceholderPrefix();
    static bool isPendingUploadPlaceholderID(const QString& id);
    static QString stripPendingUploadPlaceholderPrefix(const QString& id);
    static RemmetItem pendingUploadPlaceholder(const QString& id);
    static RemmetItem placeholder(const QString& id);
};

// The id is that of the wrapped item, so entries for the same item in two lists share it while
// isComplete and addedAt may differ.
struct ListRemmetItem {
    RemmetItem remmet;
    bool isComplete = false;
    Instant addedAt;

    const QString& id() const { return remmet.id; }
    friend bool operator==(const ListRemmetItem& a, const ListRemmetItem& b);
};

// Items that compare equal must hash equal, or QHash and QSet lookups miss them, so a change to
// operator== has to be matched here.
size_t qHash(const RemmetItem& item, size_t seed = 0);
size_t qHash(const ListRemmetItem& item, size_t seed = 0);

} // namespace vesk
